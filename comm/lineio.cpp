// Bytes to the line without echo, the hand-over of received bytes to memory,
// capture and the printer log, the line services of a connection (a typed
// line, the remote command prompt, get and wait-for) and the outputs command.
#include "comm/lineio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/ansi.h"
#include "comm/helpers.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"

// Received characters enter through the cmRecord functions, which fold the line ends to one LF and
// pass each character to the printer log, the receive memory and the capture buffer, whichever are
// on. The memory collects bytes in a line buffer and cuts them into slots of linked nodes, while
// the capture appends its buffer to a file each time it fills. Both keep their state in file-level
// variables, so a reader of the memory must call cmMemFlush and cmMemReadStart before
// cmMemNextLine. The line services poll for bytes and watch the carrier. cmOutputs switches the
// three recordings on and off.
void (*cmRecordTap)(uint8_t c) = nullptr;

// Head of the list of nodes; the list owns the nodes and the text in their slots, and cmMemFree
// releases both.
CmMemNode* cmMemFirst = nullptr;
// The first flag says that bytes are being recorded now, the second that a memory is there to add
// to or save, the third that something was put in it. Switching off clears only the first, so the
// text can still be viewed, saved or continued.
int16_t cmMemOnFlag = 0, cmMemExists = 0, cmMemHasData = 0;
uint8_t cmCapPrev = 0;
int16_t cmCapOn = 0;
// Kept when the capture stops, so that a later start without a name goes on with the same file.
char cmCapName[521];
uint8_t* cmCapBuf = nullptr;
// Stays below CM_CAPTURE_SIZE between writes, because capWrite flushes as soon as the buffer is
// full.
int16_t cmCapUsed = 0;

namespace {

// Counts the requests to start the text over; cmGetText raises it in host mode on byte 3 and takes
// one off for each restart.
int16_t restartRequests = 0;

// A byte as the get and wait-for commands compare it: bit 7 dropped under
// seven bits; -1 when the receive filter takes it.
int filtered(uint8_t b) {
  // The mask comes before the filter test, so under seven bits the filter is asked about the
  // masked value: 0x8D is looked up as 0x0D.
  if (cmTerm.sevenBit) b &= 0x7F;
  if (cmTerm.rxFilterOn && cmFilterHas(cmTerm.rxFilter, b)) return -1;
  return b;
}

}  // namespace

// ---- Recording received bytes -------------------------------------------------------------

namespace {

uint8_t* memLineBuf = nullptr;   // CM_MEM_LINE bytes
// Bytes waiting in memLineBuf that are not yet in a slot; cmMemHasText counts them as text too.
int memLen = 0;
uint8_t* memReserve = nullptr;
// The last node of the list, where new text goes; null until the first node is made.
CmMemNode* memCur = nullptr;
// The one read position, with readSlot. There is no second one, so two readings of the memory
// cannot overlap.
CmMemNode* readNode = nullptr;
int readSlot = 0;

void memoryFull();

// Appends a zeroed node, so its slots start out null, which the readers take as the end of the
// text. On failure memoryFull has already emptied the list, so a caller that gets 0 must not go on
// using memCur or a slot reference.
int memNewNode() {
  auto* n = static_cast<CmMemNode*>(memAllocZero(sizeof(CmMemNode)));
  if (!n) {
    memoryFull();
    return 0;
  }
  if (!cmMemFirst) cmMemFirst = n;
  else memCur->next = n;
  memCur = n;
  return 1;
}

// Moves to the next slot of the current node, or to slot 0 of a new node after the last one. A
// result of 0 means the memory was given up and started again.
int memNextSlot() {
  if (++memCur->slot < CM_MEM_SLOTS) return 1;
  return memNewNode();
}

// Out of memory: the reserve goes so the user can be told and offered to
// save what was kept; then recording starts afresh.
void memoryFull() {
  memFree(&memReserve);
  cmError(CM_MSG_MEM_FULL);
  // Cleared before the questions, so store() adds nothing while they are being answered.
  // cmMemAskFree then drops the line buffer and the list whatever the answer, and cmMemOn
  // allocates the buffer and a new reserve.
  cmMemOnFlag = 0;
  cmMemAskFree();
  cmMemOn();
}

// The flush comes right after the byte that fills the buffer, and cmCapFlush sets the count to 0
// even when it fails, so the index is in range on the next call.
void capWrite(uint8_t c) {
  if (!cmCapBuf) return;
  cmCapBuf[cmCapUsed++] = c;
  cmCapPrev = c;
  if (cmCapUsed >= CM_CAPTURE_SIZE) cmCapFlush();
}

}  // namespace

// Line ends: CR LF, LF CR, a lone CR and a lone LF each count as one, and
// reach the printer log, the memory and the capture file as one line end.
namespace {

// With CR LF the CR is recorded as LF and remembered here, then the LF differs from it and is
// dropped. With LF LF the second byte equals the first, so it counts as another line end.
uint8_t endOpen = 0;     // the CR or LF of a line end whose pair may still come
bool lineOpen = false;   // something has been recorded since the last line end

// The common way out for a character whose line end is already folded. The log prints only when
// bit 0x10 is set and both low bits are clear.
void store(uint8_t c) {
  if ((cmTerm.printFlags & 0x13) == 0x10) {
    // The printer needs the carriage return as well, so the single LF is widened again here.
    if (c == 10) cmPrintText("\r\n");
    else cmPrintChar(c);
  }
  if (cmMemOnFlag && memLineBuf) {
    // The first node is made only when the first character arrives, so a memory that was switched
    // on but received nothing has an empty list.
    if (cmMemFirst || memNewNode()) {
      cmMemHasData = 1;
      cmMemPutChar(c);
    }
  }
  if (cmCapOn) cmCapPutChar(c);
}

}  // namespace

void cmRecordChar(uint8_t c) {
  // The tap gets the byte as received, before the filter and before the line ends are folded.
  if (cmRecordTap) cmRecordTap(c);
  // A filtered byte leaves before the line state changes, so one that falls between CR and LF does
  // not split the pair.
  if (!cmDebugDisplay && cmCapFilterOn && cmFilterHas(cmCapFilter, c)) return;
  if (c == 13 || c == 10) {
    if (endOpen && c != endOpen) {  // the second half of a pair
      endOpen = 0;
      return;
    }
    endOpen = c;
    lineOpen = false;
    c = 10;
  } else {
    endOpen = 0;
    lineOpen = true;
  }
  store(c);
}

// Takes only the control characters that shape text: tab, CR and LF, with vertical tab and form
// feed recorded as LF. Other control codes are dropped.
void cmRecordControl(uint8_t c) {
  if (c == 11 || c == 12) c = 10;
  if (c == 9 || c == 10 || c == 13) cmRecordChar(c);
}

namespace {

// The ASCII form of the screen's line-graphics codes 0x00..0x1F ('+' for
// every corner, tee and crossing; 0 for a code that is no line graphic).
constexpr char kGraphicAscii[32] = {
    0,   '|', '-', '+', '*', '+', '+', '+', '+', '+', '+', '+', '+', 0, 0, 0,
    0,   0,   0,   0,   0,   0,   0,   '#', 0,   0,   0,   0,   0,   0, 0, 0,
};

// Encodes values up to 0xFFFF in one to three bytes. For 0x2502 the last branch writes E2 94 82.
void capPutUtf8(uint32_t u) {
  if (u < 0x80) {
    capWrite(static_cast<uint8_t>(u));
  } else if (u < 0x800) {
    capWrite(static_cast<uint8_t>(0xC0 | (u >> 6)));
    capWrite(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  } else {
    capWrite(static_cast<uint8_t>(0xE0 | (u >> 12)));
    capWrite(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
    capWrite(static_cast<uint8_t>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

// Records a screen code instead of a received byte. The printer log and the memory get the ASCII
// form, the capture file gets the character itself as UTF-8, which is why this does not go through
// store(). The capture filter is not asked here.
void cmRecordShown(uint8_t code) {
  uint8_t letter = code;
  if (code < 0x20) letter = kGraphicAscii[code] ? static_cast<uint8_t>(kGraphicAscii[code]) : ' ';
  if (cmRecordTap) cmRecordTap(letter);
  endOpen = 0;
  lineOpen = true;
  if ((cmTerm.printFlags & 0x13) == 0x10) cmPrintChar(letter);
  if (cmMemOnFlag && memLineBuf && (cmMemFirst || memNewNode())) {
    cmMemHasData = 1;
    cmMemPutChar(letter);
  }
  if (!cmCapOn) return;
  // Codes below 0x20 are looked up in the OEM set, where they have glyphs, and the rest in the
  // ANSI set. A code without a glyph is captured as a blank.
  uint32_t u = code < 0x20 ? hostGlyphCode(HOST_CHARSET_OEM, code) : hostGlyphCode(HOST_CHARSET_ANSI, code);
  capPutUtf8(u ? u : ' ');
}

void cmRecordRun(const uint8_t* text, int n) {
  if (n <= 0) return;
  // Nothing records and no filter: only the line state moves on.
  if (!cmRecordTap && !(cmCapFilterOn && !cmDebugDisplay) && (cmTerm.printFlags & 0x13) != 0x10 && !cmMemOnFlag &&
      !cmCapOn) {
    // The same state that cmRecordChar would leave after a run without CR or LF. An active filter
    // rules this shortcut out, since it decides byte by byte what counts.
    endOpen = 0;
    lineOpen = true;
    return;
  }
  for (int i = 0; i < n; i++) cmRecordChar(text[i]);
}

// Ends the recorded line when the screen moves to a new row, but only if something was recorded
// since the last line end, so no empty lines appear. A CR or LF that follows counts as a line end
// of its own.
void cmRecordNewRow() {
  if (!lineOpen) return;
  endOpen = 0;
  lineOpen = false;
  store(10);
}

void cmRecordReset() {
  endOpen = 0;
  lineOpen = false;
}

// ---- The receive memory -----------------------------------------------------------------------

int cmMemOn() {
  if (cmMemOnFlag) {
    cmError(CM_MSG_MEM_ALREADY);
    return 1;
  }
  if (cmSession) cmSession->t_error = cmSession->r_error = cmSession->overflow = 0;
  // The buffers outlive switching off, so switching on again continues with the bytes still
  // waiting in memLineBuf. The second buffer is only held to be given back in memoryFull.
  if (!memLineBuf) {
    memLineBuf = static_cast<uint8_t*>(memAllocZero(CM_MEM_LINE));
    memReserve = static_cast<uint8_t*>(memAllocZero(CM_MEM_RESERVE));
    if (!memLineBuf || !memReserve) {
      memFree(&memLineBuf);
      memFree(&memReserve);
      return 0;
    }
    memLen = 0;
  }
  cmMemExists = 1;
  cmMemOnFlag = 1;
  return 1;
}

void cmMemPutChar(uint8_t c) {
  if (!memLineBuf) return;
  memLineBuf[memLen++] = c;
  // Flushing at the last free place keeps memLen a valid index; each way through cmMemFlush,
  // failed or not, leaves it at 0.
  if (memLen >= CM_MEM_LINE) cmMemFlush();
}

// A CR or LF ends a line, and only a CR right after it is stepped over: CR LF
// gives a line and an empty one, LF CR one line. A piece of more than 256
// characters without an end is kept as a continued slot.
int cmMemFlush() {
  if (!memLineBuf || memLen == 0) return 1;
  int ok = 1;
  int p = 0;
  while (p < memLen && ok) {
    if (!memCur && !memNewNode()) {
      ok = 0;
      break;
    }
    int start = p;
    while (p < memLen && memLineBuf[p] != 13 && memLineBuf[p] != 10) p++;
    // False when the buffer ran out before a line end was found; the piece then stays open for the
    // next flush.
    bool ended = p < memLen;
    size_t n = static_cast<size_t>(p - start);
    char*& slot = memCur->line[memCur->slot];
    // Text left open by the last flush is joined with the new piece. If the buffer held "ab", LF,
    // "cd", then "ab" is finished and "cd" is pending; a next buffer of "ef", LF makes that slot
    // "cdef".
    size_t old = memCur->pending && slot ? strlen(slot) : 0;
    // An empty line still gets an allocated empty string, because a null slot would end the text
    // for the readers.
    auto* text = static_cast<char*>(memAlloc(old + n + 1));
    if (!text) {
      memoryFull();
      return 0;
    }
    if (old) memcpy(text, slot, old);
    memcpy(text + old, memLineBuf + start, n);
    text[old + n] = 0;
    std::free(slot);
    slot = text;
    memCur->pending = 0;
    if (ended) {
      p++;
      if (p < memLen && memLineBuf[p] == 13) p++;
      if (!memNextSlot()) return 0;
    } else if (old + n > 256) {
      // Marks that the line goes on in the next slot. cmMemNextLine then adds no line end, and
      // cmMemLocate does not count this piece as a line.
      memCur->cont[memCur->slot] = 1;
      if (!memNextSlot()) return 0;
    } else {
      memCur->pending = 1;
    }
  }
  memLen = 0;
  memset(memLineBuf, 0, CM_MEM_LINE);
  if (cmSession) cmStatusLine();
  return ok;
}

void cmMemFree() {
  while (cmMemFirst) {
    CmMemNode* n = cmMemFirst;
    cmMemFirst = n->next;
    for (char* line : n->line) std::free(line);
    std::free(n);
  }
  // These point into the nodes just freed, so they have to go with them.
  memCur = readNode = nullptr;
  memFree(&memLineBuf);
  memFree(&memReserve);
  memLen = 0;
  cmMemOnFlag = cmMemExists = cmMemHasData = 0;
  CmSettings.viewTop = 1;
}

// Stores a ready piece as one slot, past the line buffer and without looking for line ends in it.
// A non-zero cont says that the line goes on in the next call's text. Needs a memory, switched on
// or not.
int cmMemAddLine(const char* text, int cont) {
  if (!cmMemExists) return 0;
  if (!memCur && !memNewNode()) return 0;
  size_t len = strlen(text);
  char* copy = static_cast<char*>(memAlloc(len + 1));
  if (!copy) return 0;
  memcpy(copy, text, len + 1);
  std::free(memCur->line[memCur->slot]);
  memCur->line[memCur->slot] = copy;
  memCur->cont[memCur->slot] = cont ? 1 : 0;
  memCur->pending = 0;
  cmMemHasData = 1;
  return memNextSlot();
}

int cmMemHasText() {
  if (memLen) return 1;
  for (CmMemNode* n = cmMemFirst; n; n = n->next)
    for (char* line : n->line)
      if (line) return 1;
  return 0;
}

// Does not flush, so a caller that wants the latest bytes calls cmMemFlush first.
void cmMemReadStart() {
  readNode = cmMemFirst;
  readSlot = 0;
}

// Gives one slot per call and 0 at the end. A piece that is not continued gets a line end, so
// continued pieces join up again when they are written one after the other. Text that does not fit
// the buffer is cut.
int cmMemNextLine(char* buffer, size_t size) {
  if (!readNode || readSlot >= CM_MEM_SLOTS || !readNode->line[readSlot]) return 0;
  strCopyBounded(buffer, size, readNode->line[readSlot]);
  if (!readNode->cont[readSlot]) {
    size_t n = strlen(buffer);
    // Needs room for the LF and the terminator; a piece that fills the buffer goes without its
    // line end.
    if (n + 1 < size) memcpy(buffer + n, "\n", 2);
  }
  if (++readSlot >= CM_MEM_SLOTS || !readNode->line[readSlot]) {
    readNode = readNode->next;
    readSlot = 0;
  }
  return 1;
}

int cmMemLocate(int n, int* count, CmMemNode** node, int* slot) {
  int lines = 0;
  for (CmMemNode* m = cmMemFirst; m; m = m->next) {
    for (int i = 0; i < CM_MEM_SLOTS; i++) {
      if (!m->line[i] || m->cont[i]) continue;
      if (++lines == n) {
        if (node) *node = m;
        if (slot) *slot = i;
        if (count) *count = lines;
        return 1;
      }
    }
  }
  if (count) *count = lines;
  return 0;
}

// ---- Capture ------------------------------------------------------------------------------------

// The recorder hands over each line end as one LF: the file has LF line ends.
void cmCapPutChar(uint8_t c) { capWrite(c); }

// Places the file for appending: on the first byte 26 in the last 128 bytes, so that new text
// overwrites that mark, or else at the end. In a file of 1000 bytes the search starts at 872.
int cmAppendPos(FileRec* f) {
  long end = fileSeekEnd(f);
  if (end < 0) return 0;
  long from = end > 128 ? end - 128 : 0;
  uint8_t tail[128];
  if (end > from && fileReadAt(from, end - from, tail, f) && fileCount == end - from) {
    for (long i = 0; i < end - from; i++)
      if (tail[i] == 26) return fileSeek(from + i, f);
  }
  return fileSeek(end, f);
}

// A capture file that cannot be written ends the capture (2034 when it does
// not open, 2035 when the write fails).
int cmCapFlush() {
  if (!cmCapBuf || cmCapUsed <= 0) return 1;
  FileRec f{};
  f.handle = -1;
  int error = 0;
  // The file is opened for each flush and closed again below, so it is not held open between
  // flushes. The steps stop at the first failure, which may leave it open or not; the flag test
  // below sorts that out.
  if (!fileBuildName(cmCapName, FOLDER_AS_TYPED, "", &f) || !fileOpen(&f, FM_RW_EXCL) || !cmAppendPos(&f)) {
    error = CM_MSG_CAPTURE_OPEN;
  } else if (!fileWrite(cmCapUsed, cmCapBuf, &f) || fileCount != cmCapUsed) {
    error = CM_MSG_CAPTURE_WRITE;
  }
  if (f.flags & FILE_OPEN) {
    // A failed close counts as a failed write, but does not replace an error found earlier.
    if (!fileClose(&f) && !error) error = CM_MSG_CAPTURE_WRITE;
  }
  // Reset before the error is looked at: bytes that could not be written are given up, and the
  // buffer can be filled again from its start.
  cmCapUsed = 0;
  if (error) {
    cmCapOn = 0;
    cmError(error);
    return 0;
  }
  return 1;
}

void cmCapFree() { memFree(&cmCapBuf); }

// The capture buffer goes to its file; a memory holding text goes to a
// recovery copy when a signal ends the program (nobody can answer then), and
// is offered for saving otherwise.
void cmShutdownStep(int fromSignal) {
  if (cmCapOn) cmCapFlush();
  if (!cmMemHasText()) return;
  if (!fromSignal) {
    cmMemAskFree();
    return;
  }
  char doc[FILE_PATH_MAX];
  if (!superRecoveryUntitled("memory.txt", doc, sizeof doc)) return;
  FileRec copy{};
  if (!superRecoveryBegin(doc, &copy)) return;
  // Moves the last bytes from the line buffer into slots; the reading below sees only slots.
  cmMemFlush();
  cmMemReadStart();
  char line[CM_MEM_LINE + 8];
  int ok = 1;
  while (ok && cmMemNextLine(line, sizeof line)) {
    long n = static_cast<long>(strlen(line));
    ok = fileWrite(n, line, &copy) && fileCount == n;
  }
  superRecoveryEnd(doc, &copy, ok);
  cmMemFree();
}

// ---- Sending ----------------------------------------------------------------------------------

// Each byte is tried until the port takes it; the break-in key or a line that
// takes nothing for the idle time gives up.
int cmSendRaw(const char* text) {
  for (const char* p = text; *p; p++) {
    while (!cmPutByte(static_cast<uint8_t>(*p))) {
      if (!cmPortIsOpen() || cmBreakInKey() || cmIdleExpired()) return 0;
      nap(10);
    }
  }
  return 1;
}

// ---- A typed line -------------------------------------------------------------------------------

int cmReadLine(const char* prompt, char* buffer, int n, int t) {
  bool masked = t < 0;
  // A negative t asks for masked echo and carries the limit as -t - 1, so -3001 means masked with
  // a limit of 3000, and -1 masked with a limit of 0.
  int32_t limit = masked ? -t - 1 : t;
  cmSendString(prompt);
  cmScrPlaceCursor();
  int32_t start;
  timerStart(&start);
  int len = 0;
  buffer[0] = 0;
  for (;;) {
    if (timerExpired(&start, limit) || !cmCarrier()) {
      buffer[len] = 0;
      return 0;
    }
    uint8_t b;
    if (!cmTakeByte(&b) || b == 0) {
      nap(10);
      continue;
    }
    // The limit runs anew from each byte, so it bounds the pause between keys and not the time for
    // the whole line.
    timerStart(&start);
    char echo[2] = {masked ? '*' : static_cast<char>(b), 0};
    if (b == 8) {
      if (len) {
        len--;
        cmSendString(echo);
      }
    } else if (b == 13) {
      cmSendNewline();
      cmSendNewline();
      break;
    } else if (len < n - 1) {
      // n includes the terminator: with n = 5 four characters are kept, and a fifth is dropped and
      // ends the line as a carriage return would.
      buffer[len++] = static_cast<char>(b);
      cmSendString(echo);
    } else {
      cmSendNewline();
      cmSendNewline();
      break;
    }
  }
  buffer[len] = 0;
  return 1;
}

// ---- The remote command prompt -----------------------------------------------------------------

void cmRemotePrompt() {
  cmRemoteActive = 1;
  char savedLine[sizeof cmdLineBuffer];
  // The remote command runs in the middle of whatever command line is current, so the line and its
  // cursor are put aside for the time.
  memcpy(savedLine, cmdLineBuffer, sizeof savedLine);
  const uint8_t* savedCursor = *superUp.cmdCursor();
  char line[CM_REMOTE_LINE + 3];
  if (cmReadLine(textOf(CM_MSG_REMOTE_PROMPT), line, CM_REMOTE_LINE + 1, 3000)) {
    strSqueeze(line);
    if (strcmp(line, "?") == 0) {
      for (int m = CM_MSG_REMOTE_HELP; m < CM_MSG_REMOTE_HELP + 8; m++) {
        cmSendString(textOf(m));
        cmSendNewline();
      }
    } else if (line[0]) {
      // The parameter after the first blank is one quoted text.
      char text[2 * CM_REMOTE_LINE + 8];
      strCopyBounded(text, sizeof text, line);
      if (char* blank = strchr(text, ' ')) strQuoteInPlace(blank + 1, static_cast<int>(sizeof text - static_cast<size_t>(blank + 1 - text)));
      uint8_t code[SUPER_LINE];
      int len = superUp.cmdCompile(text, code, sizeof code);
      if (len > 0) {
        msgInfof("%s", "");
        *superUp.cmdCursor() = code;
        execCommandStep();
      } else {
        cmSendString(textOf(CM_MSG_NOT_COMPILED));
        cmSendNewline();
      }
    }
  }
  // Restored on every path. The cursor may still point into code, an array of the block above that
  // no longer exists here.
  memcpy(cmdLineBuffer, savedLine, sizeof savedLine);
  *superUp.cmdCursor() = savedCursor;
  cmRemoteActive = 0;
}

// ---- Get and wait for ------------------------------------------------------------------------

int cmGetText(int lineMode, char* buffer) {
  int len = 0;
  buffer[0] = 0;
  cmIdleRestart();
  bool ok = false;
  while (cmCarrier()) {
    uint8_t b;
    // A zero byte is treated like no byte, so it never reaches the text, which is a terminated
    // string.
    if (!cmTakeByte(&b) || b == 0) {
      nap(2000);
      if (cmUserBreak(KEY_ESCAPE) || cmIdleExpired()) break;
      continue;
    }
    cmIdleRestart();
    if (cmHostMode && b == 3) restartRequests++;
    // The byte is handed to the terminal first; only its copy for the text goes through the
    // filter, so a filtered byte has still been received.
    if (!cmReceiveChar(b) || cmUserBreak(KEY_ESCAPE) || cmIdleExpired()) break;
    if (restartRequests) {
      len = 0;
      restartRequests--;
      continue;
    }
    int c = filtered(b);
    if (c < 0) continue;
    // In line mode the carriage return becomes part of the text as its last character.
    buffer[len++] = static_cast<char>(c);
    buffer[len] = 0;
    if (!lineMode) {
      ok = true;
      break;
    }
    if (c == 13) {
      // The line feed after the carriage return is taken and dropped.
      uint16_t next = cmPeekByte();
      if (next == 10) cmGetByte();
      ok = true;
      break;
    }
    // The caller's buffer holds CM_REMOTE_LINE characters and the terminator, so a line without a
    // carriage return ends here.
    if (len >= CM_REMOTE_LINE) {
      ok = true;
      break;
    }
  }
  (void)ok;
  // Tells only whether the carrier is still there. Leaving by the escape key or the idle time also
  // gives 1, with the text received so far.
  return cmCarrier() ? 1 : 0;
}

int cmGetCommand() {
  if (!cmCarrier()) {
    cmReport(CM_MSG_NO_LINE);
    return 0;
  }
  int lineMode = cmCommandByte();
  // The mode byte and then the variable are read from the command before any waiting, in the order
  // the command holds them.
  VarRef ref{};
  if (!prmVarRef(&ref)) return 0;
  if (CmSettings.screenMode == 2) cmScrMenuMode(0);
  else if (CmSettings.screenMode == 3) cmScrStatusMode(0);
  char text[CM_REMOTE_LINE + 1];
  if (!cmGetText(lineMode, text)) return 0;
  calcPushString(text);
  varAssign(&ref);
  calcPop();
  return 1;
}

int cmWaitFor() {
  const char* p = prmText();
  char text[CM_REMOTE_LINE + 1];
  strCopyBounded(text, sizeof text, p ? p : "");
  if (!text[0]) {
    cmError(CM_MSG_EMPTY_WAIT);
    return 0;
  }
  if (CmSettings.screenMode == 2) cmScrMenuMode(0);
  else if (CmSettings.screenMode == 3) cmScrStatusMode(0);
  keyUp.cursorPush(2);
  msgInfo(CM_MSG_WAITING_FOR);
  cmIdleRestart();
  size_t matched = 0, len = strlen(text);
  int result = 0;
  for (;;) {
    if (!cmCarrier()) {
      if (!superUp.pfRunning()) cmError(CM_MSG_CARRIER_LOST);
      break;
    }
    uint8_t b;
    if (!cmTakeByte(&b) || b == 0) {
      nap(2000);
      if (cmUserBreak(KEY_ESCAPE) || cmIdleExpired()) break;
      continue;
    }
    cmReceiveChar(b);
    int c = filtered(b);
    // A filtered byte becomes 0, which no character of the text equals, so it breaks off a match
    // in progress.
    if (c < 0) c = 0;
    if (cmHostMode && b == 3) {
      matched = 0;
      msgInfo(CM_MSG_WAITING_FOR);
      continue;
    }
    if (c == static_cast<uint8_t>(text[matched])) {
      if (++matched == len) {
        result = 1;
        break;
      }
      continue;
    }
    // A run of one repeated character that the byte continues keeps its place.
    bool same = matched > 0;
    // Waiting for "aab" and receiving "aaab", the third "a" does not fit the "b", but both matched
    // characters are "a", so matched stays at 2 and the "b" completes the text. Otherwise the byte
    // can only begin a new match.
    for (size_t i = 0; i < matched && same; i++) same = static_cast<uint8_t>(text[i]) == c;
    if (!same) matched = c == static_cast<uint8_t>(text[0]) ? 1 : 0;
  }
  // All ways out of the loop are breaks, so the cursor pushed above is popped on each of them.
  keyUp.cursorPop();
  msgInfof("%s", "");
  return result;
}

// ---- The outputs --------------------------------------------------------------------------------

namespace {

// Asks question 17 about an existing file: 1 overwrite, 2 append, 0 neither.
int askExisting() {
  int r = askMsgParen(CM_MSG_OVERWRITE);
  return r == 1 || r == 2 ? r : 0;
}

}  // namespace

// A failed save (1) asks again, so another name can be tried. After a successful one the memory is
// already empty, and freeing it a second time changes nothing.
void cmMemAskFree() {
  if (cmMemHasText()) {
    for (;;) {
      if (askMsg(CM_MSG_SAVE_MEMORY) != 1) break;
      edLineAsk(CM_MSG_ASK_NAME, "", 80);
      if (keyCurrent == KEY_ESCAPE || !edSharedText[0]) break;
      char name[ED_SHARED_SIZE];
      strCopyBounded(name, sizeof name, edSharedText);
      if (cmBufferSave(name) == 0) break;
    }
  }
  cmMemFree();
}

namespace {

void memory(int sub) {
  switch (sub) {
    case 0: cmMemOn(); break;
    case 1: cmMemAskFree(); break;
    case 2:
      // Only recording stops; the text and the bytes in the line buffer stay for viewing, saving
      // or switching on again.
      cmMemOnFlag = 0;
      if (cmDiagLevel == 2 && cmSession)
        msgInfof("%d %d %d %x", cmSession->t_error, cmSession->r_error, cmSession->overflow, cmSession->r_err_type);
      break;
    case 3: {
      const char* t = prmText();
      cmBufferSave(t ? t : "");
      break;
    }
    case 4: cmMemView(); break;
    default: noiseError(); break;
  }
}

void capture(int sub) {
  bool proc = superUp.pfRunning() != 0;
  if (sub != 0) {
    // The waiting bytes are written before the flag goes, since nothing flushes them once the
    // capture is off.
    cmCapFlush();
    cmCapOn = 0;
    return;
  }
  const char* t = prmText();
  char name[521];
  strCopyBounded(name, sizeof name, t ? t : "");
  strSqueeze(name);
  if (cmCapOn) {
    if (!proc) cmError(CM_MSG_CAPTURE_ON);
    return;
  }
  int answer = 0;
  FileRec f{};
  f.handle = -1;
  if (!name[0]) {
    if (!cmCapName[0]) {
      cmError(CM_MSG_BAD_NAME);
      return;
    }
    strCopyBounded(name, sizeof name, cmCapName);
    // Going on with the previous file counts as the answer "append", so no question is asked.
    answer = 2;
  }
  if (!fileBuildName(name, 0, "", &f)) {
    cmError(CM_MSG_BAD_NAME);
    return;
  }
  if (!cmCapBuf) {
    cmCapBuf = static_cast<uint8_t*>(memAlloc(CM_CAPTURE_SIZE));
    if (!cmCapBuf) {
      if (!proc) cmError(CM_MSG_NO_CAPTURE_BUFFER);
      return;
    }
  }
  bool exists = fileExistsPlain(&f);
  if (exists && !answer) {
    answer = askExisting();
    if (!answer) return;
  }
  if (!exists || answer == 1) {
    if (!fileCreate(&f)) {
      cmError(CM_MSG_CANNOT_CREATE);
      return;
    }
  } else if (!fileOpen(&f, FM_RW_EXCL)) {
    cmError(CM_MSG_CANNOT_OPEN);
    return;
  }
  // Opening only proves that the file can be used, so a bad name shows up now and not at the first
  // flush, which opens the file itself.
  fileClose(&f);
  // The built path is kept instead of the typed name, because cmCapFlush uses it as it stands.
  strCopyBounded(cmCapName, sizeof cmCapName, f.path);
  cmCapUsed = 0;
  cmCapOn = 1;
}

void print(int sub) {
  int16_t& flags = cmTerm.printFlags;
  if (sub != 0) {
    flags = static_cast<int16_t>(flags & ~0x10);
    // The low two bits are other uses of the printer; it is closed only when none of them is left.
    if (!(flags & 0x03)) cmPrintClose();
    return;
  }
  if (flags & 0x10) return;
  // The job is opened only if neither the log nor another use has the printer already.
  if (!(flags & 0x13) && cmPrintUp.jobOpenText() < 0) return;
  if (!msgAskAbort()) {
    char date[64] = "", time[64] = "";
    calcTodayText(date);
    calcNowTimeText(time);
    char header[160];
    snprintf(header, sizeof header, "\n%s\n%s\n", date, time);
    cmPrintText(header);
  }
  flags = static_cast<int16_t>(flags | 0x10);
}

}  // namespace

// Takes two bytes from the command, first the output and then what to do with it. The result is 1
// even when the output could not be switched, as the errors are reported where they occur.
int cmOutputs() {
  int which = cmCommandByte();
  int sub = cmCommandByte();
  switch (which) {
    case 0: memory(sub); break;
    case 1: capture(sub); break;
    case 2: print(sub); break;
    default: noiseError(); break;
  }
  return 1;
}

// Returns 0 when the text was saved or the user chose neither overwrite nor append, and 1 after an
// error. A save also ends recording, because cmMemFree clears the flags; the text is freed only
// once all of it was written.
int cmBufferSave(const char* name) {
  if (!cmMemExists) {
    cmError(CM_MSG_NO_MEMORY_TEXT);
    return 1;
  }
  FileRec f{};
  f.handle = -1;
  if (!name[0] || !fileBuildName(name, 0, "", &f)) {
    cmError(CM_MSG_BAD_NAME);
    return 1;
  }
  if (fileExistsPlain(&f)) {
    int answer = askExisting();
    if (!answer) return 0;
    if (answer == 2) {
      if (!fileOpen(&f, FM_RW_EXCL) || fileSeekEnd(&f) < 0) {
        if (f.flags & FILE_OPEN) fileClose(&f);
        cmError(CM_MSG_CANNOT_OPEN);
        return 1;
      }
    } else if (!fileCreate(&f)) {
      cmError(CM_MSG_CANNOT_CREATE);
      return 1;
    }
  } else if (!fileCreate(&f)) {
    cmError(CM_MSG_CANNOT_CREATE);
    return 1;
  }
  cmMemFlush();
  cmMemReadStart();
  bool ok = true;
  char line[CM_MEM_LINE + 8];
  while (ok && cmMemNextLine(line, sizeof line)) {
    long len = static_cast<long>(strlen(line));
    ok = fileWrite(len, line, &f) && fileCount == len;
  }
  if (!ok) {
    fileClose(&f);
    fileDelete(&f);
    cmError(CM_MSG_CANNOT_CREATE);
    return 1;
  }
  fileClose(&f);
  cmMemFree();
  return 0;
}

// Joins the active outputs with " / ", the capture with its file's name. The separator depends on
// out being non-empty, so the first entry gets none. Needs a size of at least 1.
void cmOutputsText(char* out, size_t size) {
  out[0] = 0;
  auto add = [&](const char* text, const char* name) {
    size_t n = strlen(out);
    const char* sep = n ? " / " : "";
    if (name) snprintf(out + n, size - n, "%s%s %s", sep, text, name);
    else snprintf(out + n, size - n, "%s%s", sep, text);
  };
  if (cmTerm.printFlags & 0x10) add(textOf(CM_MSG_OUT_PRINT), nullptr);
  if (cmCapOn) add(textOf(CM_MSG_OUT_CAPTURE), fileBaseName(cmCapName));
  if (cmMemOnFlag) add(textOf(CM_MSG_OUT_MEMORY), nullptr);
}

// ---- The memory view --------------------------------------------------------------------------

namespace {

// Draws the page from line top: whole lines by their first piece, one a row.
void viewDraw(int top, int lines) {
  int last = scrScreenRows - 1;
  uint16_t fill = static_cast<uint16_t>((CmScreen.termColour >> 4) & 0x0F);
  // The background colour goes into both halves, so 0x17 gives 0x11 and the filled cells have one
  // colour.
  fill = static_cast<uint16_t>(fill | (fill << 4));
  for (int r = 1; r <= last; r++) scrFillRow(r, fill);
  CmMemNode* node = nullptr;
  int slot = 0;
  // The line's first piece: the slot after the last continued piece before it.
  if (top >= 1 && top <= lines && cmMemLocate(top, nullptr, &node, &slot)) {
    if (top > 1) {
      CmMemNode* pn = nullptr;
      int ps = 0;
      // cmMemLocate returns a line's last piece, so the slot after the last piece of line top - 1
      // is where line top begins. That slot may be one past the node's end, which the loop below
      // turns into the next node.
      cmMemLocate(top - 1, nullptr, &pn, &ps);
      node = pn;
      slot = ps + 1;
    } else {
      node = cmMemFirst;
      slot = 0;
    }
    int row = 1;
    bool afterCont = false;
    while (node && row <= last) {
      if (slot >= CM_MEM_SLOTS) {
        node = node->next;
        slot = 0;
        continue;
      }
      const char* text = node->line[slot];
      if (!text) break;
      // A piece that follows a continued one belongs to the line already drawn and takes no row.
      if (!afterCont) {
        // A row shows what fits of the line (a piece may hold 501 characters).
        char shown[256];
        int width = scrScreenCols < static_cast<int>(sizeof shown) ? scrScreenCols : static_cast<int>(sizeof shown) - 1;
        strCopyN(shown, text, width);
        scrPutString(shown, CmScreen.termColour, row++, 1);
      }
      afterCont = node->cont[slot] != 0;
      slot++;
    }
  }
  char foot[128];
  snprintf(foot, sizeof foot, "%s %d", textOf(CM_MSG_VIEW_LINE), top);
  scrFillRow(scrScreenRows, scrColorRoles[ROLE_PLEASING]);
  scrPutString(foot, scrColorRoles[ROLE_PLEASING], scrScreenRows, 1);
}

}  // namespace

void cmMemView() {
  if (!cmMemHasData) {
    cmError(CM_MSG_MEM_EMPTY);
    return;
  }
  cmMemFlush();
  int lines = 0;
  // The number is meant to be out of reach, so that the count comes back as the total. It also
  // keeps the total within the int16_t that viewTop is stored in.
  cmMemLocate(32767, &lines, nullptr, nullptr);
  int (*source)() = moduleHooks.keySource;
  moduleHooks.keySource = keySourceDefault;
  int page = scrScreenRows - 1;
  int top = CmSettings.viewTop < 1 ? 1 : CmSettings.viewTop;
  if (top > lines && lines > 0) top = lines;
  viewDraw(top, lines);
  for (;;) {
    int key = keyGet();
    if (key == KEY_ESCAPE) break;
    int next = top;
    switch (key) {
      case 327: next = 1; break;
      case 328: next = top - 1; break;
      case 329: next = top - page; break;
      case 335: next = lines; break;
      case 336: next = top + 1; break;
      case 337: next = top + page; break;
      default: continue;
    }
    if (next > lines) next = lines;
    // Comes after the upper limit, so that with no lines at all top is 1 and not 0.
    if (next < 1) next = 1;
    if (next == top) continue;
    top = next;
    viewDraw(top, lines);
  }
  CmSettings.viewTop = static_cast<int16_t>(top);
  // Put back after the loop, which is left only by its break, so the replaced key source does not
  // outlast the view.
  moduleHooks.keySource = source;
  superRepaint = 1;
}
