// Messages, errors and status texts on the message row, the prompt row, the
// description line with its indicator, and the beeps, for every layer. An
// error waits for one key; information is written and left. The seams to
// layers built elsewhere (settings, cursor stack, help, speech) are in uiUp.
#include "supervisor/keys/msgshow.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "core/upcall.h"
#include "platform/scr.h"
#include "platform/cells.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/base/printcalls.h"

// ---- a sentence that fits its row ------------------------------------------
// Formats as vsnprintf does, but keeps each text put in by %s apart, so that a
// result wider than the room is shortened inside those texts: the longest is
// cut in its middle ("abc...xyz") until the whole fits or every text is down
// to a few characters. The words of the format are never cut.
std::string msgFormatFit(int room, const char* format, va_list ap) {
  struct Piece {
    std::string text;
    bool value;
  };
  std::vector<Piece> pieces;
  const char* p = format ? format : "";
  std::string literal;
  while (*p) {
    if (*p != '%') {
      literal += *p++;
      continue;
    }
    if (p[1] == '%') {
      literal += '%';
      p += 2;
      continue;
    }
    // One conversion: flags, width, precision, length, then its letter.
    std::string directive = "%";
    const char* q = p + 1;
    int stars[2] = {0, 0}, nStars = 0;
    while (*q && std::strchr("-+ #0'", *q)) directive += *q++;
    if (*q == '*') {
      stars[nStars++] = va_arg(ap, int);
      directive += *q++;
    }
    while (*q >= '0' && *q <= '9') directive += *q++;
    if (*q == '.') {
      directive += *q++;
      if (*q == '*') {
        stars[nStars++] = va_arg(ap, int);
        directive += *q++;
      }
      while (*q >= '0' && *q <= '9') directive += *q++;
    }
    std::string length;
    while (*q && std::strchr("hlLqjzt", *q)) length += *q++;
    const char conv = *q;
    if (!conv) break;
    directive += length;
    directive += conv;
    ++q;
    char out[512];
    out[0] = 0;
    auto put = [&](auto value) {
      if (nStars == 2) snprintf(out, sizeof out, directive.c_str(), stars[0], stars[1], value);
      else if (nStars == 1) snprintf(out, sizeof out, directive.c_str(), stars[0], value);
      else snprintf(out, sizeof out, directive.c_str(), value);
    };
    const bool isLong = length == "l", isLongLong = length == "ll" || length == "q" || length == "j",
               isSize = length == "z" || length == "t";
    switch (conv) {
      case 'd': case 'i':
        if (isLong) put(va_arg(ap, long));
        else if (isLongLong) put(va_arg(ap, long long));
        else if (isSize) put(va_arg(ap, ptrdiff_t));
        else put(va_arg(ap, int));
        break;
      case 'u': case 'o': case 'x': case 'X':
        if (isLong) put(va_arg(ap, unsigned long));
        else if (isLongLong) put(va_arg(ap, unsigned long long));
        else if (isSize) put(va_arg(ap, size_t));
        else put(va_arg(ap, unsigned));
        break;
      case 'c': put(va_arg(ap, int)); break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (length == "L") put(va_arg(ap, long double));
        else put(va_arg(ap, double));
        break;
      case 'p': put(va_arg(ap, void*)); break;
      case 's': {
        const char* v = va_arg(ap, const char*);
        put(v ? v : "(null)");
        pieces.push_back({literal, false});
        literal.clear();
        pieces.push_back({out, true});
        p = q;
        continue;
      }
      default:  // an unknown letter stands for itself, as it is written
        snprintf(out, sizeof out, "%s", std::string(p, q).c_str());
        break;
    }
    literal += out;
    p = q;
  }
  pieces.push_back({literal, false});
  auto total = [&]() {
    size_t n = 0;
    for (const Piece& x : pieces) n += x.text.size();
    return n;
  };
  const size_t want = room > 0 ? static_cast<size_t>(room) : 0;
  constexpr size_t kShortest = 9;  // "abc...xyz": still says which value it was
  for (size_t n = total(); n > want; n = total()) {
    Piece* longest = nullptr;
    for (Piece& x : pieces)
      if (x.value && x.text.size() > kShortest && (!longest || x.text.size() > longest->text.size())) longest = &x;
    if (!longest) break;
    const size_t size = longest->text.size(), excess = n - want;
    const size_t keep = (size > excess + kShortest ? size - excess : kShortest) - 3;
    const size_t head = (keep + 1) / 2, tail = keep - head;
    longest->text = longest->text.substr(0, head) + "..." + longest->text.substr(longest->text.size() - tail);
  }
  std::string all;
  for (const Piece& x : pieces) all += x.text;
  return all;
}

// ---- seams and their fallbacks --------------------------------------------
namespace {
int uiSettings[UI_SETTINGS];
int uiSettingsReady;
void uiSettingsDefault() {
  uiSettingsReady = 1;
  memset(uiSettings, 0, sizeof uiSettings);
  for (int i : {UI_SET_SOUND, UI_SET_UPDATES, UI_SET_BREAK, UI_SET_MESSAGES, UI_SET_INSERT}) uiSettings[i] = 1;
}
int fbSetting(int i) {
  if (!uiSettingsReady) uiSettingsDefault();
  return i >= 0 && i < UI_SETTINGS ? uiSettings[i] : 0; }
void fbSettingSet(int i, int v) {
  if (!uiSettingsReady) uiSettingsDefault();
  if (i >= 0 && i < UI_SETTINGS) uiSettings[i] = v;
}

// The fallback cursor stack: position and shape, bounded.
enum : int { UI_CURSOR_DEPTH = 16 };
struct SavedCursor {
  uint16_t pos;
  int shape;
};
SavedCursor uiCursors[UI_CURSOR_DEPTH];
int uiCursorDepth;
void fbCursorPush(int shape) {
  if (uiCursorDepth < UI_CURSOR_DEPTH) uiCursors[uiCursorDepth] = SavedCursor{scrCursorPos, scrCurShape};
  ++uiCursorDepth;
  scrCursorShape(shape);
}
void fbCursorPop() {
  if (uiCursorDepth == 0) return;
  if (--uiCursorDepth < UI_CURSOR_DEPTH) {
    scrCursorPos = uiCursors[uiCursorDepth].pos;
    scrCursorShape(uiCursors[uiCursorDepth].shape);
  }
}
void fbNothing() {}
void fbHelpPush(unsigned) {}
void fbSpeak(const char*, int) {}
int fbZero() { return 0; }
int fbOne() { return 1; }
int fbNoReply(int) { return -1; }
void fbIntNothing(int) {}
int fbNoMenu(char*, int, int*) { return 0; }
void fbText(const char*) {}

const UiUpcalls uiFallbacks = {fbSetting, fbSettingSet, fbCursorPush, fbCursorPop, fbHelpPush, fbNothing, fbSpeak,
                               fbZero,    fbNothing,    fbZero,       fbOne,       fbZero,     fbNoReply, fbZero,
                               fbIntNothing, fbZero,    fbZero,       fbZero,      fbNoMenu,   fbZero,    fbText,
                               fbOne};
void noiseSoundScreen(int tone);
int msgRowShift;  // msgInfoBelow moves the message row down by one
}  // namespace

UiUpcalls uiUp = uiFallbacks;

void uiUpcallsReset() {
  uiUp = uiFallbacks;
  noiseSound = noiseSoundScreen;
  uiSettingsDefault();
  uiCursorDepth = 0;
}

int uiMessageRow() { return scrScreenRows - 3 + msgRowShift; }
int msgRowShiftSet(int shift) {
  int old = msgRowShift;
  msgRowShift = shift;
  return old;
}
int uiPromptRow() { return scrScreenRows - 2; }
int uiMenuRow() { return scrScreenRows - 1; }
int uiDescRow() { return scrScreenRows; }
int uiColour(int role) { return role >= 0 && role < ROLE_COUNT ? scrColorRoles[role] : 0; }

// ---- state ----------------------------------------------------------------
int16_t msgEnabled = 1;
int msgErrorCount;
char msgLastText[132];
char msgLastError[132];
int16_t msgDescNumber;
char msgDescOverride[132];
int msgDescOverrideOn;
int msgIndicator;

const int16_t noiseToneTable[3][3] = {{300, 150, -1}, {1200, 100, -1}, {750, 100, -1}};

namespace {
enum : int {
  MSG_PRESS_KEY = 32836,
  MSG_ASK_ABORT = 33844,
  MSG_INDICATOR = 33933,
  KEY_ESC = 763,
  KIND_INFO = 0,
  KIND_ERROR = 1,
  KIND_STATUS = 2,
};

char msgDescText[102];      // 2-byte help number, then the text
int msgDescLoaded;          // message number held in the description buffer
int msgDescClear;           // the row is already clear

// The information text last written on the message row (not one written a
// row lower), so the command menu can tell whether it still stands there.
char msgRowInfo[256];

void msgClearRow(int row) {
  scrPutStringEol("", uiColour(ROLE_STANDARD), row, 1);
  if (row == scrScreenRows - 3) msgRowInfo[0] = 0;
}

int msgFormatShow(int kind, const char* format, va_list ap, bool fit = true) {
  va_list again;
  va_copy(again, ap);
  char buf[256];
  vsnprintf(buf, sizeof buf, format ? format : "", ap);
  strncpy(msgLastText, buf, 131);
  msgLastText[131] = 0;
  if (kind == KIND_ERROR) std::memcpy(msgLastError, msgLastText, sizeof msgLastError);
  // What the row shows: a long typed value gives up its middle, the sentence
  // around it stays whole (blanks framing an error take two cells).
  const std::string shown = fit ? msgFormatFit(scrScreenCols - 3, format, again) : std::string(buf);
  va_end(again);
  return msgShow(shown.c_str(), kind);
}

// An error on a one-button row in the error colour; 0 when no row could be made.
int msgErrorRow(const char* text) {
  char caption[256];
  int n = 0;
  caption[n++] = ' ';
  for (const char* p = text; *p && n < 253; ++p) caption[n++] = *p == '"' ? '\'' : *p;
  caption[n++] = ' ';
  caption[n] = 0;
  char layout[300];
  snprintf(layout, sizeof layout, "[[space],\"%s\"/-1]", caption);
  BtnRow* row = mbtnBarNew(layout, nullptr, uiMessageRow(), uiColour(ROLE_ERROR), nullptr);
  if (!row) return 0;
  mbtnBarPush(row);
  noiseError();
  keyGetNoMouse();
  mbtnBarPop();
  mbtnBarFree(row);
  return 1;
}

// The modern look asks the text as a prompt without reply letters.
void msgAskModern(const char* text) {
  int defaultSource = keyModuleSource == keySourceDefault;
  int32_t key = keyCurrent;
  askReply(text, "");
  if (defaultSource) {
    keyCurrent = key;
    gioCaretHide();
  }
}
}  // namespace

int msgShow(const char* text, int kind) {
  if (!text) text = "";
  if (uiUp.previewActive()) {
    if (kind != KIND_ERROR) return 0;
    uiUp.previewEnd();
  }
  if (!msgEnabled) return 0;
  if (kind == KIND_INFO) {
    if (msgRowShift == 0) snprintf(msgRowInfo, sizeof msgRowInfo, "%s", text);
    return scrPutStringEol(text, uiColour(ROLE_STANDARD), uiMessageRow(), 1);
  }
  if (!uiUp.setting(UI_SET_MESSAGES)) return 0;
  int16_t outputSaved = scrOutputOff;
  if (!uiUp.setting(UI_SET_UPDATES)) scrOutputOff = 0;
  int row = uiMessageRow();
  msgClearRow(row);
  uiUp.helpPush(msgBox.help);
  if (kind == KIND_ERROR && uiUp.sharedOverlay()) {
    uiUp.speak(text, 2);
    if (gioModernLook) msgAskModern(text);
    else if (!msgErrorRow(text)) kind = KIND_STATUS;  // no button row: shown plainly below
  } else {
    kind = KIND_STATUS;
  }
  if (kind == KIND_STATUS) {
    if (gioModernLook) {
      msgAskModern(text);
    } else {
      char buf[260];
      snprintf(buf, sizeof buf, " %s ", text);
      scrPutString(buf, uiColour(ROLE_STANDARD), row, 1);
      noiseError();
      keyGet();
    }
  }
  msgClearRow(uiMessageRow());
  uiUp.helpPop();
  scrOutputOff = outputSaved;
  return 0;
}

static int msgErrorWhole(const char* format, ...);

// A message's own text is all sentence: nothing of it is cut to fit.
int msgError(int number) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s", msgGetText(number, nullptr));
  return msgErrorWhole("%s", buf);
}

// A command that shows an error leaves a result code: the message's linked
// number, or, when it links none, the number of the message shown (the text
// looked up last). Procedures read it and run their error procedure on it.
static void msgNoteResult() {
  if (!msgBox.link) msgBox.link = msgBox.number;
}

int msgErrorf(const char* format, ...) {
  ++msgErrorCount;
  msgNoteResult();
  va_list ap;
  va_start(ap, format);
  int r = msgFormatShow(KIND_ERROR, format, ap);
  va_end(ap);
  return r;
}

static int msgErrorWhole(const char* format, ...) {
  ++msgErrorCount;
  msgNoteResult();
  va_list ap;
  va_start(ap, format);
  int r = msgFormatShow(KIND_ERROR, format, ap, false);
  va_end(ap);
  return r;
}

// An error shown without losing the key the caller is working on.
static int msgErrorKeepingKey(const char* format, va_list ap) {
  int32_t key = keyCurrent;
  GioEvent ev = keyEvent;
  int r = msgFormatShow(KIND_ERROR, format, ap);
  keyCurrent = key;
  keyEvent = ev;
  return r;
}

int msgErrorfKeepKey(const char* format, ...) {
  msgNoteResult();
  va_list ap;
  va_start(ap, format);
  int r = msgErrorKeepingKey(format, ap);
  va_end(ap);
  return r;
}

int msgWarnf(const char* format, ...) {
  if (!uiUp.setting(UI_SET_SOUND)) return 0;
  va_list ap;
  va_start(ap, format);
  int r = msgErrorKeepingKey(format, ap);
  va_end(ap);
  return r;
}

int msgInfo(int number, ...) {
  char format[256];
  snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  va_list ap;
  va_start(ap, number);
  int r = msgFormatShow(KIND_INFO, format, ap);
  va_end(ap);
  return r;
}

int msgInfof(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = msgFormatShow(KIND_INFO, format, ap);
  va_end(ap);
  return r;
}

int msgInfoBelow(int number, ...) {
  char format[256];
  snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  va_list ap;
  va_start(ap, number);
  msgRowShift = 1;
  int r = msgFormatShow(KIND_INFO, format, ap);
  msgRowShift = 0;
  va_end(ap);
  return r;
}

int msgInfofBelow(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  msgRowShift = 1;
  int r = msgFormatShow(KIND_INFO, format, ap);
  msgRowShift = 0;
  va_end(ap);
  return r;
}

int msgStatus(const char* text) { return msgShow(text, KIND_STATUS); }

int msgInfoStands() {
  const int len = static_cast<int>(std::strlen(msgRowInfo));
  if (len == 0) return 0;
  char shown[sizeof msgRowInfo];
  const int n = gioCellsRead(0, uiMessageRow() - 1, shown, len);
  return n > 0 && std::memcmp(shown, msgRowInfo, static_cast<size_t>(n)) == 0;
}

int msgStatusNum(int number) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s", msgGetText(number, nullptr));
  return msgShow(buf, KIND_STATUS);
}

void msgPromptLine(const char* text) {
  if (uiUp.promptQuiet()) return;
  scrPutStringEol(text ? text : "", uiColour(ROLE_BACKGROUND), uiPromptRow(), 1);
}

int msgShowWait(const char* text) {
  std::string line = text ? text : "";
  line += ' ';
  line += msgGetText(MSG_PRESS_KEY, nullptr);
  return askReply(line.c_str(), nullptr);
}

int msgShowWaitNum(int number) {
  char text[256];
  snprintf(text, sizeof text, "%s", msgGetText(number, nullptr));
  return msgShowWait(text);
}

int msgEvalError() { return msgError(MSG_SHARED | (uiUp.evalError() + 2000)); }

// The stop question of a running job: asked when Escape or Ctrl-Z is pending;
// the second reply stops the job (prStopFlag), any other answer puts the job's
// busy message back on the message row.
int msgAskAbort() {
  if (!prAbortFlag && !prStopFlag) {
    int k = keyPeek();
    if (k == KEY_ESC || k == KEY_BREAK_CHAR) {
      keyGet();
      if (askMsgParen(MSG_ASK_ABORT) == 2) prStopFlag = 1;
      else msgInfo(static_cast<int>(prBusyMessage));
    }
  }
  if (prAbortFlag || prStopFlag) {
    msgClearRow(uiMessageRow());
    return 1;
  }
  return 0;
}

uint16_t* msgAbortError;

int msgAbortPoll() {
  if (!msgAbortError) return msgAskAbort();
  if (*msgAbortError != 42 && msgAskAbort() == 1) *msgAbortError = 42;
  return *msgAbortError == 42;
}

int msgAbortCheck() {
  if (uiUp.evalError() != 42 && msgAskAbort() == 1) uiUp.evalErrorSet(42);
  return uiUp.evalError() == 42;
}

void msgIndicatorSet(int number) {
  msgIndicator = number == 0xFFFF ? MSG_INDICATOR + uiUp.recordState() : number;
  msgDescLineDraw();
}

void msgDescLineDraw() {
  char text[132] = "";
  int help = 0;
  if (msgDescOverrideOn) snprintf(text, sizeof text, "%s", msgDescOverride);
  if (uiUp.menuDescription(text, sizeof text, &help)) {
    // the menu line supplied the highlighted item's text
  } else if (uiUp.menuMode() && msgDescNumber) {
    if (msgDescLoaded != msgDescNumber) {
      snprintf(msgDescText + 2, sizeof msgDescText - 2, "%s", msgGetText(msgDescNumber, nullptr));
      msgDescLoaded = msgDescNumber;
    }
    snprintf(text, sizeof text, "%s", msgDescText + 2);
  }
  int row = uiDescRow();
  if (uiUp.descLineOn()) {
    if (uiUp.statusBarOpen()) {
      if (!msgDescClear) scrPutStringEol("", uiColour(ROLE_INV_STANDARD), row, 1);
      msgDescClear = 1;
      uiUp.statusBarText(text);
    } else {
      scrPutStringEol(text, uiColour(ROLE_INV_STANDARD), row, 1);
      msgDescClear = 0;
    }
    if (msgDescOverrideOn && strcmp(text, msgDescOverride) != 0 && !scrOutputOff)
      snprintf(msgDescOverride, sizeof msgDescOverride, "%s", text);
  } else {
    msgDescLineClear();
  }
  if (msgIndicator) {
    const char* ind = msgGetText(msgIndicator, nullptr);
    int len = static_cast<int>(strlen(ind));
    if (len > scrScreenCols) len = scrScreenCols;
    scrPutString(ind + strlen(ind) - len, uiColour(ROLE_STANDARD), row, scrScreenCols - len + 1);
    msgDescClear = 0;
  }
}

void msgDescLineClear() {
  if (msgDescClear) return;
  scrPutStringEol("", uiColour(ROLE_INV_STANDARD), uiDescRow(), 1);
  msgDescClear = 1;
}

namespace {
void noiseSoundScreen(int tone) { scrSound(noiseToneTable[tone], noiseToneTable[tone][1]); }
}  // namespace

void (*noiseSound)(int tone) = noiseSoundScreen;

void noiseBeep(int tone) {
  if (tone < 0 || tone > 2) return;
  if (uiUp.setting(UI_SET_SOUND)) noiseSound(tone);
  if (tone == 0) keyFlush();
}
void noiseError() { noiseBeep(0); }
void noiseNotify() { noiseBeep(1); }

// ---- installation ---------------------------------------------------------
namespace {
void msgShowErrorText(const char* text) { msgErrorf("%s", text ? text : ""); }
void msgShowState(int linked, unsigned help) {
  msgBox.link = static_cast<uint16_t>(linked);
  msgBox.help = static_cast<uint16_t>(help);
}
void msgShowKeyMessage(int num, const char* text, int n1, int n2) {
  char format[256];
  snprintf(format, sizeof format, "%s", msgGetText(num, nullptr));
  if (text) msgErrorf(format, text);
  else msgErrorf(format, n1, n2);
}
}  // namespace

void msgShowInstall() {
  coreUp.errorText = msgShowErrorText;
  coreUp.msgState = msgShowState;
  msgReportHook = msgShowErrorText;
  keyUp.message = msgShowKeyMessage;
  keyUp.beep = noiseBeep;
  keyUp.ask = askMsg;
  keyUp.indicatorSet = msgIndicatorSet;
}

void msgShowReset() {
  msgEnabled = 1;
  msgErrorCount = 0;
  prAbortFlag = prStopFlag = 0;
  msgLastText[0] = 0;
  msgLastError[0] = 0;
  msgDescNumber = 0;
  msgDescOverride[0] = 0;
  msgDescOverrideOn = 0;
  msgIndicator = 0;
  msgDescLoaded = 0;
  msgDescClear = 0;
  msgRowShift = 0;
  msgRowInfo[0] = 0;
}
