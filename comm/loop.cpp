// The terminal loop: keys become bytes on the line, received bytes go to the
// active emulation. The byte primitives every other part uses to talk to the
// line, the key texts, the idle and host-mode time-outs and the output
// command. The loop blocks on the port and the keyboard between bytes.
#include <algorithm>
#include <cstring>

#include "comm/ansi.h"
#include "comm/keys.h"
#include "comm/lineio.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

void (*cmEmuHook)(uint8_t c) = cmEmuTty;
int16_t cmHostMode = 0;
int16_t cmTransferActive = 0;
int16_t cmRemoteActive = 0;
int16_t cmAccess = 0;
char cmAnswerback[10];
int32_t cmIdleLimit = 36000, cmHostLimit = 0;
int32_t cmHostStart = 0;
int16_t cmIdleFlag = 0, cmHostFlag = 0;

namespace {

constexpr int kShowEvery = 65536;
constexpr int kDrawnBytes = 256;
// A burst looks for a waiting key (and restarts the idle timer) once in so
// many bytes taken: each look reads the clock, which costs more than the
// bytes between looks, and a key still waits well under a millisecond.
constexpr int kKeyLookEvery = 1024;
int32_t idleStart = 0;
int16_t voiceFlag = 0;
const uint8_t voiceMarker[] = {30, 31, 'V', 'O', 'I', 'C', 'E', 31, 30};
const uint8_t* voiceMatch = nullptr;

// The built-in key code table: key number i is pair i; pair 0 never matches.
struct KeyPair {
  uint16_t code;
  uint16_t flags;
};
constexpr KeyPair keyTable[CM_KEYS + 1] = {
    {0, 0},       {328, 0},     {336, 0},     {331, 0},     {333, 0},     {329, 0},     {337, 0},
    {327, 0},     {335, 0},     {338, 0},     {339, 0},     {749, 0},     {744, 0},     {763, 0},
    {745, 0},     {271, 0},     {371, 0},     {372, 0},     {388, 0},     {374, 0},     {375, 0},
    {373, 0},     {746, 0},     {127, 0},     {385, 0},     {376, 0},     {377, 0},     {378, 0},
    {379, 0},     {380, 0},     {381, 0},     {382, 0},     {383, 0},     {384, 0},     {286, 0x173},
    {304, 0},     {302, 0x17C}, {288, 0x172}, {274, 0x181}, {289, 0x176}, {290, 0x177}, {291, 0x178},
    {279, 0x184}, {292, 0x17A}, {293, 0x174}, {294, 0x179}, {306, 0x17B}, {305, 0x188}, {280, 0x175},
    {281, 0x17D}, {272, 0x17E}, {275, 0x17F}, {287, 0x183}, {276, 0x180}, {278, 0x182}, {303, 0x18B},
    {273, 0x189}, {301, 0x100}, {277, 0},     {300, 0},     {737, 0},     {738, 0},     {739, 0},
    {740, 0},     {741, 0},     {742, 0},     {743, 0},     {747, 0},     {748, 0},     {750, 0},
    {751, 0x100}, {752, 0},     {753, 0},     {754, 0},     {755, 0},     {756, 0},     {757, 0},
    {758, 0},     {759, 0},     {760, 0},     {761, 0},     {762, 0},     {315, 0},     {316, 0x100},
    {317, 0},     {318, 0x18A}, {319, 0x300}, {320, 0x301}, {321, 0x302}, {322, 0x14C}, {323, 0x100},
    {324, 0x144}, {350, 0x100}, {351, 0},     {352, 0},     {353, 0},     {354, 0},     {355, 0},
    {356, 0},     {357, 0},     {358, 0},     {359, 0},     {340, 0},     {341, 0},     {342, 0},
    {343, 0},     {344, 0},     {345, 0},     {346, 0},     {347, 0},     {348, 0},     {349, 0},
    {360, 0},     {361, 0},     {362, 0},     {363, 0},     {364, 0},     {365, 0},     {366, 0},
    {367, 0},     {368, 0},     {369, 0},
};

// The wait between bytes: the port's descriptor and the input queue, until
// the clock's next second at the latest.
int waitDefault(int ms) {
  hostWaitInput(cmPortFd(), ms, HOST_WAKE_KEY | HOST_WAKE_MOUSEBUTTON | HOST_WAKE_POSTED);
  return 0;
}

void runVoiceCommand() {
  const char* text = msgGetText(CM_MSG_VOICE_COMMAND, nullptr);
  uint8_t code[SUPER_LINE];
  int len = superUp.cmdCompile(text ? text : "", code, sizeof code);
  if (len > 0) {
    const uint8_t* saved = *superUp.cmdCursor();
    *superUp.cmdCursor() = code;
    execCommandStep();
    *superUp.cmdCursor() = saved;
  }
}

}  // namespace

int (*cmLoopWaitHook)(int ms) = waitDefault;

uint16_t cmKeyFlags(int i) { return i >= 1 && i <= CM_KEYS ? keyTable[i].flags : 0; }

int cmKeyIndex(int key) {
  for (int i = 1; i <= CM_KEYS; i++)
    if (keyTable[i].code == key) return i;
  return 0;
}

// The text a key sends: its definition in the active key definitions (the
// length, > 0), else its own byte (0): a character, or the control character
// of a named key (Enter CR, Escape ESC). A key that is neither (a cursor or
// function key without a definition) sends nothing: the low byte of its code
// is a letter the far end would take as typed.
int cmKeyText(int key, char* buf) {
  int i = cmKeyIndex(key);
  if (i && cmKeysActive && cmKeysActive->kd_entries[i].len && cmKeysActive->kd_entries[i].text) {
    const CmKeyEntry& e = cmKeysActive->kd_entries[i];
    memcpy(buf, e.text, e.len);
    buf[e.len] = 0;
    return e.len;
  }
  if (key >= 737 && key <= 767) buf[0] = static_cast<char>((key + 32) % 256);
  else if (key >= 0 && key < 256) buf[0] = static_cast<char>(key);
  else buf[0] = 0;
  buf[1] = 0;
  return 0;
}

// ---- Timers ------------------------------------------------------------------------------

void cmIdleRestart() { timerStart(&idleStart); }

int cmIdleExpired() {
  if (cmSession && !cmSession->direct && cmCarrier() && cmIdleLimit > 0 && timerExpired(&idleStart, cmIdleLimit)) {
    cmIdleFlag = 1;
    return 1;
  }
  cmIdleFlag = 0;
  return 0;
}

int cmHostIdleExpired() {
  if (cmHostLimit != 0 && cmHostMode && cmSession && !cmSession->direct)
    cmHostFlag = cmCarrier() && timerExpired(&cmHostStart, cmHostLimit) ? 1 : 0;
  return cmHostFlag;
}

int cmIdleTimeout() {
  if (cmIdleFlag) {
    cmIdleFlag = 0;
    cmPurge(3);
    cmSendNewline();
    const char* t = msgGetText(CM_MSG_IDLE_BYE, nullptr);
    cmSendString(t ? t : "");
    cmSendNewline();
    cmHangUp();
    cmScrMenuMode(1);
  }
  cmClockShow();
  return 0;
}

// ---- Sending and receiving -------------------------------------------------------------

int cmBreakInKey() {
  if (!CmSettings.transferCheck) return 0;
  return keyTakePending(753) ? 1 : 0;
}

// The key is taken wherever the key layer holds it: in the event ring, or in
// the look-ahead where a peek for another key (the menu key of a transfer)
// left it.
int cmUserBreak(int key) {
  if (keyTake(key)) return 1;
  if (superUp.pfRunning() && keyTake(26)) return 1;
  return cmHostIdleExpired();
}

int cmTransmitChar(uint8_t c) {
  if (!cmCarrier()) return 1;
  while (!cmPutByte(c)) {
    // A line that goes while the output queue is full takes nothing more,
    // as one that was gone before: a byte it refuses is not waited on.
    if (!cmCarrier()) return 1;
    if (cmBreakInKey() || cmIdleExpired()) return 0;
    nap(10);
  }
  if (cmEcho || cmTerm.localEcho) cmEmuHook(c);
  return 1;
}

int cmSendString(const char* text) {
  if (cmIdleFlag) return 1;
  for (const char* p = text; *p; p++) {
    if (!cmTransmitChar(static_cast<uint8_t>(*p))) return 0;
    cmIdleRestart();
  }
  return 1;
}

int cmSendNewline() { return cmSendString("\r\n"); }

void cmSendAnswerback() {
  if (!cmAnswerback[0]) return;
  for (const char* p = cmAnswerback; *p; p++) {
    if (*p == 5) continue;
    if (!cmTransmitChar(static_cast<uint8_t>(*p))) return;
  }
  cmTransmitChar('\r');
}

// The received bytes the active emulation takes as text in a run: those
// whose value under the mask is 32 to top, passed on as that value. The
// ANSI emulation shows every byte from 32 up (DEL and the eighth-bit codes
// too), of seven bits when it reads seven; the VT100 one reads seven bits of
// every byte, so a byte with the eighth bit set whose low bits are printable
// joins a run as those bits. With echo, and in the other emulations, the
// printable ones go on byte by byte.
struct RunBytes {
  uint8_t mask, top;
};

static RunBytes receiveRunBytes() {
  if (cmEcho) return {0xFF, 126};
  if (cmEmuHook == cmEmuAnsi) return cmTerm.sevenBit ? RunBytes{0x7F, 127} : RunBytes{0xFF, 255};
  if (cmEmuHook == cmEmuVt100 && cmVt) return {0x7F, 126};
  return {0xFF, 126};
}

// n received bytes of a run as receiveRunBytes gives them, as cmReceiveChar
// takes them one by one: the ANSI and VT100 emulations take them as one run
// when nothing is echoed.
static void receiveRun(const uint8_t* text, int n) {
  if (cmEmuHook == cmEmuAnsi && !cmEcho) {
    if (cmCarrier()) cmEmuAnsiRun(text, n);
    return;
  }
  if (cmEmuHook == cmEmuVt100 && cmVt && !cmEcho) {
    if (cmCarrier()) cmEmuVt100Run(text, n);
    return;
  }
  for (int i = 0; i < n; i++) cmReceiveChar(text[i]);
}

int cmReceiveChar(uint8_t c) {
  if (!cmCarrier()) return 0;
  if (c == 5 && !cmHostMode && !cmTransferActive) {
    cmSendAnswerback();
    return 1;
  }
  if (c == 3 && cmHostMode && !cmRemoteActive && !cmTransferActive) {
    // The prompt only after a log-in on this connection.
    if (cmLoggedIn && cmCarrier()) cmRemotePrompt();
    return 1;
  }
  if (cmEcho && !cmPutByte(c)) return 0;
  cmEmuHook(c);
  if (c == 10 && cmTerm.newLineMode) cmEmuHook(13);
  return 1;
}

// ---- The loop -------------------------------------------------------------------------------

int cmTerminalCheck() {
  bool hangUp = false;
  if (cmIdleExpired()) {
    cmIdleTimeout();
    hangUp = true;
  } else if (cmSession && !cmSession->direct && cmHostIdleExpired()) {
    const char* t = msgGetText(CM_MSG_HOST_BYE, nullptr);
    cmSendString(t ? t : "");
    cmHangUp();
    hangUp = true;
  }
  if (!hangUp) return 0;
  if ((cmSession && cmSession->direct) || !cmHostMode) return 0;
  cmHangUp();
  const char* t = msgGetText(CM_MSG_HOST_KEYS, nullptr);
  keyStuffText(t ? t : "");
  return 1;
}

int cmTerminalLoop() {
  keyRawDepth++;
  // A key definition for F1 sends its text: the help key steps aside.
  uint16_t helpWas = keyHelpOn;
  int f1 = cmKeyIndex(315);
  if (cmKeysActive && f1 && cmKeysActive->kd_entries[f1].len) keyHelpOn = 0;
  scrCursorShape(1);
  cmIdleRestart();
  int result = 3;
  bool done = false;
  while (!done && !cmTerminalCheck()) {
    bool busy = false;
    if (keyPeek() != 0xFFFF) {
      busy = true;
      int key = keyGet();
      cmIdleRestart();
      if (key == cmKeyMenu) {
        result = 2;
        break;
      }
      if (key == cmKeyCommand) break;
      if (key == cmKeyBreak) {
        cmSendBreak();
      } else {
        char text[256];
        int defined = cmKeyText(key, text);
        int i = cmKeyIndex(key);
        if (!defined && i && (cmKeyFlags(i) & 0x100)) {
          keyUnget(key);
          break;
        }
        int n = defined ? defined : static_cast<int>(strlen(text));
        for (int k = 0; k < n; k++) cmTransmitChar(static_cast<uint8_t>(text[k]));
        if (key == 749 && cmTerm.newLineMode) {
          cmKeyText(CM_KEY_LF, text);
          for (const char* p = text; *p; p++) cmTransmitChar(static_cast<uint8_t>(*p));
        }
      }
    }
    int count = 0, taken = 0;  // bytes shown and bytes taken (NULs too)
    bool bracket = false;
    auto openBracket = [&] {
      if (!bracket) {
        scrUpdateBegin(0);
        cmScrBatchBegin();
        bracket = true;
      }
    };
    // After more bytes shown and taken: a waiting key ends the burst (true)
    // once the bytes taken pass a multiple of kKeyLookEvery; at every 128
    // shown the bracket is closed and opened.
    auto counted = [&](int shown, int took) {
      const int before = taken;
      count += shown;
      taken += took;
      if (taken / kKeyLookEvery != before / kKeyLookEvery && (cmIdleRestart(), keyPeek() != 0xFFFF)) return true;
      if (shown && count % 128 == 0) {
        if (bracket) {
          // A burst is drawn once, at its end or every 64 KB, instead of
          // character by character.
          if (count % kShowEvery == 0) {
            cmScrBatchEnd();
            cmScrBatchBegin();
          } else if (count % kShowEvery == kDrawnBytes) {
            cmScrBatchDefer();
          }
          scrUpdateEnd(0);
          scrUpdateBegin(0);
        }
      }
      return false;
    };
    uint8_t c;
    for (;;) {
      // Printable bytes waiting in the ring go to the emulation as one run
      // (NULs among them dropped), cut where the bytes shown reach their next
      // 128 so that the bracket is closed and opened where it would be byte
      // by byte.
      const uint8_t* ahead = nullptr;
      int n = voiceMatch ? 0 : cmPeekRun(&ahead);
      uint8_t run[128];
      int k = 0, used = 0;
      const RunBytes take = receiveRunBytes();
      for (const int limit = 128 - count % 128; used < n && k < limit; used++) {
        if (ahead[used] == 0) continue;
        const uint8_t b = ahead[used] & take.mask;
        if (b < 32 || b > take.top) break;
        run[k++] = b;
      }
      if (used > 1) {
        if (taken == 0) cmIdleRestart();
        cmSkipRun(used);
        if (k) {
          openBracket();
          receiveRun(run, k);
        }
        if (counted(k, used)) break;
        continue;
      }
      if (!cmTakeByte(&c)) break;
      // Every byte restarts the idle timer: at the first of a burst and with
      // every kKeyLookEvery (reading the clock per byte would cost more than
      // the byte).
      if (taken == 0) cmIdleRestart();
      // A NUL counts as no byte: it is dropped and the burst goes on.
      if (c == 0) {
        if (counted(0, 1)) break;
        continue;
      }
      if (c == 30 && !voiceMatch) voiceMatch = voiceMarker;
      if (!voiceMatch) {
        openBracket();
        cmReceiveChar(c);
      } else if (c == *voiceMatch) {
        if (++voiceMatch == voiceMarker + sizeof voiceMarker) {
          voiceMatch = nullptr;
          voiceFlag = 1;
          break;
        }
      } else {
        voiceMatch = nullptr;  // the byte that broke the marker goes too
      }
      if (counted(1, 1)) break;
    }
    if (taken) {
      busy = true;
      cmIdleRestart();
    }
    if (count) cmScrPlaceCursor();
    if (bracket) cmScrBatchEnd();
    cmClockShow();
    if (bracket) scrUpdateEnd(0);
    if (voiceFlag) {
      voiceFlag = 0;
      runVoiceCommand();
      done = true;
    }
    if (!busy && !done && cmLoopWaitHook(1000 - static_cast<int>(timerNow() % 100) * 10)) done = true;
  }
  keyHelpOn = helpWas;
  keyRawDepth--;
  return result;
}

// ---- The output command -------------------------------------------------------------

void cmOutputCommand() {
  if (CmSettings.screenMode == 2) cmScrMenuMode(0);
  else if (CmSettings.screenMode == 3) cmScrStatusMode(0);
  uint8_t b;
  while (cmTakeByte(&b)) {
    if (b == 0) continue;  // a NUL counts as no byte
    cmIdleRestart();
    while (!cmReceiveChar(b)) {
      if (cmUserBreak(763) || cmIdleExpired()) return;
    }
    cmIdleRestart();
  }
  char text[256];
  if (cmdCursor && *cmdCursor++) {
    const char* t = prmString();
    if (!t || !*t) {
      cmError(CM_MSG_NO_TEXT);
      return;
    }
    strCopyBounded(text, sizeof text, t);
  } else {
    strCopyBounded(text, sizeof text, "\r");
  }
  while (!cmSendString(text)) {
    if (cmUserBreak(763)) return;
  }
}
