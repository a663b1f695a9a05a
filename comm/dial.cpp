// Dialling a number in originate mode (with the carrier wait, the countdown
// on the message row and redialling), answering calls in answer mode after
// the set rings, and the caller's log-in, which alone grants file access.
#include <cstdio>
#include <cstring>

#include "comm/helpers.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/state.h"
#include "comm/lineio.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "core/pwkey.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

// What a number may hold when the modem names no set of its own.
const char kStandardDialChars[] = "0123456789TPRtp,*#()-; ";

// Key 26 breaks off dialling only while pfRunning() reports a running procedure; outside one it is
// not even asked for.
bool escPressed() { return keyTakePending(KEY_ESCAPE) || (superUp.pfRunning() && keyTakePending(26)); }

// The clock is read anew on every call. cmDial only compares the result with the last one, so the
// step from 59 to 0 counts as a tick like any other.
int second() {
  gettime();
  return sysDateTime.second;
}

// A code that stands for no speed gives a negative index and leaves the port as it is. Otherwise
// the port is set again with the new speed and the data bits, parity and stop bits already in use.
void takeSpeed(int code) {
  int speed = cmConnectSpeed(code);
  if (speed < 0) return;
  cmSpeedIndex = static_cast<int16_t>(speed);
  cmPortParams(cmSpeedIndex, cmDataBits, cmParityCode, cmStopCode);
}

// The result codes cmAnswer takes as a call put through; it handles 4 and 5 separately.
bool isConnection(int code) { return code == 3 || code == 7 || code == 8 || code == 9 || code == 10 || code == 12; }

}  // namespace

int16_t cmLoggedIn = 0;

void cmShowCountdown(int msg, int count) { msgInfo(msg, count); }

int cmCheckNumber(const char* text) {
  // The modem's own set, else the standard one (for this modem only: the
  // next modem loaded starts from the standard set again).
  const char* allowed = cmModemDef.text[102] && cmModemDef.text[102][0] ? cmModemDef.text[102] : kStandardDialChars;
  // Exactly CM_NUMBER_MAX characters are still accepted.
  if (strlen(text) > CM_NUMBER_MAX) {
    cmError(CM_MSG_NUMBER_TOO_LONG);
    return 0;
  }
  // The text that stands for "no number" may hold characters outside the allowed set, so it is
  // accepted before the scan below.
  if (strCompareNoCase(text, textOf(CM_MSG_EMPTY_TEXT)) == 0) return 1;
  for (const char* p = text; *p; p++) {
    if (!strchr(allowed, *p)) {
      cmErrorf("%s '%c'", textOf(CM_MSG_BAD_NUMBER_CHAR), *p);
      return 0;
    }
  }
  return 1;
}

// Returns 0 when the call is refused before dialling, and 1 once the dialling loop has ended, with
// or without a carrier. Callers must therefore test the carrier themselves; in a procedure a
// missing one is also raised as an error.
int cmDial() {
  // Both command bytes and the optional text are taken before any check, so a refused command has
  // still used up its operands.
  int first = cmCommandByte();
  int flag = cmCommandByte();
  char param[256] = "";
  if (flag) {
    const char* t = prmText();
    strCopyBounded(param, sizeof param, t ? t : "");
  }
  if (cmSession && cmSession->direct) {
    cmError(CM_MSG_DIRECT);
    return 0;
  }
  if (cmCarrierRaw()) {
    cmError(CM_MSG_CONNECTED);
    return 0;
  }
  bool proc = superUp.pfRunning() != 0;
  if (first) {
    if (!proc) cmError(CM_MSG_PROC_ONLY);
    return 0;
  }
  if (cmMode == 1) {
    cmError(CM_MSG_ANSWER_MODE);
    return 0;
  }
  // Without its trailing blanks a text of blanks only becomes empty, and the number in cmPhone is
  // dialled.
  size_t n = strlen(param);
  while (n && param[n - 1] == ' ') param[--n] = 0;
  if (param[0]) {
    // A number too long is refused whole, never cut.
    if (!cmCheckNumber(param)) return 0;
    strCopyBounded(cmDialNumber, sizeof cmDialNumber, param);
  } else {
    if (!cmPhone[0] || strCompareNoCase(cmPhone, textOf(CM_MSG_EMPTY_TEXT)) == 0) {
      cmError(CM_MSG_NO_NUMBER);
      return 0;
    }
    strCopyBounded(cmDialNumber, sizeof cmDialNumber, cmPhone);
  }
  int attempt = 0;
  bool again = true;
  // Each pass dials once. Another follows when the redial pause has run out or the user answers
  // the question with a redial.
  while (again) {
    again = false;
    // One attempt: wake when asked, dial, wait for the carrier.
    cmPurge(3);
    int flags = cmModemFlags();
    // Bit 1 wakes the modem only if the session asks for it, bit 2 in any case. cmAnswer makes the
    // same test with bit 4 in place of bit 2.
    if ((cmSession && cmSession->modemWake && (flags & 1)) || (flags & 2)) cmWakeModem();
    cmPurge(3);
    cmModemCommand(60);
    int countdown = CmSettings.carrierWait;
    if (cmSession) cmSession->r_error = 0;
    cmModemCommand(93);
    cmPause(26);
    cmPurge(1);
    cmClockStart();
    bool waiting = true;
    cmShowCountdown(CM_MSG_WAIT_CARRIER, countdown);
    int last = second();
    // Two phases share this loop and the countdown: waiting for the carrier, then, with waiting
    // false, the pause before the next call.
    for (;;) {
      if (escPressed()) {
        cmModemCommand(81);
        if (waiting) {
          cmHangUp();
          waiting = false;
        }
        // A procedure is not asked anything: the reply stays 2 and Esc ends the dialling.
        int reply = 2;
        if (!proc) {
          do reply = askMsg(CM_MSG_ASK_REDIAL);
          while (reply == 0);
        }
        if (reply == 1) {
          // A redial the user asks for gets the full number of attempts again.
          attempt = 0;
          again = true;
        } else {
          cmPurge(3);
        }
        break;
      }
      if (waiting && cmCarrierRaw()) {
        cmModemResult();
        if (CmSettings.displayOff) cmScrMenuMode(0);
        // With bit 32 the speed comes from a further result code, read after commands 90 and 72;
        // if 90 fails, the speed stays as it was.
        if (cmModemFlags() & 32) {
          cmPause(500);
          cmPurge(3);
          if (cmModemCommand(90)) {
            cmModemCommand(72);
            takeSpeed(cmModemResult());
          }
        }
        break;
      }
      cmPause(26);
      int now = second();
      // Counting changes of the second, not passes, keeps the countdown independent of how long a
      // pass takes.
      if (now != last) {
        last = now;
        countdown--;
        if (countdown >= 0) cmShowCountdown(waiting ? CM_MSG_WAIT_CARRIER : CM_MSG_WAIT_REDIAL, countdown);
      }
      // Zero is still shown and waited out: a wait of 30 shows 30 down to 0 and ends at the 31st
      // change of second.
      if (countdown >= 0) continue;
      if (!waiting) {
        again = true;
        break;
      }
      cmHangUp();
      attempt++;
      // dialAttempts counts the redials, not the calls: with 3, the fourth call without a carrier
      // makes attempt 4 and ends the dialling.
      if (attempt > CmSettings.dialAttempts) break;
      waiting = false;
      cmClockStart();
      countdown = CmSettings.dialPause;
      cmShowCountdown(CM_MSG_WAIT_REDIAL, countdown);
    }
  }
  msgInfof("%s", "");
  if (proc && !cmCarrierRaw()) cmError(CM_MSG_DIAL_NO_CARRIER);
  return 1;
}

namespace {

// Hang up, the settings' speed, answer mode: ready for the next call.
void prepareAnswer() {
  cmHangUp();
  cmAccess = 0;
  cmLoggedIn = 0;
  // takeSpeed may have left the port at the last caller's speed, so the settings' speed is put
  // back before the next call.
  if (cmSetRec) {
    cmSpeedIndex = cmSetRec->cs_speed;
    cmPortParams(cmSpeedIndex, cmDataBits, cmParityCode, cmStopCode);
  }
  cmModemCommand(69);
  cmClockShow();
}

}  // namespace

// Returns 1 only after a successful log-in and 0 when refused or broken off. A failed log-in or a
// lost call goes back to waiting. Echo is put back only when the user breaks off; after a log-in
// it stays at 1.
int cmAnswer() {
  int16_t oldEcho = cmEcho;
  int flags = cmModemFlags();
  int error = 0;
  if (cmMode != 1) error = CM_MSG_ORIGINATE_MODE;
  else if (cmSession && cmSession->direct) error = CM_MSG_DIRECT;
  else if (cmCarrierRaw()) error = CM_MSG_CONNECTED;
  if (error) {
    cmError(error);
    return 0;
  }
  cmEcho = 1;
  cmPurge(3);
  if ((cmSession && cmSession->modemWake && (flags & 1)) || (flags & 4)) cmWakeModem();
  prepareAnswer();
  int rings = 0;
  for (;;) {
    msgInfoBelow(CM_MSG_ANSWER_WAIT);
    if (cmUserBreak(KEY_ESCAPE)) {
      cmEcho = oldEcho;
      cmModemCommand(66);
      cmScrMenuMode(1);
      msgInfof("%s", "");
      return 0;
    }
    if (rings == 0) nap(2);
    int code = cmModemResult();
    bool restart = false;
    if (isConnection(code)) {
      cmClockStart();
      cmIdleRestart();
      cmIdleFlag = 0;
      // The host time starts at the connection, so the time spent logging in counts towards it.
      if (cmMode == 1 && cmHostLimit) timerStart(&cmHostStart);
      if (CmSettings.displayOff) cmScrMenuMode(0);
      // The speed is taken before cmLogin, so its title and prompts already go out at the new
      // speed.
      if (flags & 16) takeSpeed(code);
      if (cmLogin()) {
        msgInfof("%s", "");
        return 1;
      }
      restart = true;
    } else if (code == 5) {
      restart = true;
    } else if (code == 4) {
      rings++;
      msgInfo(CM_MSG_RINGS, rings);
      // Testing for equality sends command 63 once in a run of rings: with rings set to 2, at the
      // second and not again at the third. Bit 128 suppresses it.
      if (rings == CmSettings.rings && !(flags & 128)) cmModemCommand(63);
    }
    if (restart) {
      prepareAnswer();
      rings = 0;
      msgInfof("%s", "");
    }
  }
}

// Both tables are indexed by the result of cmPassMatch: match 0 grants 3, that is bits 1 and 2
// together, and match 3 grants bit 4 alone.
int cmLogin() {
  static const int16_t bits[4] = {3, 1, 2, 4};
  static const int messages[4] = {96, 97, 98, 104};
  cmAccess = 0;
  cmLoggedIn = 0;
  cmPause(400);
  if (cmTitle[0]) {
    char text[64];
    snprintf(text, sizeof text, "\r%s\r", cmTitle);
    cmSendString(text);
    cmPause(50);
  }
  if (!cmPassAny()) {
    // Without a password the caller stays connected, with no file access.
    cmLoggedIn = 1;
    return 1;
  }
  cmPurge(3);
  char prompt[128];
  snprintf(prompt, sizeof prompt, "%s \005", textOf(CM_MSG_LOGIN_PROMPT));
  for (int attempt = 0; attempt < 3; attempt++) {
    char line[9];
    int got = cmReadLine(prompt, line, sizeof line, -6001);
    size_t pl = strlen(prompt);
    // Cutting the last character takes the \005 off, so only the first prompt carries it.
    if (pl) prompt[pl - 1] = 0;
    // An entry that yields nothing uses up one of the three attempts.
    if (!got) continue;
    // The local terminal shows the typed password masked, as the caller saw it.
    char shown[16] = "\r";
    size_t k = 1;
    for (size_t i = 0; line[i] && k < sizeof shown - 2; i++) shown[k++] = '*';
    shown[k++] = '\r';
    shown[k] = 0;
    for (const char* p = shown; *p; p++) cmEmuHook(static_cast<uint8_t>(*p));
    int match = cmPassMatch(line);
    // The typed password is wiped straight after the comparison, on a match and on a miss alike.
    pwWipe(line, sizeof line);
    if (match >= 0) {
      cmAccess = static_cast<int16_t>(cmAccess | bits[match]);
      cmSendString(textOf(messages[match]));
      // The caller may have hung up while the message went out. Without a carrier the access just
      // granted is withdrawn, and the 0 makes cmAnswer start over.
      cmLoggedIn = cmCarrierRaw() ? 1 : 0;
      if (!cmLoggedIn) cmAccess = 0;
      return cmLoggedIn;
    }
  }
  cmSendString(textOf(CM_MSG_LOGIN_FAILED));
  cmPause(200);
  return 0;
}
