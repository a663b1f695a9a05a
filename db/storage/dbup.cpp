// The call tables out of the storage layer and their fallbacks. Messages fall
// back to the supervisor's message row; the document header, the index layer
// and the kit bridge fall back to answering as if absent, so a database that
// needs them cannot be opened until the program's wiring fills the slots
// (no kit engine: no kit session logs on).
#include "db/storage/dbup.h"

#include <cstdio>

#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

void fbMessage(int number, int kind, const char* arg) {
  switch (kind) {
    // Errors are shown by number alone; arg is used only by the two information kinds.
    case DB_MSG_ERROR: msgError(number); break;
    case DB_MSG_INFO: msgInfo(number, arg ? arg : ""); break;
    case DB_MSG_INFO_BELOW: msgInfoBelow(number, arg ? arg : ""); break;
    case DB_MSG_CLEAR_BELOW: scrClearRows(uiMessageRow() + 1, uiMessageRow() + 1); break;
    // DB_MSG_FETCH and any unknown kind load the text without showing it.
    default: msgGetText(number, nullptr); break;
  }
}

void fbErrorNumber(int number, int value) {
  char format[256];
  // The message text itself becomes the format, so it may hold at most one conversion, for an
  // integer. Text beyond 255 characters is cut.
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, value);
}

void fbModuleQuit() { superQuit = 1; }
void fbReceiveFile(const char*) {}
int fbStatusLine(int, int) { return 0; }
void fbMsgBox(int number) { msgError(number); }
// The text goes through "%s" so that percent signs in it are printed and not taken as conversions.
void fbMsgBoxText(const char* text) { msgErrorf("%s", text ? text : ""); }
void fbRepaint(DbView*) {}
int fbCheckAbort() { return 0; }
void fbRepaintWindows(DbView*, int, int) {}

// A length of 0 tells the caller that no valid header was found, and buf is left unfilled.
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

// No kit engine: nothing logs on, so no kit file opens.
void* fbKitLogon(const char*, const char*, const char*, int* err) {
  if (err) *err = DB_KIT_UNAVAILABLE;
  return nullptr;
}
void fbKitLogoff(void*) {}
int fbKitCreate(void*, const char*, const char*, const DbKitDesc*) { return DB_KIT_UNAVAILABLE; }
int fbKitOpen(void*, const char*, const char*, int, int*) { return DB_KIT_UNAVAILABLE; }
void fbKitClose(void*, int) {}
int fbKitRemove(void*, int) { return DB_KIT_UNAVAILABLE; }
int fbKitRename(void*, int, const char*, const char*) { return DB_KIT_UNAVAILABLE; }
// The answer is -1 because 0 would read as a valid but empty field list.
int fbKitFields(void*, int, DbKitField*, int) { return -1; }
int fbKitFileMode(void*, int) { return 0; }
int fbKitAdd(void*, int, uint8_t*, int) { return DB_KIT_UNAVAILABLE; }
int fbKitRewrite(void*, int, const uint8_t*, int) { return DB_KIT_UNAVAILABLE; }
// Searches report no match, and image, length and keyOut are not written, so callers must check
// the result before reading them.
int fbKitFind(void*, int, int, const uint8_t*, uint8_t*, int*, uint8_t*) { return DB_KIT_NOT_FOUND; }
void fbKitKeyForm(void*, int, uint8_t*) {}
int32_t fbKitKeyCount(void*, int, const uint8_t*, const uint8_t*) { return 0; }
int fbKitKeyNth(void*, int, const uint8_t*, int32_t, uint8_t*) { return DB_KIT_NOT_FOUND; }
int32_t fbKitIndexCount(void*, int) { return 0; }
double fbKitSerialValue(void*, int) { return 0; }
uint32_t fbKitLastAddress(void*) { return 0; }
int fbKitResGet(void*, int, const char*, uint8_t*, int, int*) { return DB_KIT_NO_RESOURCE; }
int fbKitResAdd(void*, int, uint8_t*, int) { return DB_KIT_UNAVAILABLE; }
int fbKitResUpdate(void*, int, const uint8_t*, int) { return DB_KIT_UNAVAILABLE; }
// Begin answers nonzero on success, so 0 here is a refusal, unlike most kit calls, where 0 means
// success.
int fbKitTxBegin(void*) { return 0; }
// Fills both the commit and the abort slot, as neither has a transaction to end.
int fbKitTxEnd(void*) { return DB_KIT_NO_TX; }
int fbKitTxSavePoint(void*) { return 0; }
int fbKitTxRestore(void*, int) { return DB_KIT_NO_TX; }
int fbKitServerSearch(int, char* out, int size) {
  if (out && size > 0) out[0] = '\0';
  // Answer 1 means the search is complete, so a caller collecting servers stops after the first
  // request.
  return 1;
}
int fbKitServerDir(void*, const char*, char* out, int size) {
  // The buffer is ended even on failure, so a caller that prints it finds an empty text. A null or
  // zero-sized buffer is left alone.
  if (out && size > 0) out[0] = '\0';
  return DB_KIT_UNAVAILABLE;
}
int fbKitIndexSet(void*, int, const DbKitIndex*, int) { return DB_KIT_UNAVAILABLE; }
int fbKitBatchRead(void*, int, uint32_t*, uint8_t*, int, int) { return DB_KIT_UNAVAILABLE; }
int fbKitIndexes(void*, int, DbKitIndex*, int) { return -1; }

DbKitSettings fbKitSettings() { return {0, "", 0, ""}; }

// The entries are matched to DbKitCalls by position. Several neighbours share a signature, so a
// swapped pair would compile and answer for the wrong call; a new member needs its entry at the
// same place.
constexpr DbKitCalls dbKitFallback = {
    fbKitLogon,     fbKitLogoff,     fbKitCreate,     fbKitOpen,         fbKitClose,      fbKitRemove,
    fbKitRename,    fbKitFields,     fbKitFileMode,   fbKitAdd,          fbKitRewrite,    fbKitFind,
    fbKitKeyForm,   fbKitKeyCount,   fbKitKeyNth,     fbKitIndexCount,   fbKitSerialValue, fbKitLastAddress,
    fbKitResGet,    fbKitResAdd,     fbKitResUpdate,  fbKitTxBegin,      fbKitTxEnd,      fbKitTxEnd,
    fbKitTxSavePoint, fbKitTxRestore, fbKitServerSearch, fbKitServerDir, fbKitIndexSet,
    fbKitBatchRead, fbKitIndexes};
constexpr DbKitUp fcUpFallback = {fbKitSettings};

constexpr DbUpcalls dbUpFallback = {fbMessage,    fbErrorNumber, fbModuleQuit, fbReceiveFile,
                                    fbStatusLine, fbMsgBox,      fbMsgBoxText, fbRepaint,
                                    fbCheckAbort, fbRepaintWindows};
constexpr DbDocCalls dbDocFallback = {fbHeaderRead, fbHeaderWrite, fbPasswordEntry, fbCipherOpen, fbCipherClose, nullptr};
constexpr DbIndexCalls dbIndexFallback = {fbContext,    fbSlotOpen, fbIndexOpen,  fbIndexClose,
                                          fbSlotClose,  fbErrorMsg, fbIndexOwner, fbIndexOwnerSet};

}  // namespace

// The tables are initialised from constants, so they are usable even by code that runs during
// static initialisation.
DbUpcalls dbUp = dbUpFallback;
DbDocCalls dbDoc = dbDocFallback;
DbIndexCalls dbIndex = dbIndexFallback;
DbKitCalls dbKit = dbKitFallback;
DbKitUp fcUp = fcUpFallback;

// Whole tables are copied, so every wired slot is lost, those of dbKit and fcUp included, and the
// wiring has to run again. Sessions and files opened through the former slots are not closed here.
void dbStorageCallsReset() {
  dbUp = dbUpFallback;
  dbDoc = dbDocFallback;
  dbIndex = dbIndexFallback;
  dbKit = dbKitFallback;
  fcUp = fcUpFallback;
}
