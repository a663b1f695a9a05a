// The modem engine and the modem definitions. A definition is a record of a
// member of kind "=mdv": four hexadecimal digits of record length, then 144
// entries, each four hexadecimal digits of length and that many bytes. The
// engine sends command entry c (with its expected reply c + 1 and its delay
// c + 2), reads result messages against entries 2..31, reads the behaviour
// flags 129..136, hangs up and wakes the modem. A direct line never sees a
// modem command.
#include "comm/modem.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/helpers.h"
#include "comm/lineio.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/sort.h"
#include "core/str.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

// Drives the modem from a table of numbered texts and decodes the member records that fill such a
// table. cmModemLoad opens a member, reads it whole, walks the chain of record lengths to the
// wanted modem and copies that record's entries. The engine functions read the shared cmModemDef
// through entry(), so that table has to be loaded before they can do useful work; an unloaded
// entry reads as empty text. Loading with current set also derives the read length and delay that
// cmModemResult uses. The pick list walks the same records, but gathers names instead of entries.
CmModemDef cmModemDef;
int16_t cmModemLongest = 0;
int16_t cmModemRespDelay = 0;
char cmDialNumber[CM_NUMBER_MAX + 1];

namespace {

// The buffer in cmModemReadMember starts at 4096 bytes and reaches this size after eight
// doublings. A longer member is cut here and still counts as read.
constexpr size_t kMemberMax = 1u << 20;

// Out-of-range numbers and unloaded entries give an empty string instead of null, so callers can
// pass the result straight to strlen or strncmp.
const char* entry(int c) {
  return c >= 1 && c <= CM_MODEM_ENTRIES && cmModemDef.text[c] ? cmModemDef.text[c] : "";
}

// An entry read as hexadecimal (delays); 0 when empty or not a number.
int hexEntry(int c) {
  const char* t = entry(c);
  // Reading stops at the first character that is not a hexadecimal digit, so "001A" gives 26. The
  // bound on v keeps the result within 0xFFFFFF, well inside an int.
  int v = 0;
  for (const char* p = t; *p && isxdigit(static_cast<unsigned char>(*p)) && v < 0x100000; p++)
    v = v * 16 + (isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (tolower(static_cast<unsigned char>(*p)) - 'a' + 10));
  return v;
}

void lowerInPlace(char* s) {
  for (; *s; s++) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

// The debug box of the modem's replies, centred in the work area.
void debugBox(const char* command, const char* expected, const char* reply, int delay, int replyOnly) {
  int rows = CmScreen.rows > 0 ? CmScreen.rows : 25;
  int cols = CmScreen.cols > 0 ? CmScreen.cols : 80;
  // On the fallback 25 by 80 screen this puts the 6 by 60 box at row 10, column 11.
  int top = (rows - 6) / 2 + 1, left = (cols - 60) / 2 + 1;
  int attr = CmScreen.panelColour ? CmScreen.panelColour : 0x1F;
  char blank[61];
  memset(blank, ' ', 60);
  blank[60] = 0;
  for (int r = 0; r < 6; r++) scrPutString(blank, attr, top + r, left);
  char shown[61];
  if (!replyOnly) {
    for (int k = 0; k < 4; k++) scrPutString(textOf(CM_MSG_DEBUG_LABELS + k), attr, top + 1 + k, left + 1);
    const char* values[3] = {command, expected, reply};
    for (int k = 0; k < 3; k++) {
      cmModemShowText(values[k], strlen(values[k]), shown, 40);
      scrPutString(shown, attr, top + 1 + k, left + 20);
    }
    snprintf(shown, sizeof shown, "%d", delay);
    scrPutString(shown, attr, top + 4, left + 20);
  } else {
    cmModemShowText(reply, strlen(reply), shown, 40);
    scrPutString(shown, attr, top + 3, left + 20);
  }
  cmPause(26);
}

}  // namespace

// ---- Engine ---------------------------------------------------------------------------------

void cmPause(int n) {
  // From 200 on, the wait is rounded up to whole seconds plus a margin: both 200 and 250 call
  // nap(3000).
  if (n < 200) timerDelay(n);
  else nap((n / 100 + 1) * 1000);
}

int cmReadResponse(char* buffer, int n) {
  // The buffer needs n + 1 bytes. Clearing it first supplies the end zero wherever reading stops,
  // and zero bytes from the line are dropped below so that they cannot cut the text short.
  memset(buffer, 0, static_cast<size_t>(n) + 1);
  int got = 0;
  while (got < n && cmByteReady()) {
    uint8_t b;
    while (got < n && cmTakeByte(&b))
      if (b) buffer[got++] = static_cast<char>(b);
    // Gives the next character time to arrive before the outer loop asks again; otherwise a reply
    // could be cut between two characters. A lower speed index waits longer: index 2 waits 3, and
    // index 7 or more does not wait.
    int wait = (8 - cmSpeedIndex) / 2;
    if (wait > 0) cmPause(wait);
  }
  return got > 0 ? 1 : 0;
}

// Returns 1 when the reply contains the expected text, and also when there is nothing to send or
// nothing to expect. It returns 0 after three attempts without a match.
int cmModemCommand(int c) {
  for (int attempt = 0; attempt < 3; attempt++) {
    char command[128];
    const char* expect = entry(c + 1);
    int delay = hexEntry(c + 2);
    // With a dial prefix set, the prefix, the number and the suffix replace entry 93 completely;
    // without one, entry 93 is sent as it stands.
    if (c == 93 && CmSettings.dialPrefix[0])
      snprintf(command, sizeof command, "%s%s%s", CmSettings.dialPrefix, cmDialNumber, CmSettings.dialSuffix);
    else
      strCopyBounded(command, sizeof command, entry(c));
    // Entry 84 is sent with the setting as its decimal end: a carrierWait of 30 appends "30" and a
    // carriage return.
    if (c == 84 && CmSettings.carrierWait != 0) {
      size_t n = strlen(command);
      snprintf(command + n, sizeof command - n, "%d\r", CmSettings.carrierWait);
    }
    // A definition may leave a command blank. That counts as done, so cmWakeModem goes on to its
    // next command.
    if (!command[0]) return 1;
    cmPurge(3);
    // These two open the hang-up sequence in cmHangUp and get their delay on both sides. A delay
    // entry of "0064" pauses 100 before the text and 100 after it.
    if (c == 87 || c == 90) cmPause(delay);
    for (const char* p = command; *p; p++) cmPutByte(static_cast<uint8_t>(*p));
    cmPause(delay);
    char reply[CM_REPLY_SIZE];
    cmReadResponse(reply, CM_REPLY_SIZE - 1);
    char wanted[CM_REPLY_SIZE * 2];
    strCopyBounded(wanted, sizeof wanted, expect);
    // Case is folded after sending, so the modem gets the command exactly as defined while the
    // comparison ignores case.
    lowerInPlace(reply);
    lowerInPlace(command);
    lowerInPlace(wanted);
    if (cmModemDebug) debugBox(command, wanted, reply, delay, 0);
    // Without an expected reply one sending is enough. The test comes after the read, so whatever
    // the modem answered has already been taken from the line.
    if (!wanted[0]) return 1;
    if (reply[0]) {
      // The modem's echo of the command does not confirm it.
      size_t cl = strlen(command);
      // Searching resumes at the cut, and the command is not empty here, so each pass shortens the
      // reply and the loop ends. A reply of "atz\r\r\nok" to the command "atz\r" becomes "\r\nok".
      for (char* at = strstr(reply, command); at; at = strstr(at, command)) memmove(at, at + cl, strlen(at + cl) + 1);
      if (strstr(reply, wanted)) return 1;
    }
  }
  return 0;
}

int cmResultCode(int i) {
  // Several result messages share one code: entry 16 becomes code 8, for which cmConnectSpeed
  // gives speed index 4. Entries outside the mapping give 0, which differs from the -1 that
  // cmModemResult returns when no message matches.
  if (i >= 2 && i <= 10) return i;
  switch (i) {
    case 12: return 12;
    case 15: return 7;
    case 16: return 8;
    case 17: return 10;
    case 18:
    case 19: return 9;
    case 25: return 12;
    default: return 0;
  }
}

int cmConnectSpeed(int code) {
  switch (code) {
    case 3: return 1;
    case 7: return 3;
    case 8: return 4;
    case 9: return 5;
    case 10: return 6;
    default: return -1;  // 12 names no speed of the table: the current one stays
  }
}

int cmModemResult() {
  cmPurge(1);
  cmPause(cmModemRespDelay);
  // Reads one character more than the longest result text, up to the limit: a longest text of 12
  // asks for 13, one of 41 stays at 41. The buffer has one more byte for the end zero.
  int want = cmModemLongest + 1;
  if (want > CM_RESULT_MAX) want = CM_RESULT_MAX;
  char reply[CM_RESULT_MAX + 1];
  cmReadResponse(reply, want);
  if (cmModemDebug) debugBox("", "", reply, 0, 1);
  int code = -1;
  size_t skip = 0;
  if (reply[0]) {
    // The first entry that begins the reply wins, and case matters here. An entry holding
    // "CONNECT" therefore hides a later one holding "CONNECT 1200".
    for (int i = 2; i <= 31; i++) {
      const char* t = entry(i);
      size_t n = strlen(t);
      if (n && strncmp(reply, t, n) == 0) {
        code = cmResultCode(i);
        skip = n;
        break;
      }
    }
  }
  // Characters after the matched message go on to the receiver instead of being lost. Without a
  // match skip is 0, so the whole reply is passed on.
  for (const char* p = reply + skip; *p; p++) cmReceiveChar(static_cast<uint8_t>(*p));
  return code;
}

int cmModemFlags() {
  int flags = 0;
  // Entry 129 gives bit 0 and entry 136 gives bit 7. The value 8 that cmHangUp tests is bit 3,
  // which is entry 132.
  for (int k = 0; k < 8; k++)
    if (strncmp(entry(129 + k), "0001", 4) == 0) flags |= 1 << k;
  return flags;
}

int cmHangUp() {
  // A direct line is refused before anything changes, so the log-in and access stay as they were.
  if (cmSession && cmSession->direct) {
    cmError(CM_MSG_DIRECT);
    return 0;
  }
  // The call ends: its log-in and access go with it.
  cmAccess = 0;
  cmLoggedIn = 0;
  if (cmModemFlags() & 8) {
    cmDropDtr();
  } else {
    // The results of both commands are ignored, so the function returns 1 even if the modem
    // confirms neither. The session is marked for a wake-up, and cmWakeModem clears that mark.
    cmModemCommand(cmMode == 1 ? 87 : 90);
    cmModemCommand(81);
    if (cmSession) cmSession->modemWake = 1;
  }
  return 1;
}

// Returns 1 on failure and 0 on success, the reverse of cmModemCommand and cmHangUp.
int cmWakeModem() {
  if (cmSession) cmSession->modemWake = 0;
  char progress[200];
  strCopyBounded(progress, sizeof progress, textOf(CM_MSG_WAKING));
  msgInfof("%s", progress);
  // The numbers up to 57 are three apart because each command takes up three entries: its text,
  // its expected reply and its delay.
  static const int list[] = {33, 36, 39, 42, 45, 48, 51, 54, 57, 84};
  int failed = 0;
  // The loop runs one step past the list on purpose: step 10 sends 99 or 96, depending on cmMode.
  // The first command that fails ends the sequence.
  for (size_t k = 0; k <= sizeof list / sizeof list[0] && !failed; k++) {
    int c = k < sizeof list / sizeof list[0] ? list[k] : (cmMode == 1 ? 99 : 96);
    if (!cmModemCommand(c)) {
      failed = 1;
    } else if (!cmModemDebug) {
      size_t n = strlen(progress);
      if (n + 2 < sizeof progress) strCopyBounded(progress + n, sizeof progress - n, " *");
      msgInfof("%s", progress);
    }
  }
  if (failed) {
    cmPurge(3);
    cmError(CM_MSG_WAKE_FAILED);
  }
  msgInfof("%s", "");
  return failed;
}

// ---- Definitions ------------------------------------------------------------------------------

int cmHexNumber(const uint8_t* p, size_t avail) {
  // The length is tested before p is read, so p may point at the very end of the data. Callers
  // must keep their offset within the size, because the unsigned subtraction that gives avail
  // would wrap.
  if (avail < 4) return -1;
  int v = 0;
  for (int k = 0; k < 4; k++) {
    int c = p[k];
    if (!isxdigit(c)) return -1;
    v = v * 16 + (isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
  }
  return v;
}

void cmModemFree(CmModemDef* def) {
  // The pointers are freed as they stand, and cmModemParse and cmModemLoad both start here, so a
  // new CmModemDef must be zeroed before its first use.
  for (int i = 0; i <= CM_MODEM_ENTRIES; i++) {
    memFree(&def->text[i]);
    def->len[i] = 0;
  }
}

int cmModemOpen(const char* name, FileRec* f, int show) {
  char member[FILE_PATH_MAX];
  size_t n = 0;
  while (name[n] && name[n] != ' ' && n < sizeof member - 1) {
    member[n] = name[n];
    n++;
  }
  member[n] = 0;
  *f = FileRec{};
  f->handle = -1;
  bool open = false;
  if (member[0]) {
    // A separate file (kept by the editor) goes before the libraries' member.
    FileRec plain{};
    plain.handle = -1;
    // The attempt uses its own record, so a failed open leaves *f fresh for the library lookup.
    // When 1 is returned, the caller has to close *f.
    if (fileOpenExt(member, 0, "=mdv", &plain, FM_READ)) {
      *f = plain;
      open = true;
    } else if (fileBuildName(member, FOLDER_AS_TYPED, "=mdv", f) && fileOpenMember(f, CM_MODEM_MEMBER_TYPE, 0)) {
      open = true;
    }
  }
  if (!open && show) cmError(CM_MSG_NO_MODEM);
  return open ? 1 : 0;
}

int cmModemReadMember(FileRec* f, uint8_t** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  size_t cap = 4096, used = 0;
  uint8_t* buf = static_cast<uint8_t*>(memAlloc(cap));
  if (!buf) return 0;
  for (;;) {
    if (used == cap) {
      if (cap >= kMemberMax) break;
      // The block comes from memAlloc but is grown with realloc and released with free, so
      // memAlloc must keep returning memory that both accept.
      uint8_t* bigger = static_cast<uint8_t*>(std::realloc(buf, cap * 2));
      if (!bigger) {
        std::free(buf);
        return 0;
      }
      buf = bigger;
      cap *= 2;
    }
    fileRead(static_cast<long>(cap - used), buf + used, f);
    if (fileCount <= 0) break;
    // The count is added before the status is tested, so bytes that arrive with the final,
    // unsuccessful status are kept.
    used += static_cast<size_t>(fileCount);
    if (fileStatus != FST_OK) break;
  }
  *data = buf;
  *size = used;
  return 1;
}

namespace {

// The modem name in a record at off: its length (0 none), its text into out.
// -1 for a damaged record: a length of 0, shorter than its header, or past the
// member's end.
int recordHead(const uint8_t* data, size_t size, size_t off, size_t* recLen, char* out) {
  int rl = cmHexNumber(data + off, size - off);
  // Entry 1 is the modem's name, so its length field follows directly after the record length. For
  // a three-letter name the record must be at least 8 + 3 = 11 bytes.
  int nl = cmHexNumber(data + off + 4, size - off >= 4 ? size - off - 4 : 0);
  if (rl < 0 || nl < 0) return -1;
  // A missing or overlong name ends the walk without being reported as damage, so records behind
  // it are not reached.
  if (nl == 0 || nl > CM_MODEM_NAME_MAX) return 0;
  // This check also keeps the walks moving: an accepted record is at least 9 bytes long, so a
  // length of 0 cannot make a caller loop on the same offset.
  if (rl < 8 + nl || off + static_cast<size_t>(rl) > size) return -1;
  memcpy(out, data + off + 8, static_cast<size_t>(nl));
  out[nl] = 0;
  *recLen = static_cast<size_t>(rl);
  return nl;
}

}  // namespace

int cmModemFind(const char* name, const uint8_t* data, size_t size, size_t* at) {
  char wanted[CM_MODEM_NAME_MAX + 1];
  strCopyBounded(wanted, sizeof wanted, name);
  // Both names go through the same squeeze and are compared without regard to case, so the wanted
  // name need not equal the stored one byte for byte.
  strSqueeze(wanted);
  size_t off = 0;
  while (off < size) {
    size_t recLen = 0;
    char found[CM_MODEM_NAME_MAX + 1];
    int nl = recordHead(data, size, off, &recLen, found);
    if (nl < 0) return -1;
    if (nl == 0) return 0;
    strSqueeze(found);
    if (strCompareNoCase(found, wanted) == 0) {
      *at = off;
      return 1;
    }
    // recordHead has checked that the record ends within the member, so off can reach size but not
    // pass it, and size - off does not wrap.
    off += recLen;
  }
  return 0;
}

namespace {

// Reads the record at off into def: 1, or -1 damaged.
int readRecord(CmModemDef* def, const uint8_t* data, size_t size, size_t off, int current) {
  // def must be empty on entry, since its pointers are overwritten without being freed. Running
  // out of memory returns 0; that and a bad entry length both leave def freed.
  int rl = cmHexNumber(data + off, size - off);
  if (rl < 8 || off + static_cast<size_t>(rl) > size) return -1;
  size_t end = off + static_cast<size_t>(rl);
  size_t p = off + 4;
  int longest = 0;
  for (int i = 1; i <= CM_MODEM_ENTRIES; i++) {
    int n = cmHexNumber(data + p, end - p);
    // Entries are checked against the end of this record, not of the member, so a wrong length
    // cannot pull in bytes of the next modem.
    if (n < 0 || p + 4 + static_cast<size_t>(n) > end) {
      cmModemFree(def);
      return -1;
    }
    char* t = static_cast<char*>(memAlloc(static_cast<size_t>(n) + 1));
    if (!t) {
      cmModemFree(def);
      return 0;
    }
    memcpy(t, data + p + 4, static_cast<size_t>(n));
    t[n] = 0;
    def->text[i] = t;
    // The length is kept beside the text because an entry may contain zero bytes, which strlen
    // would stop at.
    def->len[i] = static_cast<uint16_t>(n);
    if (i >= 2 && i <= 31 && n > longest) longest = n;
    p += 4 + static_cast<size_t>(n);
  }
  if (current) {
    cmModemLongest = static_cast<int16_t>(longest > CM_RESULT_MAX ? CM_RESULT_MAX : longest);
    int delay = 0;
    // hexEntry would not do here, because it reads the global definition while def may be another
    // one. An entry of "0032" gives a delay of 50; larger values are capped at 0x7FFF.
    for (const char* q = def->text[32]; *q && isxdigit(static_cast<unsigned char>(*q)) && delay < 0x10000; q++)
      delay = delay * 16 + (isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : tolower(static_cast<unsigned char>(*q)) - 'a' + 10);
    cmModemRespDelay = static_cast<int16_t>(delay > 0x7FFF ? 0x7FFF : delay);
  }
  return 1;
}

void damaged(const char* member) {
  const char* t = textOf(CM_MSG_DAMAGED_MEMBER);
  int room = 79 - static_cast<int>(strlen(t));
  // A negative precision in "%.*s" counts as none at all and would print the whole member name, so
  // the room is held at 0.
  if (room < 0) room = 0;
  cmErrorf("%s%.*s", t, room, member);
}

}  // namespace

int cmModemParse(CmModemDef* def, const uint8_t* data, size_t size, const char* modem) {
  cmModemFree(def);
  size_t at = 0;
  // Without a modem name, offset 0 stands for the first record. The shared read length and delay
  // are not touched, because readRecord is called with current 0.
  int found = modem && *modem ? cmModemFind(modem, data, size, &at) : 1;
  if (found != 1) return found;
  return readRecord(def, data, size, at, 0);
}

int cmModemLoad(CmModemDef* def, const char* name, int current) {
  // The old entries go first, so a failed load leaves def empty rather than holding the previous
  // modem.
  cmModemFree(def);
  FileRec f{};
  if (!cmModemOpen(name, &f, current)) return 0;
  char member[FILE_PATH_MAX];
  strCopyBounded(member, sizeof member, name);
  if (char* b = strchr(member, ' ')) *b = 0;
  uint8_t* data = nullptr;
  size_t size = 0;
  int ok = cmModemReadMember(&f, &data, &size);
  fileClose(&f);
  if (!ok) {
    if (current) cmError(CM_MSG_MEMORY);
    return 0;
  }
  // "abc  fast" asks for modem "fast" in member "abc", with extra blanks skipped. A plain "abc"
  // leaves modem null, which selects the first record.
  const char* modem = strchr(name, ' ');
  while (modem && *modem == ' ') modem++;
  size_t at = 0;
  int found = 1;
  if (modem && *modem) found = cmModemFind(modem, data, size, &at);
  int result = 0;
  if (found == 1) result = readRecord(def, data, size, at, current);
  else if (found < 0) result = -1;
  // readRecord has copied each entry into its own block, so nothing in def points into this
  // buffer.
  std::free(data);
  if (result == 1) return 1;
  if (current) {
    if (result < 0) damaged(member);
    else if (found == 0) cmError(CM_MSG_NO_MODEM);
  }
  return 0;
}

int cmModemList(const char* member, const uint8_t* data, size_t size, int first, char** table, int* count, int plain) {
  *count = 0;
  char stem[FILE_PATH_MAX];
  strCopyBounded(stem, sizeof stem, fileBaseName(member));
  if (char* dot = strrchr(stem, '.')) *dot = 0;
  size_t off = 0;
  int slot = first;
  while (off < size) {
    size_t recLen = 0;
    char name[CM_MODEM_NAME_MAX + 1];
    int nl = recordHead(data, size, off, &recLen, name);
    if (nl < 0) {
      damaged(member);
      return 0;
    }
    if (nl == 0) break;
    // The table must have CM_MODEM_SLOTS places. Starting at slot 1, as the pick list does, leaves
    // room for 49 modems.
    if (slot >= CM_MODEM_SLOTS) {
      cmError(CM_MSG_LIST_FULL);
      return 0;
    }
    char text[FILE_PATH_MAX + 64];
    if (plain) strCopyBounded(text, sizeof text, name);
    else snprintf(text, sizeof text, "%s %s", stem, name);
    table[slot] = static_cast<char*>(memAlloc(strlen(text) + 1));
    if (!table[slot]) {
      cmError(CM_MSG_MEMORY);
      return 0;
    }
    strcpy(table[slot], text);
    // The count rises only after a slot is filled, so even after an error it tells the caller how
    // many texts to free.
    slot++;
    (*count)++;
    off += recLen;
  }
  return 1;
}

// ---- The display form of a text ---------------------------------------------------------------

int cmModemShowText(const char* text, size_t len, char* out, size_t size) {
  // Printable runs in double quotes; every other byte (and the quote) as its
  // decimal value: " %d" at the start or after a digit, "%d " after a quote
  // or a blank.
  std::string s;
  // The bytes of "ATZ", 13, 10 become "ATZ"13 10 with a blank at the end, while 13, 10, "OK"
  // become a blank followed by 13 10"OK". The blanks keep neighbouring numbers apart, so
  // cmModemReadText can split them again.
  bool inRun = false;
  for (size_t i = 0; i < len; i++) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 32 && c <= 127 && c != '"') {
      if (!inRun) s += '"';
      inRun = true;
      s += static_cast<char>(c);
      continue;
    }
    if (inRun) s += '"';
    inRun = false;
    char last = s.empty() ? 0 : s.back();
    if (!last || isdigit(static_cast<unsigned char>(last))) s += ' ' + std::to_string(c);
    else s += std::to_string(c) + ' ';
  }
  if (inRun) s += '"';
  // When the form does not fit, out is left untouched, so a caller has to check the result before
  // using it.
  if (s.size() + 1 > size) return 0;
  memcpy(out, s.c_str(), s.size() + 1);
  return 1;
}

int cmModemReadText(const char* shown, char* out, size_t size, size_t* len) {
  size_t n = 0;
  const char* p = shown;
  while (*p) {
    if (*p == '"') {
      const char* close = strchr(p + 1, '"');
      if (!close) return 0;
      for (const char* q = p + 1; q < close; q++) {
        // One byte is kept back for the end zero, so out holds at most size - 1 bytes of text.
        if (n + 1 >= size) return 0;
        out[n++] = *q;
      }
      p = close + 1;
    } else if (*p == ' ') {
      p++;
    } else {
      long v = -1;
      // Besides decimal, a value may be written in hexadecimal after an H: "H0D" and "13" both
      // give byte 13.
      if (*p == 'H' || *p == 'h') {
        const char* q = p + 1;
        if (!isxdigit(static_cast<unsigned char>(*q))) return 0;
        v = 0;
        while (isxdigit(static_cast<unsigned char>(*q)) && v <= 255)
          v = v * 16 + (isdigit(static_cast<unsigned char>(*q)) ? *q - '0' : tolower(static_cast<unsigned char>(*q)) - 'a' + 10), q++;
        if (isxdigit(static_cast<unsigned char>(*q))) return 0;
        p = q;
      } else if (isdigit(static_cast<unsigned char>(*p))) {
        v = 0;
        while (isdigit(static_cast<unsigned char>(*p)) && v <= 255) v = v * 10 + (*p++ - '0');
        // Accumulation stops once the value passes 255. "2560" fails here on its leftover digit,
        // and "256" fails the range test below.
        if (isdigit(static_cast<unsigned char>(*p))) return 0;
      } else {
        return 0;
      }
      if (v < 0 || v > 255 || n + 1 >= size) return 0;
      out[n++] = static_cast<char>(v);
    }
  }
  // A value of 0 stores a real zero byte, so *len, not strlen, gives the true length.
  out[n] = 0;
  *len = n;
  return 1;
}

// ---- The pick list of every modem ------------------------------------------------------------

void cmModemFreeList(char** table, int n) {
  for (int i = 0; i < n; i++) memFree(&table[i]);
}

namespace {

int compareNames(const void* a, const void* b) {
  // The sort hands over the table's elements themselves, not their addresses as qsort would, so
  // the arguments are already the strings.
  return strCompareNoCase(static_cast<const char*>(a), static_cast<const char*>(b));
}

int pickKeys() {
  keyCurrent = keyGet();
  return 1;
}

}  // namespace

int cmModemPickEntries(char** table) {
  const char* direct = textOf(CM_MSG_DIRECT_LINE);
  table[0] = static_cast<char*>(memAlloc(strlen(direct) + 1));
  if (!table[0]) {
    cmError(CM_MSG_MEMORY);
    return -1;
  }
  strcpy(table[0], direct);
  int n = 1;
  ResLibEntry* members = resLibFind("*", CM_MODEM_MEMBER_TYPE, 2);
  bool ok = true;
  for (ResLibEntry* e = members; e && ok; e = e->next) {
    FileRec f{};
    f.handle = -1;
    // A member that cannot be opened or read is passed over, and the list is built from the
    // others.
    if (!fileBuildName(e->name, FOLDER_AS_TYPED, "", &f) || !fileOpenMember(&f, CM_MODEM_MEMBER_TYPE, 0)) continue;
    uint8_t* data = nullptr;
    size_t size = 0;
    int read = cmModemReadMember(&f, &data, &size);
    fileClose(&f);
    if (!read) continue;
    int count = 0;
    ok = cmModemList(e->name, data, size, n, table, &count, 0) != 0;
    // Added even when cmModemList failed, so that the clean-up below also frees the texts it had
    // already stored.
    n += count;
    std::free(data);
  }
  resLibFreeList(members);
  if (!ok) {
    cmModemFreeList(table, n);
    return -1;
  }
  // Sorting starts at slot 1, which keeps the direct line first.
  sortShell(reinterpret_cast<void**>(table + 1), n - 1, compareNames);
  return n;
}

int cmModemPick(char* field, size_t size) {
  char* table[CM_MODEM_SLOTS] = {};
  int n = cmModemPickEntries(table);
  if (n <= 0) return 0;
  int top = static_cast<int>(ScreenLayout[LAY_FIRST_ROW]) + 1;
  int bottom = static_cast<int>(ScreenLayout[LAY_LAST_ROW]);
  int pick = promptList(table, 0, scrColorRoles[ROLE_STANDARD], top, 4, bottom, static_cast<int>(ScreenLayout[LAY_LAST_COL]) - 4,
                        pickKeys, n, textOf(CM_MSG_MODEM_TITLE), 0);
  int chosen = pick >= 0 && pick < n && promptListCurrent >= 0;
  // The choice is copied out before the list is freed, because table[pick] is released with the
  // rest.
  if (chosen) strCopyBounded(field, size, table[pick]);
  cmModemFreeList(table, n);
  // The list was drawn over the work area, so a repaint is requested whether or not something was
  // chosen.
  superRepaint = 1;
  return chosen;
}
