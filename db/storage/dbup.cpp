// The call tables out of the storage layer and their fallbacks. Messages fall
// back to the supervisor's message row; the document header, the index layer
// and the kit bridge fall back to answering as if absent, so a database that
// needs them cannot be opened until the program's wiring fills the slots.
#include "db/storage/dbup.h"

#include <cstdio>

#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/msgshow.h"
#include "supervisor/state.h"

namespace {

void fbMessage(int number, int kind, const char* arg) {
  switch (kind) {
    case DB_MSG_ERROR: msgError(number); break;
    case DB_MSG_INFO: msgInfo(number, arg ? arg : ""); break;
    case DB_MSG_INFO_BELOW: msgInfoBelow(number, arg ? arg : ""); break;
    case DB_MSG_CLEAR_BELOW: scrClearRows(uiMessageRow() + 1, uiMessageRow() + 1); break;
    default: msgGetText(number, nullptr); break;
  }
}

void fbErrorNumber(int number, int value) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, value);
}

void fbModuleQuit() { superQuit = 1; }
void fbReceiveFile(const char*) {}
int fbStatusLine(int, int) { return 0; }
void fbMsgBox(int number) { msgError(number); }
void fbMsgBoxText(const char* text) { msgErrorf("%s", text ? text : ""); }
void fbRepaint(DbView*) {}

int fbHeaderRead(int, int, uint8_t*, FileRec*, CipherCtx*) { return 0; }
int fbHeaderWrite(const uint8_t*, uint8_t*, int, int, CipherCtx*) { return 0; }
int fbPasswordEntry(uint8_t*, int, char*) { return 0; }
int fbCipherOpen(CipherCtx*) { return 0; }
void fbCipherClose(CipherCtx*) {}

CtIndexContext* fbContext(int, int) { return nullptr; }
int fbSlotOpen(DbHandle*) { return 0; }
int fbIndexOpen(int, const char*, unsigned) { return 12; }  // the key file cannot be opened
int fbIndexClose(int, int) { return 0; }
void fbSlotClose(int) {}
int fbErrorMsg() { return 2001; }
DbHandle* fbIndexOwner(int) { return nullptr; }
void fbIndexOwnerSet(int, DbHandle*) {}

constexpr DbUpcalls dbUpFallback = {fbMessage,    fbErrorNumber, fbModuleQuit, fbReceiveFile,
                                    fbStatusLine, fbMsgBox,      fbMsgBoxText, fbRepaint};
constexpr DbDocCalls dbDocFallback = {fbHeaderRead, fbHeaderWrite, fbPasswordEntry, fbCipherOpen, fbCipherClose, nullptr};
constexpr DbIndexCalls dbIndexFallback = {fbContext,    fbSlotOpen, fbIndexOpen,  fbIndexClose,
                                          fbSlotClose,  fbErrorMsg, fbIndexOwner, fbIndexOwnerSet};

}  // namespace

DbUpcalls dbUp = dbUpFallback;
DbDocCalls dbDoc = dbDocFallback;
DbIndexCalls dbIndex = dbIndexFallback;

void dbStorageCallsReset() {
  dbUp = dbUpFallback;
  dbDoc = dbDocFallback;
  dbIndex = dbIndexFallback;
}

// ---- The kit bridge: no kit engine yet, so no kit file ever opens.

enum : int { FC_NOT_AVAILABLE = 12 };  // the kit's "file cannot be opened"

int fcFilesOpen(DbFileState*, int) { return FC_NOT_AVAILABLE; }
int fcFilesClose(DbFileState*) { return 0; }
uint32_t fcKitLastAddress(DbFileState*) { return 0; }
uint32_t fcKitFileValue(DbFileState*) { return 0; }
