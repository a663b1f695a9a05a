// The modem: its definition (144 numbered texts read from a member of kind
// "=mdv" in the resource libraries, or a separate file), the engine that
// sends its commands and reads its results, hanging up and waking it,
// dialling and answering with the caller's log-in, and the pick list of the
// definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FileRec;
struct OptRec;

enum : int {
  CM_MODEM_ENTRIES = 144,
  CM_MODEM_NAME_MAX = 40,
  CM_MODEM_MEMBER_TYPE = 7,
  CM_MODEM_SLOTS = 50,        // entries of a modem list
  CM_NUMBER_MAX = 40,         // a phone number's characters
  CM_REPLY_SIZE = 100,        // a command's reply buffer (99 bytes and the end)
  CM_RESULT_MAX = 41,         // the longest result message read
};

// Message numbers of the modem, dialling and answering.
enum : int {
  CM_MSG_WAIT_CARRIER = 2,      // countdown while waiting for the carrier
  CM_MSG_WAIT_REDIAL = 3,       // countdown while pausing between attempts
  CM_MSG_ASK_REDIAL = 4,        // question after Esc while dialling
  CM_MSG_ANSWER_WAIT = 16,
  CM_MSG_RINGS = 66,
  CM_MSG_WAKING = 67,
  CM_MSG_LOGIN_PROMPT = 95,
  CM_MSG_LOGIN_FAILED = 278,
  CM_MSG_DEBUG_LABELS = 1030,   // 1030..1033
  CM_MSG_MODEM_TITLE = 1056,
  CM_MSG_NO_MODEM = 2001,
  CM_MSG_BAD_NUMBER_CHAR = 2002,
  CM_MSG_NO_NUMBER = 2003,
  CM_MSG_CONNECTED = 2009,
  CM_MSG_WAKE_FAILED = 2022,
  CM_MSG_DIAL_NO_CARRIER = 2038,
  CM_MSG_NUMBER_TOO_LONG = 2039,
  CM_MSG_DIRECT = 2044,
  CM_MSG_ANSWER_MODE = 2062,
  CM_MSG_ORIGINATE_MODE = 2063,
  CM_MSG_DAMAGED_MEMBER = 2070,
  CM_MSG_LIST_FULL = 2094,
};

// The current modem: entries 1..144 (0 unused), each text with its end zero.
struct CmModemDef {
  char* text[CM_MODEM_ENTRIES + 1];
  uint16_t len[CM_MODEM_ENTRIES + 1];
};
extern CmModemDef cmModemDef;
extern int16_t cmModemLongest;       // longest result text of entries 2..31
extern int16_t cmModemRespDelay;     // entry 32, hundredths
extern char cmDialNumber[CM_NUMBER_MAX + 1];   // the number being dialled

// ---- Engine
int cmModemCommand(int c);
int cmModemResult();
int cmModemFlags();
int cmReadResponse(char* buffer, int n);
int cmHangUp();
int cmWakeModem();
void cmPause(int hundredths);
// The result code of result message entry i (0 for no connection code).
int cmResultCode(int i);
// The speed index a connection code gives, -1 for none.
int cmConnectSpeed(int code);

// ---- Definitions
// Reads the record the name ("member modem", or "member" for its first
// record) names into def; current: also the derived values, and errors shown.
int cmModemLoad(CmModemDef* def, const char* name, int current);
void cmModemFree(CmModemDef* def);
// Opens the member named by the text before the first blank; 1 when open.
int cmModemOpen(const char* name, FileRec* f, int show);
// A member's bytes (at most 1 MB): 1 with *data (freed by the caller).
int cmModemReadMember(FileRec* f, uint8_t** data, size_t* size);
// Finds modem name in the member's bytes: 1 with *at the record's offset,
// 0 not found, -1 damaged.
int cmModemFind(const char* name, const uint8_t* data, size_t size, size_t* at);
// The record of modem (null or empty: the first) from a member's bytes into
// def: 1, 0 not found, -1 damaged.
int cmModemParse(CmModemDef* def, const uint8_t* data, size_t size, const char* modem);
// Four ASCII hexadecimal digits at p (avail bytes there): the value, -1 when
// fewer than four bytes or not hexadecimal.
int cmHexNumber(const uint8_t* p, size_t avail);
// Lists the member's modems from slot first on; plain names, or with the
// member's stem before them. The count in *count; 0 after an error.
int cmModemList(const char* member, const uint8_t* data, size_t size, int first, char** table, int* count, int plain);
// The pick list of every modem (the direct line first); 1 with the choice in field (size bytes).
int cmModemPick(char* field, size_t size);
// The pick list's entries (for tests): the direct line, then the sorted
// modems; the count, -1 on an error. Free with cmModemFreeList.
int cmModemPickEntries(char** table);
void cmModemFreeList(char** table, int n);
// A text in its display form into out (size bytes); 0 when it does not fit.
int cmModemShowText(const char* text, size_t len, char* out, size_t size);
// A display form read back into out (size bytes, *len its length); 0 when invalid.
int cmModemReadText(const char* shown, char* out, size_t size, size_t* len);

// ---- The modem definition editor (command 38)
int cmModemEdit();
// Edits the record "member modem" names (a new one when it is missing).
int cmModemEditOne(const char* name);
// Puts def's entries into the sheet: numbers read as hexadecimal, choices 1
// for "0001" else 2, texts in their display form (the name as it is). 0 out
// of memory.
int cmModemSheetFill(OptRec* list, const CmModemDef* def);
// The key of the first text option (2 on) that cannot be read back, 0 none.
int cmModemSheetCheck(OptRec* list);
// The record the sheet holds into out: numbers and choices as "0004" and four
// hexadecimal digits, texts read back from their display form, entries the
// sheet lacks as old holds them; an empty name becomes fallbackName. 1; -k
// when text option k cannot be read; 0 when the record passes 65535 bytes.
int cmModemRecordBuild(OptRec* list, const CmModemDef* old, const char* fallbackName, std::vector<uint8_t>* out);
// The member's bytes with the record of modem replaced by record (added at
// the end when the member lacks it) into out; 0 when the member is damaged.
int cmModemMemberSplice(const uint8_t* data, size_t size, const char* modem, const std::vector<uint8_t>& record,
                        std::vector<uint8_t>* out);

// ---- Dialling and answering
int cmCheckNumber(const char* text);
int cmDial();
int cmAnswer();
int cmLogin();
void cmShowCountdown(int msg, int count);
// Index 0..3 of the first password in force the typed one matches, -1 none.
int cmPassMatch(const char* typed);
// Password i (0..3) in force: its check text (CM_PASS_SIZE bytes), or empty.
char* cmPassInForce(int i);
// 1 when any password is set.
int cmPassAny();
