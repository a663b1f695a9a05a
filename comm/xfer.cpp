// Text and XMODEM transfers. Waits for the line are polls that go on at once
// when a byte (or a key) comes; their limits and counts are the protocol's.
#include "comm/xfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/ansi.h"
#include "comm/helpers.h"
#include "comm/lineio.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

int16_t cmDirection = 0;

namespace {

enum : uint8_t { SOH = 1, EOT = 4, ACK = 6, NAK = 21, CAN = 24, SUB = 26 };

uint8_t shared[CM_XFER_BUFFER];   // the file's data in both directions
int sharedUsed = 0;

// Milliseconds since a start taken with msStart. The protocol's waits are
// fractions of a second, and the timer's stamps come from the time of day,
// which has whole seconds only: a wait of 200 ms timed by them lasts until
// the second turns, up to a whole second.
uint32_t msStart() { return sysTickCount(); }
int msSince(uint32_t start) { return static_cast<int>(sysTickCount() - start); }

// The far end is gone: the line hung up or the carrier dropped.
bool lineGone() { return cmPortHungUp() || !cmCarrier(); }

// Waits up to ms for a received byte; a key that comes during the wait or a
// line that is gone ends it early, so the caller can look for Escape. Keys
// that were already waiting do not: the caller has seen them and left them
// for the terminal, and ending every wait on them would turn each wait of
// the protocol into a spin (and a receiver's asks into a burst). 1 when a
// byte is there.
int waitByte(int ms) {
  const uint32_t start = msStart();
  const int keysBefore = keyEventsPending();
  for (;;) {
    if (cmByteReady()) return 1;
    if (keyEventsPending() > keysBefore || lineGone()) return 0;
    int done = msSince(start);
    if (done >= ms) return 0;
    int slice = ms - done > 50 ? 50 : ms - done;
    if (sysClockReal()) hostWaitInput(cmPortFd(), slice, HOST_WAKE_KEY | HOST_WAKE_POSTED);
    else nap(slice);
  }
}

// A pause that a key or a byte does not shorten.
void pauseHundredths(int n) { timerDelay(n); }

void purgeBoth() { cmPurge(3); }

// Drops what was received so far; what this side sent still goes.
void purgeInput() { cmPurge(1); }

void clearReceiveError() {
  if (cmSession) cmSession->r_error = 0;
  cmPortClearError();
}

int receiveErrors() { return cmSession ? cmSession->r_error : 0; }

// ---- File names --------------------------------------------------------------------------

// The next name of the command stream, built into f: for a caller at the
// remote prompt inside the data folder only (279 otherwise, nothing cut).
// 1 built; 0 after the report.
int paramFile(FileRec* f, const char** shown) {
  const char* t = prmText();
  char name[FILE_PATH_MAX];
  strCopyBounded(name, sizeof name, t ? t : "");
  strSqueeze(name);
  f->handle = -1;
  if (cmRemoteActive) {
    char path[FILE_PATH_MAX];
    if (!name[0] || !cmRemotePath(name, path, sizeof path)) {
      cmSendString(textOf(CM_MSG_NO_ACCESS));
      cmSendNewline();
      return 0;
    }
    if (!fileBuildName(path, FOLDER_AS_TYPED, "", f)) {
      cmReport(CM_MSG_BAD_NAME);
      return 0;
    }
  } else if (!name[0] || !fileBuildName(name, FOLDER_DATA, "", f)) {
    cmReport(CM_MSG_BAD_NAME);
    return 0;
  }
  if (shown) *shown = fileBaseName(f->path);
  return 1;
}

// A file to send: "[]" (text) or the handed word (XMODEM) names the file
// another module handed over. 1 open for reading; 0 after the report.
int openForSending(FileRec* f, const char* handedWord, const char** shown) {
  const uint8_t* at = cmdCursor;
  const char* t = prmText();
  char name[FILE_PATH_MAX];
  strCopyBounded(name, sizeof name, t ? t : "");
  strSqueeze(name);
  f->handle = -1;
  bool handed = handedWord ? strcmp(name, handedWord) == 0 : false;
  if (!handedWord) {
    if (strcmp(name, "[]") == 0) handed = true;
    else if (name[0] == '[') {
      cmReport(CM_MSG_BAD_HANDED);
      return 0;
    }
  }
  if (handed && !cmRemoteActive) {
    const char* h = cmHandedName[1] ? cmHandedName[1] : cmHandedName[0];
    if (!h) {
      cmReport(CM_MSG_NO_HANDED);
      return 0;
    }
    if (!fileBuildName(h, FOLDER_HOME, "", f)) {
      cmReport(CM_MSG_BAD_NAME);
      return 0;
    }
    if (shown) *shown = fileBaseName(f->path);
  } else {
    cmdCursor = at;
    if (!paramFile(f, shown)) return 0;
  }
  if (!fileExistsPlain(f)) {
    cmReport(CM_MSG_FILE_MISSING);
    return 0;
  }
  if (!fileOpen(f, FM_READ_SHARED)) {
    cmReport(CM_MSG_CANNOT_OPEN);
    return 0;
  }
  return 1;
}

// ---- Telling the caller and the terminal -------------------------------------------------

void tellRemote(int n) {
  if (!cmRemoteActive) return;
  cmSendNewline();
  cmSendString(textOf(n));
  cmSendNewline();
}

// ---- Abort check of the text transfer --------------------------------------------------------

int32_t keyPoll = 0;

int textAbort() {
  if (cmIdleExpired() || !cmCarrier()) return 1;
  if (!timerExpired(&keyPoll, 1500)) return 0;
  timerStart(&keyPoll);
  if (!keyEventsPending()) return 0;
  int key = keyGet();
  if (key == KEY_ESCAPE || (key == 762 && superUp.pfRunning())) {
    char k[8];
    snprintf(k, sizeof k, "%d", key);
    msgInfo(CM_MSG_ABORTED, textOf(CM_MSG_ABORT_KEY), k);
    keyGet();
    return 1;
  }
  return 0;
}

// Shows the bytes waiting from the remote; 0 when the abort check ended it.
int showWaiting() {
  uint8_t b;
  while (cmTakeByte(&b)) {
    if (b == 0) continue;
    while (!cmReceiveChar(b))
      if (textAbort()) return 0;
  }
  return 1;
}

// ---- Text sending ----------------------------------------------------------------------------

char prompt[CM_PROMPT_SIZE];
int bytePause = 0;
bool aborted = false;

// Waits after a line end (line pacing) or a byte (character pacing): the
// received bytes are shown; until returns 1 for the byte that ends the wait.
template <typename Until>
void waitEcho(Until until) {
  for (;;) {
    if (keyEventsPending()) {
      int key = keyGet();
      if (key == KEY_ESCAPE || (key == 26 && superUp.pfRunning())) return;
    }
    if (textAbort()) {
      aborted = true;
      return;
    }
    uint8_t b;
    if (!cmTakeByte(&b)) {
      waitByte(500);
      continue;
    }
    if (b == 0) continue;
    cmReceiveChar(b);
    if (until(b)) return;
  }
}

int sendChar(uint8_t c) {
  if (cmDiagLevel == 3 && cmFilterHas(cmTerm.rxFilter, c)) return 1;
  while (!cmTransmitChar(c)) {
    if (textAbort()) {
      aborted = true;
      return 0;
    }
  }
  uint8_t lineEnd = (cmTextFlags & 4) ? 13 : 10;
  if (cmLineWait && c == lineEnd) {
    if (cmLineWait == 1) {
      waitEcho([](uint8_t b) { return b == 13; });
    } else if (cmLineWait == 2) {
      msgInfo(CM_MSG_PACE_SPACE);
      noiseError();
      for (;;) {
        int key = keyGet();
        if (key == KEY_ESCAPE || key == ' ' || (key == 762 && superUp.pfRunning())) break;
      }
    } else if (cmLineWait == 3) {
      if (prompt[0]) {
        size_t at = 0, len = strlen(prompt);
        waitEcho([&](uint8_t b) {
          if (b == static_cast<uint8_t>(prompt[at])) at++;
          else at = 0;
          return at == len;
        });
      }
    } else {
      pauseHundredths((cmLineWait - 3) * 10);
    }
  } else if (cmCharWait == 1) {
    waitEcho([c](uint8_t b) { return b == c; });
  } else if (cmCharWait == 0) {
    if (!showWaiting()) aborted = true;
  } else {
    pauseHundredths(bytePause);
    if (!showWaiting()) aborted = true;
  }
  cmIdleRestart();
  return aborted ? 0 : 1;
}

int textSend() {
  if (cmLineWait == 3) cmPromptParse(cmTextPrompt, prompt, sizeof prompt);
  else prompt[0] = 0;
  bytePause = cmCharWait > 1 ? cmCharWait * 10 : 0;
  FileRec f{};
  if (!openForSending(&f, nullptr, nullptr)) return 0;
  aborted = false;
  int column = 1;
  bool subSent = false, failed = false;
  uint8_t previous = 0;
  long at = 0;
  while (!aborted && !subSent && !failed) {
    if (textAbort()) {
      aborted = true;
      break;
    }
    // A short read is the file's end (success); only a real error fails.
    if (!fileReadAt(at, CM_XFER_BUFFER, shared, &f) && fileStatus != FST_END) {
      cmReport(CM_MSG_READ_FAILED);
      failed = true;
      break;
    }
    long n = fileCount;
    if (n <= 0) break;
    at += n;
    for (long i = 0; i < n && !aborted; i++) {
      if (textAbort()) {
        aborted = true;
        break;
      }
      uint8_t c = shared[i];
      const bool afterCr = previous == 13;
      previous = c;
      if (c == 13) {
        if ((cmTextFlags & 2) && column == 1) sendChar(' ');
        if (!aborted) sendChar(13);
        column = 1;
      } else if (c == 10 && !afterCr) {
        // A line feed alone ends a line (a Linux text file): an empty line
        // gets its blank, and where line feeds are stripped the line still
        // ends, with the carriage return a CR LF file would have sent.
        if ((cmTextFlags & 2) && column == 1) sendChar(' ');
        if (!aborted) sendChar((cmTextFlags & 4) ? 13 : 10);
        column = 1;
      } else if (c == 9) {
        if (cmTextFlags & 1) {
          int width = CmSettings.tabWidth > 0 ? CmSettings.tabWidth : 8;
          do {
            if (!sendChar(' ')) break;
            column++;
          } while (column % width != 1 % width);
        } else {
          sendChar(9);
          column++;
        }
      } else if (c == 10) {
        column = 1;
        if (!(cmTextFlags & 4)) sendChar(10);
      } else if (c == SUB) {
        if (sendChar(SUB)) showWaiting();
        subSent = true;
        break;
      } else {
        column++;
        sendChar(c);
      }
    }
  }
  // A line that went has nothing left to settle or to hear the end byte.
  const bool gone = lineGone();
  if (aborted && !gone) {
    pauseHundredths(200);
    purgeBoth();
  }
  if (!subSent && !gone) {
    pauseHundredths(26);
    if (cmCarrier() && cmDiagLevel != 3) cmTransmitChar(SUB);
  }
  fileClose(&f);
  return failed || aborted || gone ? 0 : 1;
}

// ---- Text receiving --------------------------------------------------------------------------

FileRec rxFile;
bool writeFailed = false;

int writeShared() {
  if (sharedUsed == 0) return 1;
  if (!fileWrite(sharedUsed, shared, &rxFile) || fileCount != sharedUsed) return 0;
  sharedUsed = 0;
  return 1;
}

// Stores one received byte; 1 or more ends the reception (an end byte, a
// failed write).
int storeChar(uint8_t c) {
  int result = c == SUB || c == EOT ? 1 : 0;
  if (c != 3 && c != 5) {
    while (!cmReceiveChar(c))
      if (textAbort()) break;
  }
  if (cmTerm.sevenBit) c &= 0x7F;
  if (cmCapFilterOn && cmFilterHas(cmCapFilter, c)) c = 0;
  if (c) {
    if (sharedUsed >= CM_XFER_BUFFER && !writeShared()) {
      writeFailed = true;
      return result + 1;
    }
    shared[sharedUsed++] = c;
    if (sharedUsed >= CM_XFER_BUFFER && !writeShared()) {
      writeFailed = true;
      result++;
    }
  }
  return result;
}

// Opens the file to receive into: an existing one is refused for a caller
// (2065) and otherwise replaced or appended to as the user answers.
// 1 open; 0 after the report or a refusal.
int openForReceiving(FileRec* f, int question, bool appendAllowed) {
  if (!paramFile(f, nullptr)) return 0;
  if (fileExistsPlain(f)) {
    if (cmRemoteActive) {
      cmReport(CM_MSG_REMOTE_EXISTS);
      return 0;
    }
    int answer = 1;
    if (question == CM_MSG_OVERWRITE) {
      answer = askMsgParen(question);
    } else if (!superUp.pfRunning()) {
      answer = askMsgParen(question);
      if (answer != 1) return 0;
    }
    if (answer == 2 && appendAllowed) {
      if (!fileOpen(f, FM_RW_EXCL)) {
        cmReport(CM_MSG_CANNOT_OPEN);
        return 0;
      }
      cmAppendPos(f);
      return 1;
    }
    if (answer != 1) return 0;
  } else if (fileStatus == 6) {
    return 0;
  }
  if (!fileCreate(f)) {
    cmReport(CM_MSG_CANNOT_CREATE);
    return 0;
  }
  return 1;
}

// The start command: a text sent to make the remote begin; unless echo is
// on, the remote's first line must begin with it. 1 when it went.
int startCommand() {
  if (!cmCommandByte()) return 1;
  const char* t = prmText();
  char text[CM_REMOTE_LINE + 1];
  strCopyBounded(text, sizeof text, t ? t : "");
  if (!text[0]) {
    cmReport(CM_MSG_NO_START_TEXT);
    return 0;
  }
  while (!cmSendString(text))
    if (cmUserBreak(KEY_ESCAPE)) return 1;
  if (cmEcho) return 1;
  while (!waitByte(500))
    if (cmUserBreak(KEY_ESCAPE) || !cmCarrier()) return 1;
  // One line of the answer; what follows it is the text to receive.
  char line[104];
  int n = 0;
  uint8_t b = 0;
  while (n < 100 && (cmByteReady() || waitByte(200)) && cmTakeByte(&b)) {
    line[n++] = static_cast<char>(b);
    if (b == 10) break;
    if (b == 13) {
      if (cmPeekByte() == 10) line[n++] = static_cast<char>(cmGetByte());
      break;
    }
  }
  line[n] = 0;
  int ok = strncmp(line, text, strlen(text)) == 0;
  for (const char* p = line; *p; p++) cmReceiveChar(static_cast<uint8_t>(*p));
  return ok;
}

int textReceive() {
  int32_t limit = static_cast<int32_t>(cmRxTimeout) * 100;
  rxFile = FileRec{};
  if (!openForReceiving(&rxFile, CM_MSG_OVERWRITE, true)) return 0;
  sharedUsed = 0;
  writeFailed = false;
  if (!startCommand()) {
    cmReport(CM_MSG_START_FAILED);
    fileClose(&rxFile);
    return 0;
  }
  bool done = false;
  uint8_t prev = 0;
  while (!done) {
    uint8_t b;
    if (cmTakeByte(&b)) {
      if (prev == 13 && b != 10 && storeChar(10)) done = true;
      if (!done && storeChar(b)) done = true;
      prev = b;
      continue;
    }
    int32_t silence;
    timerStart(&silence);
    while (!cmByteReady()) {
      if (textAbort() || timerExpired(&silence, limit)) {
        done = true;
        break;
      }
      waitByte(2000);
    }
  }
  int ok = writeShared() && !writeFailed;
  fileClose(&rxFile);
  if (!ok) cmReport(CM_MSG_WRITE_FAILED);
  // What came is kept, but a reception the line ended is no success.
  return ok && !lineGone();
}

// ---- XMODEM: the panel ------------------------------------------------------------------------

bool panelShown = false;
int stateShown = CM_MSG_XM_ESCAPE;   // what the message row says the transfer does

// Says on the message row what the transfer is doing: waiting for the other
// side, moving blocks, or repeating one. Drawn again only when it changes
// (or after the screen was redrawn, force).
void showState(int n, bool force = false) {
  if (cmRemoteActive || (n == stateShown && !force)) return;
  stateShown = n;
  scrPutStringEol(textOf(n), scrColorRoles[ROLE_STANDARD], ScreenLayout[LAY_MSG_ROW], 1);
}

int xferDesignRow(int r) { return cmDesignRow(r); }
int xferDesignCol(int c) { return cmDesignCol(c); }

// The panel belongs to the session screen: it is drawn while the session
// menu is shown (screen mode 2), never for a remote caller.
void panelHeader(int direction, const char* name) {
  if (CmSettings.screenMode != 2 || cmRemoteActive) {
    panelShown = false;
    return;
  }
  panelShown = true;
  int top = xferDesignRow(10), left = xferDesignCol(42);
  int bottom = xferDesignRow(20), right = xferDesignCol(77);
  boxDraw(top, left, bottom, right, CmScreen.frameColour, 0, 1);
  for (int r = top + 1; r < bottom; r++)
    for (int c = left + 1; c < right; c++) scrPutChar(' ', CmScreen.panelColour, r, c);
  scrPutString(textOf(CM_MSG_XM_TITLE), CmScreen.panelColour, xferDesignRow(9), xferDesignCol(50));
  static const int rxRows[5] = {12, 14, 15, 16, 17};
  static const int txRows[5] = {12, 14, 15, 17, 18};
  for (int i = 0; i < 5; i++) {
    bool rx = direction == CM_DIR_RECEIVE;
    scrPutString(textOf((rx ? CM_MSG_XM_RX_LABELS : CM_MSG_XM_TX_LABELS) + i), CmScreen.panelColour,
                 xferDesignRow(rx ? rxRows[i] : txRows[i]), xferDesignCol(45));
  }
  // What fits of the name in its field.
  char shown[16];
  strCopyN(shown, name ? name : "", static_cast<int>(sizeof shown) - 1);
  scrPutString(shown, CmScreen.panelColour, xferDesignRow(12), xferDesignCol(64));
  showState(stateShown, true);
}

void panelValue(int row, const char* text) {
  if (!panelShown) return;
  char padded[16];
  snprintf(padded, sizeof padded, "%-8.15s", text);
  scrPutString(padded, CmScreen.valueColour, xferDesignRow(row), xferDesignCol(64));
}

// The menu key, typed during the transfer, is taken wherever the key layer
// holds it (the ring or the look-ahead), also behind other keys; a peek at
// the first key alone would miss it there and leave an Escape behind it in
// the look-ahead, out of the cancel's reach.
bool menuKeyTaken() { return !cmRemoteActive && keyTake(cmKeyMenu); }

// The menu key switches between the panel and the terminal.
void togglePanel(int direction, const char* name) {
  if (CmSettings.screenMode == 2) {
    cmScrMenuMode(0);
    panelShown = false;
    showState(stateShown, true);
  } else {
    cmScrMenuMode(1);
    cmStatusDraw();
    panelHeader(direction, name);
  }
}

// ---- XMODEM: receiving ------------------------------------------------------------------------

int expected = 1, previous = 0;
uint8_t block[CM_XM_CRC_BLOCK];
int blockLen = 0;
// The blocks carry a CRC: the receiver asked with C (ours asks so first).
bool crcMode = false;

int blockSize() { return crcMode ? CM_XM_CRC_BLOCK : CM_XM_BLOCK; }

// A few characters' time at the line's speed, and never under 20 ms: after
// a whole block or a single answer the other side waits for its reply, so
// this much quiet shows that nothing more of it is on the way.
int fewCharsMs() {
  long baud = cmSpeedIndex >= 0 && cmSpeedIndex < 9 ? CmSettings.speedTable[cmSpeedIndex] : 0;
  if (baud <= 0) baud = 9600;
  long ms = 4 * 10 * 1000 / baud;
  return ms < 20 ? 20 : static_cast<int>(ms);
}

// Reads and drops what arrives until the line has been quiet for quietMs,
// at most limitMs in all: the rest of a damaged block, or the tail of what
// the other side sends before it listens again.
void dropUntilQuiet(int quietMs, int limitMs) {
  const uint32_t start = msStart();
  uint8_t scrap[256];
  for (;;) {
    while (cmGetBlock(sizeof scrap, scrap) > 0) {
    }
    clearReceiveError();
    int left = limitMs - msSince(start);
    if (left <= 0 || !waitByte(quietMs < left ? quietMs : left)) return;
  }
}

void sendCancelBytes() {
  for (int i = 0; i < CM_XM_CANCEL_BYTES; i++) cmPutByte(CAN);
}

// The other side is told to stop once it listens: what it is sending runs
// out first (a sender waits for its answer after every block).
void cancel() {
  purgeBoth();
  dropUntilQuiet(200, 1000);
  sendCancelBytes();
}

// A sender may pause seconds after a NAK before it repeats a block (the
// classic senders pause two), so the first byte of a block is awaited longer
// than that; a block's bytes then come within a second. Were the first byte
// awaited only a second, a repeat would always arrive after the next NAK
// went out, and after one bad block the two ends never met again.
constexpr int kFirstByteMs = 10000;

// 1 a block, 2 garbled, 3 EOT, 4 nothing usable, 5 the sender cancelled,
// 6 a key came before the block began (the caller looks at it; no ask goes
// out for it, and it does not count as a silence).
int readBlock() {
  cmClockShow();
  blockLen = 0;
  if (!cmByteReady()) {
    const uint32_t asked = msStart();
    if (!waitByte(kFirstByteMs) && !cmByteReady() && !lineGone() && msSince(asked) < kFirstByteMs)
      return 6;
  }
  // A sender started after the asks turned to NAK still finds the earlier
  // C's on the line and takes the first as its ask: it sends CRC blocks.
  // So the first block, asked for with NAK, may carry either check; its
  // length and a sound CRC decide, and the rest of the file follows it.
  const bool open = !crcMode && expected == 1 && previous == 0;
  const int want = open ? CM_XM_CRC_BLOCK : blockSize();
  const uint32_t start = msStart();
  while (blockLen < want) {
    int got = cmGetBlock(want - blockLen, block + blockLen);
    blockLen += got;
    if (blockLen == 1 && block[0] == EOT && !cmByteReady()) break;
    if (blockLen >= want) break;
    int left = 1000 - msSince(start);
    // A checksum block is whole at its length; its CRC byte comes at once
    // or not at all.
    if (open && blockLen >= CM_XM_BLOCK) left = left < 200 ? left : 200;
    if (left <= 0 || !waitByte(left)) break;
  }
  if (open && blockLen == CM_XM_CRC_BLOCK && block[0] == SOH &&
      cmXmCrc(block + 3) == (block[CM_XM_BLOCK - 1] << 8 | block[CM_XM_BLOCK]))
    crcMode = true;
  if (blockLen == 1 && block[0] == EOT) return 3;
  if (blockLen >= 2 && blockLen < blockSize() && block[0] == CAN && block[1] == CAN) return 5;
  if (blockLen > 0 && !cmByteReady() && receiveErrors() == 0) return 1;
  if (blockLen == 0 && !cmByteReady()) {
    clearReceiveError();
    return 4;
  }
  // What is left of a damaged block runs out before the block is asked for
  // again; a sender that repeats at once is not kept waiting.
  dropUntilQuiet(200, 3000);
  return 2;
}

// 0 the expected block, 3 the previous one again, 1 bad.
int checkBlock() {
  if (blockLen < blockSize() || block[0] != SOH || (block[1] & block[2])) return 1;
  if (block[1] == (expected & 0xFF)) {
    bool sound = crcMode ? cmXmCrc(block + 3) == (block[CM_XM_BLOCK - 1] << 8 | block[CM_XM_BLOCK])
                         : cmXmChecksum(block + 3) == block[CM_XM_BLOCK - 1];
    return sound ? 0 : 1;
  }
  if (block[1] == (previous & 0xFF)) return 3;
  return 1;
}

int storeBlock(const uint8_t* data, bool flush) {
  if (data) {
    memcpy(shared + sharedUsed, data, CM_XM_DATA);
    sharedUsed += CM_XM_DATA;
  }
  if (sharedUsed >= CM_XFER_BUFFER || flush) {
    if (!writeShared()) {
      cmPutByte(CAN);
      return 0;
    }
  }
  return 1;
}

int xmReceive(const char* name) {
  purgeBoth();
  clearReceiveError();
  expected = 1;
  previous = 0;
  sharedUsed = 0;
  int shownBlocks = 0, retries = 0, errors = 0, silent = 0;
  bool failed = false, done = false;
  // The first three asks are C (blocks with a CRC); a sender that answers
  // none of them gets NAK, the checksum's ask, from then on.
  int naks = 0;
  bool stopped = false;
  while (naks < 30 && !stopped) {
    crcMode = naks < 3;
    cmPutByte(crcMode ? static_cast<uint8_t>('C') : static_cast<uint8_t>(NAK));
    naks++;
    // The two seconds between asks run on through keys that are not Escape.
    const uint32_t asked = msStart();
    bool answered = false;
    for (int left = 2000; left > 0; left = 2000 - msSince(asked)) {
      if (waitByte(left)) {
        answered = true;
        break;
      }
      if (cmUserBreak(KEY_ESCAPE)) {
        stopped = true;
        break;
      }
      if (menuKeyTaken()) togglePanel(CM_DIR_RECEIVE, name);
      if (lineGone()) break;
    }
    if (answered || lineGone()) break;
  }
  if (stopped) {
    cancel();
    return 0;
  }
  if (!cmByteReady()) {
    if (lineGone()) {
      cmReport(CM_MSG_NO_LINE);
      return 0;
    }
    cmReport(CM_MSG_XM_NO_ANSWER);
    cancel();
    return 0;
  }
  // A limit on the errors of the whole file only when the settings give
  // one: a long file over a line with some noise has many bad blocks, each
  // put right by asking again; the retries of one block are what show that
  // the line no longer carries anything.
  const int limit = CmSettings.xmodemErrors;
  showState(CM_MSG_XM_MOVING);
  while (!done) {
    if (menuKeyTaken()) {
      // What came so far goes to the file before the screen changes.
      if (!storeBlock(nullptr, true)) {
        failed = true;
        break;
      }
      togglePanel(CM_DIR_RECEIVE, name);
    }
    char v[16];
    snprintf(v, sizeof v, "%4d", shownBlocks);
    panelValue(14, v);
    snprintf(v, sizeof v, "%4d", retries);
    panelValue(16, v);
    snprintf(v, sizeof v, "%4d", errors);
    panelValue(17, v);
    if (cmUserBreak(KEY_ESCAPE)) {
      cancel();
      failed = true;
      break;
    }
    if (lineGone() && !cmByteReady()) {
      cmReport(CM_MSG_NO_LINE);
      failed = true;
      break;
    }
    int r = readBlock();
    if (cmUserBreak(KEY_ESCAPE)) {
      cancel();
      failed = true;
      break;
    }
    if (r == 5) {
      cmReport(CM_MSG_XM_CANCELLED);
      failed = true;
      break;
    }
    if (r == 6) continue;
    int check = r == 1 ? checkBlock() : -1;
    if (r == 1 && (check == 0 || check == 3)) {
      if (check == 0) {
        previous = expected;
        expected++;
        shownBlocks++;
        if (!storeBlock(block + 3, false)) {
          failed = true;
          break;
        }
      }
      silent = retries = 0;
      purgeBoth();
      cmPutByte(ACK);
      showState(CM_MSG_XM_MOVING);
    } else if (r == 1 || r == 2) {
      ++errors;
      if (++retries > 9 || (limit > 0 && errors > limit)) {
        cancel();
        cmReport(CM_MSG_XM_ERRORS);
        failed = true;
        break;
      }
      showState(CM_MSG_XM_RETRYING);
      // readBlock let a damaged block's rest run out; a whole block with a
      // bad check leaves nothing behind, and its sender waits for the NAK.
      if (r == 1) dropUntilQuiet(blockLen == blockSize() ? fewCharsMs() : 200, 3000);
      purgeBoth();
      cmPutByte(NAK);
    } else if (r == 3) {
      cmPutByte(ACK);
      if (!storeBlock(nullptr, true)) failed = true;
      done = true;
    } else {
      if (++silent < 2) {
        showState(CM_MSG_XM_ESCAPE);
        purgeBoth();
        cmPutByte(NAK);
      } else {
        cmReport(CM_MSG_XM_NO_ANSWER);
        cancel();
        failed = true;
        break;
      }
    }
  }
  return failed ? 0 : 1;
}

// ---- XMODEM: sending ---------------------------------------------------------------------------

FileRec txFile;
uint8_t* readBuf = nullptr;
bool ownBuffer = false;
long readLeft = 0, readAt = 0;
int retriesTx = 0;
bool userStopped = false;   // Escape ended the sending: the receiver is told

// The next 128 bytes of the file, zeros past its end. 0 on a read failure.
int readFile(uint8_t* out) {
  if (readLeft < CM_XM_DATA) {
    long back = readLeft;
    long pos = fileTell(&txFile) - back;
    memset(readBuf, 0, CM_XFER_BUFFER);
    fileSeek(pos < 0 ? 0 : pos, &txFile);
    fileStatus = FST_OK;
    if (!fileRead(CM_XFER_BUFFER, readBuf, &txFile) && fileStatus != FST_OK && fileStatus != FST_END) {
      cmReport(CM_MSG_READ_FAILED);
      return 0;
    }
    readLeft = fileCount < CM_XM_DATA ? CM_XM_DATA : fileCount;
    readAt = 0;
  }
  memcpy(out, readBuf + readAt, CM_XM_DATA);
  readAt += CM_XM_DATA;
  readLeft -= CM_XM_DATA;
  return 1;
}

// Sends block number n (or EOT) until it is acknowledged: 1, or 0 failed.
int sendBlock(int n, bool last) {
  uint8_t out[CM_XM_CRC_BLOCK];
  if (!last) {
    out[0] = SOH;
    out[1] = static_cast<uint8_t>(n & 0xFF);
    out[2] = static_cast<uint8_t>(255 - (n & 0xFF));
    if (!readFile(out + 3)) return 0;
    if (crcMode) {
      uint16_t crc = cmXmCrc(out + 3);
      out[CM_XM_BLOCK - 1] = static_cast<uint8_t>(crc >> 8);
      out[CM_XM_BLOCK] = static_cast<uint8_t>(crc & 0xFF);
    } else {
      out[CM_XM_BLOCK - 1] = cmXmChecksum(out + 3);
    }
  }
  retriesTx = 0;
  for (;;) {
    // Only what comes after the block can answer it: a late reply to an
    // earlier one is dropped here, so replies and blocks stay paired.
    purgeInput();
    int sent;
    if (last) {
      sent = cmPutByte(EOT) ? 1 : 0;
    } else {
      cmClockShow();
      sent = cmPutBlock(out, blockSize());
    }
    if (!sent) {
      cmReport(CM_MSG_SEND_FAILED);
      return 0;
    }
    const uint32_t start = msStart();
    int reply = NAK;
    for (;;) {
      uint8_t b;
      if (cmTakeByte(&b)) {
        reply = b == ACK || b == NAK || b == CAN ? static_cast<int>(b) : static_cast<int>(NAK);
        // A cancel is two CANs in a row: one alone may be a damaged reply.
        if (reply == CAN && !(waitByte(1000) && cmPeekByte() == CAN)) reply = NAK;
        break;
      }
      if (receiveErrors()) break;
      if (lineGone()) {
        cmReport(CM_MSG_NO_LINE);
        return 0;
      }
      int left = 30000 - msSince(start);
      if (left <= 0) break;
      waitByte(left > 1000 ? 1000 : left);
      if (!cmByteReady() && cmUserBreak(KEY_ESCAPE)) {
        userStopped = true;
        return 0;
      }
    }
    if (receiveErrors()) clearReceiveError();
    if (reply == ACK) return 1;
    if (reply == CAN) {
      cmReport(CM_MSG_XM_CANCELLED);
      return 0;
    }
    if (++retriesTx >= 10) {
      cmReport(CM_MSG_XM_NO_START);
      return 0;
    }
    showState(CM_MSG_XM_RETRYING);
    // The receiver listens again once its NAK is out; what else it sent
    // runs out first.
    dropUntilQuiet(fewCharsMs(), 2000);
  }
}

int xmSend() {
  readBuf = static_cast<uint8_t*>(malloc(CM_XFER_BUFFER));
  ownBuffer = readBuf != nullptr;
  if (!readBuf) readBuf = shared;
  txFile = FileRec{};
  const char* name = nullptr;
  int ok = 0;
  if (openForSending(&txFile, textOf(CM_MSG_HANDED_WORD), &name)) {
    clearReceiveError();
    long size = fileSeekEnd(&txFile);
    long blocks = size / CM_XM_DATA + (size % CM_XM_DATA ? 1 : 0);
    long baud = cmSpeedIndex >= 0 && cmSpeedIndex < 9 ? CmSettings.speedTable[cmSpeedIndex] : 0;
    if (baud <= 0) baud = 9600;
    long secs = blocks * 1320 / baud;
    long minutes = secs / 60 + (secs % 60 > 29 ? 1 : 0);
    if (minutes < 1) minutes = 1;
    panelHeader(CM_DIR_SEND, name);
    char v[24];
    snprintf(v, sizeof v, "%ld", minutes);
    panelValue(14, v);
    snprintf(v, sizeof v, "%ld", blocks);
    panelValue(15, v);
    fileSeek(0, &txFile);
    readLeft = readAt = 0;
    // A request that is already waiting is kept: the receiver may have
    // been started first, and it would not ask again for many seconds.
    // The receiver asks with NAK for checksum blocks or with C for CRC
    // blocks. The first block goes as soon as a request comes; requests
    // still queued behind it are dropped, and one that arrives while the
    // block is on its way is taken as its NAK and the block goes again,
    // which the receiver acknowledges as a repeat. Every block goes whole:
    // a receiver times out between its bytes.
    bool started = false, stopped = false;
    userStopped = false;
    crcMode = false;
    int32_t start;
    timerStart(&start);
    while (!started && !stopped && !timerExpired(&start, 6000)) {
      uint8_t b;
      while (!started && cmTakeByte(&b)) {
        if (b == NAK || b == 'C') {
          started = true;
          crcMode = b == 'C';
        }
      }
      if (started) break;
      if (cmUserBreak(KEY_ESCAPE)) {
        stopped = true;
        break;
      }
      if (ownBuffer && menuKeyTaken()) togglePanel(CM_DIR_SEND, name);
      waitByte(2000);
    }
    if (started) {
      purgeInput();
      showState(CM_MSG_XM_MOVING);
      ok = 1;
      for (long i = 0; i <= blocks && ok; i++) {
        if (ownBuffer && menuKeyTaken()) togglePanel(CM_DIR_SEND, name);
        if (cmUserBreak(KEY_ESCAPE)) {
          userStopped = true;
          ok = 0;
          break;
        }
        snprintf(v, sizeof v, "%ld", i);
        panelValue(17, v);
        snprintf(v, sizeof v, "%2ld%%", blocks ? i * 100 / blocks : 100);
        panelValue(18, v);
        ok = sendBlock(static_cast<int>(i + 1), i == blocks);
        if (ok) showState(CM_MSG_XM_MOVING);
      }
    } else if (!stopped) {
      cmReport(CM_MSG_XM_NO_START);
    }
    // A receiver that asked, or is taking blocks, hears that the sending
    // stopped instead of waiting out its time-outs.
    if (stopped || userStopped) {
      purgeInput();
      sendCancelBytes();
    }
    fileClose(&txFile);
    if (!ok) cmReport(CM_MSG_XFER_FAILED);
  }
  if (ownBuffer) free(readBuf);
  readBuf = nullptr;
  return ok;
}

}  // namespace

uint16_t cmXmCrc(const uint8_t* data) {
  unsigned crc = 0;
  for (int i = 0; i < CM_XM_DATA; i++) {
    crc ^= static_cast<unsigned>(data[i]) << 8;
    for (int bit = 0; bit < 8; bit++) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc & 0xFFFF);
}

uint8_t cmXmChecksum(const uint8_t* data) {
  unsigned sum = 0;
  for (int i = 0; i < CM_XM_DATA; i++) sum += data[i];
  return static_cast<uint8_t>(sum & 0xFF);
}

void cmPromptParse(const char* text, char* out, int size) {
  int n = 0;
  for (const char* p = text; *p && n < size - 1; p++) {
    if (*p == '\\' && p[1] >= '0' && p[1] <= '9') {
      int v = 0;
      for (int i = 1; i <= 3 && p[i] >= '0' && p[i] <= '9'; i++) v = v * 10 + (p[i] - '0');
      int digits = 0;
      while (digits < 3 && p[1 + digits] >= '0' && p[1 + digits] <= '9') digits++;
      out[n++] = static_cast<char>(v & 0xFF);
      p += digits;
    } else if (*p == '\\' && p[1] == '\\') {
      out[n++] = '\\';
      p++;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
}

int cmTextTransfer(int direction) {
  int16_t check = CmSettings.transferCheck;
  CmSettings.transferCheck = 0;
  int ok = 0;
  if (!cmCarrier()) {
    cmReport(CM_MSG_NO_LINE);
  } else {
    timerStart(&keyPoll);
    tellRemote(direction == CM_DIR_RECEIVE ? CM_MSG_TELL_RECEIVING : CM_MSG_TELL_SENDING);
    if (!cmRemoteActive) {
      if (CmSettings.screenMode == 1) cmScrMenuMode(0);
      else cmScrStatusMode(0);
    }
    if (cmSession) cmSession->overflow = cmSession->t_error = cmSession->r_error = 0;
    scrCursorPush(0);
    ok = direction == CM_DIR_RECEIVE ? textReceive() : textSend();
    scrCursorPop();
    // Said on the screen even for a procedure or a caller: the line that
    // would carry it to them is what went.
    if (lineGone()) cmError(CM_MSG_LINE_LOST);
    if (cmDiagLevel == 2 && cmSession)
      cmErrorf("t_error: %u r_error: %u r_err_type %x overflow %u", cmSession->t_error, cmSession->r_error,
               cmSession->r_err_type, cmSession->overflow);
  }
  CmSettings.transferCheck = check;
  return ok;
}

int cmXmodemTransfer(int direction) {
  tellRemote(direction == CM_DIR_SEND ? CM_MSG_TELL_XM_SEND : CM_MSG_TELL_XM_RECEIVE);
  // The line carries eight data bits, no parity and one stop bit meanwhile.
  int16_t oldBits = cmDataBits, oldParity = cmParityCode, oldStop = cmStopCode;
  bool changed = !(cmDataBits == 8 && cmParityCode == 0 && cmStopCode == 1);
  if (changed) {
    cmPortParams(cmSpeedIndex, 8, 0, 1);
    cmPortApply();
  }
  int16_t msgWas = msgEnabled;
  int ok = 0;
  if (!cmCarrier()) {
    cmReport(CM_MSG_NO_LINE);
  } else {
    stateShown = CM_MSG_XM_ESCAPE;
    // Blocks carry every byte value, XON and XOFF among them: the line's
    // software flow control is off while they go.
    uint16_t flow = cmSession ? cmSession->flow : 0;
    if (flow) cmPortFlow(0);
    // The panel goes on the session screen: a terminal on the screen (alone
    // or under the command rows) gives way to it.
    if (!cmRemoteActive && CmSettings.screenMode != 2) {
      cmScrMenuMode(1);
      cmStatusDraw();
    }
    if (direction == CM_DIR_RECEIVE) {
      rxFile = FileRec{};
      const char* name = nullptr;
      if (paramFile(&rxFile, &name)) {
        bool exists = fileExistsPlain(&rxFile);
        bool go = true;
        if (exists && cmRemoteActive) {
          cmReport(CM_MSG_REMOTE_EXISTS);
          go = false;
        } else if (exists && !superUp.pfRunning()) {
          int a = askMsgParen(CM_MSG_XM_REPLACE);
          go = a == 1;
        } else if (!exists && fileStatus == 6) {
          go = false;
        }
        if (go && !fileCreate(&rxFile)) {
          cmReport(CM_MSG_CANNOT_CREATE);
          go = false;
        }
        if (go) {
          if (cmRemoteActive) msgEnabled = 0;
          panelHeader(CM_DIR_RECEIVE, name);
          ok = xmReceive(name);
          fileClose(&rxFile);
          // The broken file is gone by the time the failure is told (the
          // message may wait for a key).
          if (!ok) {
            bool deleted = fileDelete(&rxFile);
            cmReport(CM_MSG_XFER_FAILED);
            if (!deleted) cmReport(CM_MSG_DELETE_FAILED);
          }
        }
      }
    } else {
      if (cmRemoteActive) msgEnabled = 0;
      ok = xmSend();
    }
    msgEnabled = msgWas;
    if (!cmRemoteActive) {
      scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
      if (CmSettings.screenMode == 2) cmStatusDraw();
      else superRepaint = 1;
    }
    if (flow) cmPortFlow(flow);
  }
  msgEnabled = msgWas;
  if (changed) {
    cmPortParams(cmSpeedIndex, oldBits, oldParity, oldStop);
    cmPortApply();
  }
  return ok;
}

int cmRunTransfer(int (*routine)(int direction), int direction) {
  cmTransferActive = 1;
  cmDirection = static_cast<int16_t>(direction);
  int r = routine(direction);
  cmTransferActive = 0;
  cmIdleRestart();
  return r;
}

int cmReceiveFile() {
  int protocol = cmCommandByte();
  return cmRunTransfer(protocol ? cmXmodemTransfer : cmTextTransfer, CM_DIR_RECEIVE);
}

int cmTransmitCommand() {
  int protocol = cmCommandByte();
  return cmRunTransfer(protocol ? cmXmodemTransfer : cmTextTransfer, CM_DIR_SEND);
}

int cmRemoteTransfer(int code) {
  bool xmodem = code == 42 || code == 44;
  int direction = code == 41 || code == 42 ? CM_DIR_RECEIVE : CM_DIR_SEND;
  return cmRunTransfer(xmodem ? cmXmodemTransfer : cmTextTransfer, direction);
}

int cmTransferTimeCommand() {
  FileRec f{};
  if (!paramFile(&f, nullptr)) return 0;
  if (!fileExistsPlain(&f)) {
    cmReport(CM_MSG_FILE_MISSING);
    return 0;
  }
  if (!fileOpen(&f, FM_READ_SHARED)) {
    cmReport(CM_MSG_CANNOT_OPEN);
    return 0;
  }
  long size = fileSeekEnd(&f);
  fileClose(&f);
  long baud = cmSpeedIndex >= 0 && cmSpeedIndex < 9 ? CmSettings.speedTable[cmSpeedIndex] : 0;
  if (baud <= 0) baud = 9600;
  long bits = cmDataBits + cmStopCode + (cmParityCode ? 1 : 0) + 1;
  long secs = size * bits / baud;
  long minutes = secs / 60 + (secs % 60 >= 30 ? 1 : 0);
  if (minutes < 1) minutes = 1;
  // Message 101 holds two "%ld": the speed, then the minutes.
  char text[200];
  const char* format = textOf(CM_MSG_TRANSFER_TIME);
  long values[2] = {baud, minutes};
  size_t n = 0;
  int used = 0;
  for (const char* p = format; *p && n + 24 < sizeof text; p++) {
    if (p[0] == '%' && p[1] == 'l' && p[2] == 'd' && used < 2) {
      n += static_cast<size_t>(snprintf(text + n, sizeof text - n, "%ld", values[used++]));
      p += 2;
    } else {
      text[n++] = *p;
    }
  }
  text[n] = 0;
  msgShowWait(text);
  return 1;
}
