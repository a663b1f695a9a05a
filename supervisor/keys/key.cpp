// The key reader: keyGet and the source chain behind it. Every key of every
// module passes here, so the order of the sources matters: a pushed-back event
// beats the look-ahead, which beats playback, pasted text and the event ring.
// A waiting read never returns 0xFFFF; a non-waiting read leaves its key in
// the look-ahead so that the next read returns the same key and event.
#include "supervisor/keys/key.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/timer.h"
#include "host/host.h"
#include "platform/clipboard.h"
#include "platform/scr.h"
#include "platform/winproc.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/macro.h"
#include "supervisor/base/mtrack.h"

int32_t keyCurrent = KEY_NONE;
GioEvent keyEvent;
uint16_t keyLast;
int keyOrigin;
int keyRawDepth;
// Bit n lets control code n be turned into n + 736 by keyCtrlMap; a cleared bit passes the code
// through unchanged.
uint32_t keyCtrlMask = 0xFFFFFFFFu;
uint16_t keyHelpOn = 1;
uint16_t keyHelpAvailable;
int keyPlayDelay;
// Counts the playback entries that have switched the screen off, at most once each through
// MAC_SCREEN_OFF. Output returns when the last of them ends.
int keyScreenOffCount;
// States: 0 none, 1 drop the next key, 2 deliver one key, 3 drop keys through the target, 4
// deliver keys through the target. playStep sets them and skipStep acts on them.
int keySkipState, keySkipTarget;
int keyPrefix;
// The entry being played comes first; the others wait behind it, linked through play.
MacroNode* keyPlayList;
int keyBindDepth;
GioEvent keyTriggerEvent;
int keySecretInput;
int (*keySource)(int wait) = keySourceEvents;
int (*keyModuleSource)() = keySourceDefault;
void (*keyIdleHook)();

namespace {
GioEvent pushed;                 // code 0: empty
GioEvent ahead{KEY_NONE, 0, 0, 0, 0, 0, 0, 0, nullptr};  // code 0xFFFF: empty
int candidate = KEY_NONE;        // kept between reads
// Set by a prefix key or by playback and cleared by keyNext once a key has been chosen, so it
// holds for a single key.
int literal;                     // the key being read is not expanded

// The typeahead entry of keyStuff: a node with room for 20 bytes of text.
struct {
  MacroNode node;
  uint8_t text[KEY_TYPEAHEAD_ROOM];
} typeahead;

MacroNode* procEntry;            // the last procedure keystroke entry

struct {
  int active;
  char* text;
  const char* cursor;
} paste;

// Translation pairs (from, to) in falling order of from, ended by from 0.
const int translations[][2] = {
    {747, KEY_TRANSLATED},
    {0, 0},
};

// Window-layer event codes and the keys they become.
struct MouseMap {
  int first, last, key;
};
const MouseMap mouseMap[] = {
    {0xD000, 0xD002, 0xF200},  // button pressed: left, middle, right
    {0xD004, 0xD006, 0xF204},  // button released
    {0xD008, 0xD00A, 0xF208},  // button pressed again (double click)
    {0xD00C, 0xD00E, 0xF20C},  // released after a double click
    {0xD010, 0xD012, 0xF210},  // button held (repeat)
    {0xD020, 0xD020, 0xF21F},  // moved with the button held
    {0xD021, 0xD021, 0xF21C},
    {0xD030, 0xD030, 0xF230},  // main window resized
    {0xD033, 0xD036, 0xF232},
    {0xD040, 0xD046, 0xF261},
    {0xD050, 0xD05B, 0xF220},  // scroll requests
};

// True for codes below 0xF000, which leaves out mouse events, playback commands and the empty code
// 0xFFFF.
int isKey(int c) { return c >= 0 && c < 0xF000; }


void screenOffEnd() {
  if (--keyScreenOffCount <= 0) {
    keyScreenOffCount = 0;
    keyUp.outputSuppress(!keyUp.displayUpdatesOn());
  }
}

// The next pasted character: CR LF counts as one, CR or LF gives Enter, TAB a
// blank; 0 at the end, which releases the text.
int keyClipNext() {
  // Read as unsigned so that characters above 127 do not turn into negative codes.
  unsigned char c = static_cast<unsigned char>(*paste.cursor);
  if (c == 0) {
    memFree(&paste.text);
    paste.cursor = nullptr;
    paste.active = 0;
    keyUp.outputSuppress(!keyUp.displayUpdatesOn());
    return 0;
  }
  ++paste.cursor;
  if (c == '\r') {
    if (*paste.cursor == '\n') ++paste.cursor;
    return KEY_ENTER;
  }
  if (c == '\n') return KEY_ENTER;
  if (c == '\t') return ' ';
  return c;
}

// The pause after a key from a playback entry.
void playPause() {
  if (keyPlayDelay > 0) keyUp.nap(keyPlayDelay * 10);
}

// Step 4.3: a key of the top playback entry. Answers 1 with a key to deliver
// in candidate, 0 to repeat the source selection.
int playStep() {
  // Kept in a local variable because the commands below act on this entry.
  MacroNode* e = keyPlayList;
  int k = keyPlayNext();
  if (k == 0) {
    keyPlayPop();
    return 0;
  }
  keyOrigin = 2;
  // The count applies to the key just read. With 3, the key is read and the count falls to 2 and
  // the position steps back; again at 1; the third time it reaches 0 and playback moves on, so the
  // key is played three times.
  if (e->repeat != 0 && --e->repeat != 0) {
    e->pos = e->prevPos;
    e->flags = static_cast<uint8_t>((e->flags & ~MAC_PAGE) | e->prevPage);
  }
  switch (k) {
    case 0xF001:  // comment: drop keys up to and including the next 0xF001
      // The text's end stops this loop too, so a comment that is not closed swallows the rest of
      // the entry.
      for (int c = macKeyNext(e); c != 0 && c != 0xF001; c = macKeyNext(e)) {}
      return 0;
    case 0xF002: e->repeat = static_cast<uint16_t>(macKeyNext(e)); return 0;
    case 0xF003:
    case 0xF005: {
      // Folded here because skipStep compares folded codes, which makes the target match in either
      // case. At the end of the text there is no target and no skipping starts.
      int t = keyFold(macKeyNext(e));
      if (t != 0) {
        keySkipTarget = t;
        keySkipState = k == 0xF003 ? 3 : 4;
      }
      return 0;
    }
    case 0xF004: keySkipState = 2; return 0;
    case 0xF006: keySkipState = 1; return 0;
    case 0xF007: {
      int n = macKeyNext(e);
      keyPlayDelay = n > 1000 ? 1000 : n;
      return 0;
    }
    case 0xF008: keyPlayDelay = 0; return 0;
    case 0xF009: evClear(); return 0;
    case 0xF00A:
    case 0xF00B: {
      int n = macKeyNext(e);
      if (n == 0) return 0;
      // After 0xF00B the key is delivered without macro expansion; after 0xF00A it may still be
      // expanded. Both deliver the next code as it stands, even one that would otherwise be a
      // command.
      literal = k == 0xF00B;
      candidate = n;
      playPause();
      return 1;
    }
    case 0xF00C: e->flags &= static_cast<uint8_t>(~MAC_LITERAL); return 0;
    case 0xF00D: e->flags |= MAC_LITERAL; return 0;
    case 0xF00E:
      // The flag keeps a repeated 0xF00E from raising the count twice, since the entry gives back
      // just one when it ends.
      if (!(e->flags & MAC_SCREEN_OFF)) {
        e->flags |= MAC_SCREEN_OFF;
        ++keyScreenOffCount;
        keyUp.outputSuppress(1);
      }
      return 0;
    case 0xF00F:
      if (e->flags & MAC_SCREEN_OFF) {
        e->flags &= static_cast<uint8_t>(~MAC_SCREEN_OFF);
        screenOffEnd();
      }
      return 0;
    default:
      if (e->flags & MAC_LITERAL) literal = 1;
      candidate = k;
      playPause();
      return 1;
  }
}

// Step 4.1: the skip state reads straight from the event source. Answers 1
// with a key to deliver (or 0xFFFF for none yet) in candidate, 0 to read again.
int skipStep(int wait) {
  int k = keySourceEvents(wait);
  if (k == KEY_NONE) {
    candidate = KEY_NONE;
    return 1;
  }
  // Keys that are dropped below also count as the last key.
  if (isKey(k)) keyLast = static_cast<uint16_t>(k);
  switch (keySkipState) {
    case 1: keySkipState = 0; return 0;
    case 2: keySkipState = 0; candidate = k; return 1;
    case 3:
      // The target key ends the skipping but is itself dropped; in the default case below it is
      // delivered with the others.
      if (keyFold(k) == keySkipTarget) keySkipState = 0;
      return 0;
    default:
      if (keyFold(k) == keySkipTarget) keySkipState = 0;
      candidate = k;
      return 1;
  }
}

// Cuts off whatever could go on feeding keys after a break: playback entries, a replay that is
// running or about to start, the pushed-back event, and a procedure's keystrokes through
// keySource.
void breakFlush() {
  keyPlayClear();
  if (keyFile.mode == 2 || keyFile.mode == 3) {
    keyFileReplayClose();
    keyFile.mode = 0;
  }
  pushed.code = 0;
  keySource = keySourceEvents;
  candidate = KEY_NONE;
}

MacroNode* entryFromText(const uint8_t* text, size_t len) {
  if (procEntry && (procEntry->flags & MAC_PLAYING)) {
    // Unlink the old entry before it is freed.
    MacroNode** p = &keyPlayList;
    while (*p && *p != procEntry) p = &(*p)->play;
    if (*p) *p = procEntry->play;
    // This entry leaves the list without passing through keyPlayPop, so its share of the
    // screen-off count has to be given back here.
    if (procEntry->flags & MAC_SCREEN_OFF) screenOffEnd();
  }
  memFree(&procEntry);
  procEntry = macNodeNew(0, text, len);
  if (!procEntry) return nullptr;
  return procEntry;
}
}  // namespace

// ---------------------------------------------------------------------------
// Reading

int keyMouseTranslate(int code) {
  // A code keeps its offset within its range: 0xD005 is 1 past 0xD004 and gives 0xF204 + 1 =
  // 0xF205. Codes outside the ranges, ordinary keys among them, come back unchanged.
  for (const MouseMap& m : mouseMap)
    if (code >= m.first && code <= m.last) return m.key + (code - m.first);
  return code;
}

int keyGet() {
  keyCurrent = keyModuleSource();
  return keyCurrent;
}

int keySourceDefault() {
  int k = keyNext(1);
  if (k == KEY_NONE && keyUp.timersExist()) keyUp.timerPoll();
  return k;
}

int keyNext(int wait) {
  for (;;) {
    // 1. Break check.
    int broke = keyTakePending(KEY_BREAK_CHAR);
    if (broke && (!keyUp.procRunning() || keyUp.breakRequested())) {
      // The candidate is now empty, so in the final steps a waiting read starts over and a
      // non-waiting one reports no key.
      breakFlush();
    } else if (broke && keyUp.breakSettingOn()) {
      // The key is gone from the ring: ask the running procedure to stop, as
      // the key itself would have.
      keyUp.breakRequest();
      continue;
    } else if (pushed.code != 0) {
      // 2. Pushed-back event: returned at once, past every later step.
      keyEvent = pushed;
      int c = pushed.code;
      // A non-waiting read leaves the event in place so that the next read gets it again. An empty
      // code is dropped at once, as it would otherwise block the sources behind it.
      if (wait || c == KEY_NONE) pushed.code = 0;
      if (wait && isKey(c)) keyLast = static_cast<uint16_t>(c);
      if (wait && c == KEY_NONE) continue;
      return c;
    } else if (ahead.code != KEY_NONE) {
      // 3. Look-ahead.
      keyEvent = ahead;
      // This key went through macro expansion when it was first read, so it goes directly to the
      // final steps and is not expanded again.
      candidate = ahead.code;
    } else {
      // 4. Source selection, then 5. macro expansion.
      for (;;) {
        int got;
        // Tested before the playback list, so a playing entry stands still while the user's own
        // keys are read.
        if (keySkipState != 0) {
          got = skipStep(wait);
        } else if (!keyPlayList && !paste.active) {
          int k = keySource(wait);
          // The source has put a playback entry on the list, as keyProcSource does; choosing again
          // finds it.
          if (k == KEY_WAKE) continue;
          candidate = k;
          got = 1;
        } else if (keyPlayList) {
          got = playStep();
        } else {
          int k = keyClipNext();
          if (k == 0) continue;
          keyOrigin = 1;
          candidate = k;
          got = 1;
        }
        if (!got) continue;
        if (isKey(candidate) && !literal) {
          if (MacroNode* m = macFind(candidate)) {
            // The key belongs to a macro that is still playing, directly or through another one.
            // All playback stops with the error indicator set, since pushing the node again would
            // also corrupt its link.
            if (m->flags & MAC_PLAYING) {
              keyUp.indicatorSet(33791);
              *keyIndicatorError |= 1;
              keyPlayClear();
            } else {
              m->pos = 0;
              m->repeat = 0;
              // MAC_LITERAL keeps the macro's own keys from starting other macros until a 0xF00C
              // in its text clears it.
              m->flags = MAC_PLAYING | MAC_LITERAL;
              keyPlayPush(m);
            }
            continue;
          }
          if (candidate >= KEY_MACRO_FIRST && candidate < MAC_KEYS) {
            keyUp.beep(1);
            continue;
          }
        }
        break;
      }
      // 6.
      literal = 0;
    }
    // 7. Final steps.
    if (candidate == 0xF202 && scrMouse.rightkey != 0) candidate = scrMouse.rightkey;
    else if (candidate == 0xF206) candidate = KEY_NONE;
    if (wait) {
      ahead.code = KEY_NONE;
      if (isKey(candidate)) keyLast = static_cast<uint16_t>(candidate);
    } else {
      // Saved before the mouse tracker and help see the key, so those steps run again when the key
      // is really read. keyLast stays as it was for the same reason.
      ahead = keyEvent;
      ahead.code = candidate;
    }
    keyEvent.code = candidate;
    if (mtrackHit(&keyEvent)) candidate = keyEvent.code;
    if (candidate == KEY_F1 && keyHelpAvailable && keyHelpOn && keyHelp()) candidate = KEY_NONE;
    if (candidate == KEY_RAW_EVENT && keyRawDepth == 0) candidate = KEY_NONE;
    if (wait && candidate == KEY_NONE) continue;
    return candidate;
  }
}

int keyPeek() {
  if (keyFile.mode == 2) {
    // KEY_NOTHING_PARSED records that the file was asked and gave nothing. Callers see KEY_NONE in
    // that case, and the next peek asks the file again.
    if (keyReplayAhead.code == KEY_NONE || keyReplayAhead.code == KEY_NOTHING_PARSED) {
      keyFileReplayNext(&keyReplayAhead);
      if (keyReplayAhead.code == KEY_NONE) keyReplayAhead.code = KEY_NOTHING_PARSED;
    }
    return keyReplayAhead.code == KEY_NOTHING_PARSED ? KEY_NONE : keyReplayAhead.code;
  }
  int k = keyNext(0);
  if (k == KEY_NONE && keyUp.timersExist()) keyUp.timerPoll();
  return k;
}

namespace {
// Takes key k if it is at hand and answers 1. During a replay only the file's next key counts;
// otherwise the look-ahead is tried first and then the event ring, through the given function.
int keyTakeVia(int k, int (*pending)(int)) {
  if (keyFile.mode == 2) {
    if (keyReplayAhead.code == KEY_NONE) {
      keyFileReplayNext(&keyReplayAhead);
      if (keyReplayAhead.code == KEY_NONE) keyReplayAhead.code = KEY_NOTHING_PARSED;
    }
    if (keyReplayAhead.code == k) {
      keyReplayAhead.code = KEY_NONE;
      return 1;
    }
  } else if (ahead.code == k && k != KEY_NONE) {
    ahead.code = KEY_NONE;
    return 1;
  } else if (pending(k)) {
    return 1;
  }
  // The break character may also be waiting under its other code, so the same places are searched
  // once more for KEY_BREAK.
  return k == KEY_BREAK_CHAR ? keyTakeVia(KEY_BREAK, pending) : 0;
}
}  // namespace

int keyTake(int k) { return keyTakeVia(k, keyTakePending); }

int keyTakeWhileDrawing(int k) { return keyTakeVia(k, evTakeKey); }

int keyTakePending(int k) { return evTakeThrough(k); }

int keyEventsPending() { return evCountPumped(); }

int keyWaitFor(int ms) {
  int k = keyPeek();
  if (k != KEY_NONE || ms <= 0) return k;
  // With a real clock and a host the wait ends at the first wake-up, which need not be a key. The
  // result can therefore be KEY_NONE before the time is over. A key that is found stays in place
  // for the next read.
  if (sysClockReal() && hostBackend() != HOST_BACKEND_NONE) hostWaitMessage(ms, HOST_WAKE_ALL);
  else nap(ms);
  return keyPeek();
}

void keyQueueClear() { evClear(); }

void keyFlush() {
  // Bounded: a source that never runs dry (a looping replay) cannot hang here.
  for (int n = 0; n < 100000 && keyPeek() != KEY_NONE; ++n) keyModuleSource();
  macRecordKey(KEY_NONE);
  keyFileRecordKey(nullptr);
}

void keyUnget(int k) {
  // There is one slot, so a second call before the next read replaces the first. Position and
  // other details come from the last event read; a code of 0 leaves the slot empty.
  pushed = keyEvent;
  pushed.code = k;
}

int keyPushedBack() { return pushed.code; }

int keyUngetTake() {
  int c = pushed.code;
  pushed.code = 0;
  return c;
}

int keyGetNoMouse() {
  for (;;) {
    // Reads past keyGet, so keyCurrent keeps its earlier value.
    int k = keyModuleSource();
    if (k < KEY_MOUSE_FIRST || k > KEY_MOUSE_LAST) return k;
  }
}

int keyGetAt(int row, int col) {
  keyUp.cursorPush(1);
  keyUp.cursorPlace(row, col);
  int k = keyGet();
  keyUp.cursorPop();
  return k;
}

int keySourceEvents(int wait) {
  // Modes of keyFile as used here: 0 idle, 1 recording, 2 replaying, 3 a replay waiting to start.
  if (keyFile.mode == 3) keyFileReplayStart();
  if (keyFile.mode == 2) {
    // A key already peeked at must be used before the file is read further, or it would be lost.
    if (keyReplayAhead.code != KEY_NONE && keyReplayAhead.code != KEY_NOTHING_PARSED) keyEvent = keyReplayAhead;
    else keyFileReplayNext(&keyEvent);
    keyReplayAhead.code = KEY_NONE;
    int code = keyEvent.code;
    code = scrMacroKeys(code);  // the recording and replay toggles
    if (code < 0xF010 || code > 0xF015) macRecordKey(code);
    if (code == KEY_F1 && keyHelpAvailable && keyHelpOn && keyHelp()) code = KEY_NONE;
    keyEvent.code = code;
    return code;
  }
  if (keyFile.mode != 0 && keyFile.mode != 1) keyFile.mode = 0;  // a replay that ran out
  for (;;) {
    GioEvent ev{};
    ev.code = KEY_NONE;
    if (wait) {
      // About to wait: the module's idle work runs while nothing is queued.
      if (keyIdleHook && !evCountPumped()) keyIdleHook();
      evGet(&ev);
      if (ev.code == KEY_NONE) {  // no event ring: do not spin
        keyUp.nap(10);
        continue;
      }
    } else if (!evTake(&ev)) {
      keyEvent.code = KEY_NONE;
      return KEY_NONE;
    }
    keyEvent = ev;
    keyOrigin = ev.source == EV_SRC_POINTER ? 4 : ev.source == EV_SRC_SPEECH ? 3 : 1;
    int code = keyMouseTranslate(ev.code);
    // Break drops whatever was typed before it. After a prefix key it is an ordinary character and
    // stops nothing.
    if (code == KEY_BREAK_CHAR && keyPrefix == 0) {
      if (keyUp.breakSettingOn() && keyUp.procRunning()) keyUp.breakRequest();
      evClear();
    }
    // Must come before keyPrefix is cleared below, because keyCtrlMap leaves control codes alone
    // after KEY_PREFIX_RAW.
    code = keyCtrlMap(code);
    int record = 1;
    if (keyPrefix != 0) {
      // The quoted key skips everything in the other branch: translation, recording toggles, help,
      // pause and voice.
      keyPrefix = 0;
      literal = 1;
    } else {
      if (code == KEY_PREFIX_LITERAL || code == KEY_PREFIX_RAW) {
        keyPrefix = code;
        continue;
      }
      // Control code 11 arrives here as 11 + 736 = 747 and becomes KEY_TRANSLATED. The loop relies
      // on the falling order to stop early.
      if (!keyUp.translateOff())
        for (int i = 0; translations[i][0] != 0 && translations[i][0] >= code; ++i)
          if (translations[i][0] == code) code = translations[i][1];
      if (code == KEY_RECORD_TOGGLE || code == KEY_REPLAY_START) {
        // Starting or ending a recording may read keys itself. The counter lets just the outermost
        // call act, so a toggle pressed in the meantime is swallowed.
        if (++keyFile.reentry == 1 && !keyFile.inPrompt && keyFile.mode != 2) {
          if (code == KEY_RECORD_TOGGLE) keyFileRecordToggle();
          else if (keyFile.mode == 0) keyFileReplayStart();
        }
        --keyFile.reentry;
        // A replay has just started, so the answer to this read comes from its file.
        if (keyFile.mode == 2) return keySourceEvents(wait);
        continue;
      }
      if (code == KEY_F1 && keyHelpAvailable && keyHelpOn) {
        keyEvent.code = code;
        // Written before help runs, so that keys recorded while help is open follow it in the
        // file.
        keyFileRecordKey(&keyEvent);
        if (keyUp.help()) {
          wait = 1;
          continue;
        }
        record = 0;  // help passed the key on; it is already in the file
      }
      if (code == KEY_PAUSE_REC) {
        if (macCaptureState == 1 || keyUp.procRecording()) {
          macPaused = !macPaused;
          keyUp.indicatorSet(0xFFFF);
          continue;
        }
        // With nothing being recorded the key serves to clear the error indicator; if there is no
        // error either, it is delivered like other keys.
        if (*keyIndicatorError & 1) {
          keyUp.indicatorSet(0);
          continue;
        }
      }
      if (code == keyVoiceKey) {
        keyUp.voiceEntry(2);
        continue;
      }
    }
    // 11. Delivery.
    if (literal) macRecordKey(0xF00B);
    // On playback 0xF00A makes playStep hand over the code after it as a key instead of running it
    // as a command.
    if (code == KEY_TRANSLATED) macRecordKey(0xF00A);
    macRecordKey(code);
    keyEvent.code = code;
    if (record) keyFileRecordKey(&keyEvent);
    return code;
  }
}

int keyProcSource(int wait) {
  const uint8_t* start = nullptr;
  const uint8_t* end = nullptr;
  if (!keyUp.procKeystrokes(&start, &end) || !start || end < start) {
    // The procedure has no more keystrokes, so the ordinary source takes over for this read and
    // the following ones.
    keySource = keySourceEvents;
    keyPlayDelay = 0;
    return keySourceEvents(wait);
  }
  MacroNode* e = entryFromText(start, static_cast<size_t>(end - start));
  if (!e) return 0;
  e->flags = MAC_LITERAL;
  keyPlayPush(e);
  // The entry is on the list but no key has been read yet; KEY_WAKE sends keyNext back to choose a
  // source again.
  return KEY_WAKE;
}

int keyCtrlMap(int code) {
  // Code 1 becomes 737 when bit 1 of the mask is set. The shift is defined because the range test
  // before it limits code to 0 through 31.
  if (code >= 0 && code < 32 && (keyCtrlMask >> code & 1) && keyPrefix != KEY_PREFIX_RAW) return code + 736;
  return code;
}

int keyFold(int code) {
  if (code < 0 || code > 255) return code;
  if (chrLowerMap) return chrLowerMap[code];
  return code >= 'A' && code <= 'Z' ? code + 32 : code;
}

// ---------------------------------------------------------------------------
// Playback

MacroNode* keyStuff(const char* text, int len) {
  if (!text || len < 1 || len > KEY_TYPEAHEAD_ROOM) return nullptr;
  MacroNode* n = &typeahead.node;
  n->text = typeahead.text;
  // An entry still playing keeps its place in the list and just gets new text. Pushing it again
  // while it is on top would link it to itself.
  if (!(n->flags & MAC_PLAYING)) keyPlayPush(n);
  memcpy(typeahead.text, text, static_cast<size_t>(len));
  // len counts the closing zero, as keyStuffText passes it; the last byte is overwritten whatever
  // it was, so "ab" with len 2 plays just "a".
  typeahead.text[len - 1] = 0;
  n->pos = 0;
  n->repeat = 0;
  n->flags = MAC_PLAYING | MAC_LITERAL;
  return n;
}

MacroNode* keyStuffText(const char* text) { return keyStuff(text, static_cast<int>(strlen(text)) + 1); }

int keyStuffMsg(int number) {
  const char* text = msgGetText(number, nullptr);
  return text && *text && keyStuffText(text) ? 1 : 0;
}

void keyPlayPush(MacroNode* node) {
  node->play = keyPlayList;
  node->flags |= MAC_PLAYING;
  keyPlayList = node;
}

int keyPlayPop() {
  MacroNode* e = keyPlayList;
  if (!e) return 0;
  if (e->flags & MAC_SCREEN_OFF) screenOffEnd();
  keySkipState = 0;
  // MAC_PAGE alone survives; the playing mark goes, so the node can be pushed again. The node is
  // not freed here, as it belongs to whoever pushed it.
  e->flags &= MAC_PAGE;
  keyPlayList = e->play;
  e->play = nullptr;
  // While a procedure supplies keystrokes the delay is kept, so it carries over from one of its
  // entries to the next.
  if (!keyPlayList && keySource == keySourceEvents) keyPlayDelay = 0;
  return keyPlayList != nullptr;
}

void keyPlayClear() {
  while (keyPlayPop()) {}
}

int keyPlayNext() {
  if (!keyPlayList) return 0;
  int k = macKeyNext(keyPlayList);
  candidate = k;
  return k;
}

int macPlaying() { return keyPlayList && keyPlayList->text[keyPlayList->pos] != 0; }

int keyPlayText(const uint8_t* text) {
  MacroNode* e = entryFromText(text, macTextLen(text));
  if (!e) return 0;
  e->flags = MAC_LITERAL;
  keyPlayPush(e);
  return 1;
}

MacroNode* keyPlayUnwind() {
  if (!procEntry) return nullptr;
  keyPlayDelay = 0;
  keySkipState = 0;
  while ((procEntry->flags & MAC_PLAYING) && keyPlayList) keyPlayPop();
  return procEntry;
}

int keyPasteText(const char* text) {
  if (!text || !*text) return 0;
  char* copy = memStrDup(text);
  if (!copy) return 0;
  // A new paste replaces what is left of an earlier one. Output stays suppressed until keyClipNext
  // reaches the end of the text.
  memFree(&paste.text);
  paste.text = copy;
  paste.cursor = copy;
  paste.active = 1;
  keyUp.outputSuppress(1);
  return 1;
}

int keyPasteActive() { return paste.active != 0; }

int keyPasteClipboard() {
  char* text = gioClipGetText();
  int r = keyPasteText(text);
  memFree(&text);
  return r;
}

int keyHelp() { return keyUp.help(); }

void keySetSecret(int on) { keySecretInput = on != 0; }

// The event query of the evaluator: the saved triggering event or a fresh
// snapshot of the pointer. Button flags: 1 first, 4 second, 2 third.
int keyEventInfo(int item, int set, int value) {
  // The saved event is meant when set is 0 and value is 1; other combinations look at the pointer
  // as it is now. Item 0 needs the snapshot in both cases.
  int saved = set == 0 && value == 1;
  GioEvent fresh{};
  if (!saved || item == 0) gioPointerEvent(&fresh);
  const GioEvent& ev = saved ? keyTriggerEvent : fresh;
  int c = keyTriggerEvent.code;
  auto in = [c](std::initializer_list<int> codes) {
    for (int k : codes)
      if (k == c) return 1;
    return 0;
  };
  static int mouseWords[2];
  switch (item) {
    case 0: {
      // Each button adds one of two bits, for down or up. With just the first button down the sum
      // is 1 + 8 + 32 = 41, and a saved double click adds 64 to give 105.
      int r = (fresh.flags & 1 ? 1 : 2) | (fresh.flags & 4 ? 4 : 8) | (fresh.flags & 2 ? 16 : 32);
      if (saved && c >= 0xF208 && c <= 0xF20F) r += 0x40;
      return r;
    }
    case 1: return saved ? in({0xF204, 0xF20C}) : !(fresh.flags & 1);
    case 2: return saved ? in({0xF200, 0xF210, 0xF208}) : (fresh.flags & 1) != 0;
    case 3: return saved ? in({0xF206, 0xF20E}) : !(fresh.flags & 4);
    case 4: return saved ? in({0xF202, 0xF212, 0xF20A}) : (fresh.flags & 4) != 0;
    case 5: return saved ? in({0xF205, 0xF20D}) : !(fresh.flags & 2);
    case 6: return saved ? in({0xF201, 0xF211, 0xF209}) : (fresh.flags & 2) != 0;
    case 7: return ev.row;
    case 8: return ev.col;
    case 9:
    case 17: return ev.x;
    case 10: return ev.y;
    case 11: return saved ? ((c >= 0xF208 && c <= 0xF20A) || (c >= 0xF20C && c <= 0xF20E)) : 0;
    case 12:
      if (set) {
        mouseWords[0] = value;
        if (value) keyUp.mouseSetup();
      }
      return mouseWords[0];
    case 13: return mouseWords[1];
    case 14: {
      // Asked before the change below, so the caller gets the earlier answer and can restore it.
      int r = keyUp.mouseShow(3);
      if (set) keyUp.mouseShow(value != 0);
      return r;
    }
    case 15:
      if (set) scrMouse.rightkey = value;
      return scrMouse.rightkey;
    case 16: return keyUp.menuHandleOf(keyTriggerEvent.window);
    case 18: keyUp.evalPendingClear(); return 0;
    default: return 0;
  }
}

void keyReset() {
  // Playback is emptied first because procEntry may still be on the list when it is freed.
  keyPlayClear();
  memFree(&procEntry);
  memFree(&paste.text);
  paste.cursor = nullptr;
  paste.active = 0;
  // The recording has to be finished while its stream and buffer still exist; the lines below
  // release both and reset the state.
  if (keyFile.mode == 1) keyFileRecordEnd(1);
  if (keyFile.stream) fclose(static_cast<FILE*>(keyFile.stream));
  memFree(&keyFile.name);
  memFree(&keyFile.buf);
  keyFile = KeyFileState{};
  keyReplayAhead = GioEvent{};
  // A zeroed event is not empty here: this slot and the look-ahead are empty at KEY_NONE, while
  // the pushed-back slot is empty at 0.
  keyReplayAhead.code = KEY_NONE;
  pushed = GioEvent{};
  ahead = GioEvent{};
  ahead.code = KEY_NONE;
  keyEvent = GioEvent{};
  candidate = KEY_NONE;
  literal = 0;
  keyCurrent = KEY_NONE;
  keyLast = 0;
  keyOrigin = 0;
  keyRawDepth = 0;
  keyCtrlMask = 0xFFFFFFFFu;
  keyHelpOn = 1;
  keyHelpAvailable = 0;
  keyPlayDelay = 0;
  keyScreenOffCount = 0;
  keySkipState = keySkipTarget = 0;
  keyPrefix = 0;
  keySecretInput = 0;
  keySource = keySourceEvents;
  keyModuleSource = keySourceDefault;
  keyIdleHook = nullptr;
  typeahead.node = MacroNode{};
  keyScreenHooksInstall();
}

// Gives the screen layer its view of the key file through function pointers, so it can ask for the
// state and start a recording or replay without touching keyFile.
void keyScreenHooksInstall() {
  scrKeyFile.promptOpen = [] { return keyFile.inPrompt; };
  scrKeyFile.recording = [] { return static_cast<int>(keyFile.mode == 1); };
  scrKeyFile.replaying = [] { return static_cast<int>(keyFile.mode == 2); };
  scrKeyFile.recordToggle = keyFileRecordToggle;
  scrKeyFile.replayStart = keyFileReplayStart;
}
