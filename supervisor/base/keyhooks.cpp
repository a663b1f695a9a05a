// The fallbacks of the keyboard layer's upcalls: neutral answers that let
// keys flow with no timer, message row, help or procedure layer present.
// Fallbacks never block and never read keys themselves.
#include "supervisor/base/keyhooks.h"

#include "core/mem.h"
#include "core/timer.h"
#include "platform/scr.h"

int keyMsgLast;
namespace {
uint16_t indicatorErrorWord;
}
uint16_t* keyIndicatorError = &indicatorErrorWord;
uint16_t keyVoiceKey = 3670;

namespace {
int zero() { return 0; }
int one() { return 1; }
void nothing() {}
void napFallback(int ms) { nap(ms); }  // through the program's clock
void beepFallback(int) {}
void messageFallback(int num, const char*, int, int) { keyMsgLast = num; }
int askFallback(int) { return 1; }
void intNothing(int) {}
void suppressOutput(int on) { scrOutputOff = static_cast<int16_t>(on != 0); }
// The bottom three rows, saved around a prompt of the keystroke files; a
// prompt inside a prompt saves its own copy.
enum { KH_SAVE_DEPTH = 4 };
void* savedRows[KH_SAVE_DEPTH];
int savedDepth;
CellRect bottomRows() {
  return CellRect{static_cast<int16_t>(scrScreenRows - 2 > 0 ? scrScreenRows - 2 : 1), 1,
                  static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
}
void rowsSaveCells(int save) {
  CellRect r = bottomRows();
  if (save) {
    void* buf = savedDepth < KH_SAVE_DEPTH ? memAlloc(static_cast<size_t>(scrSaveSize(&r))) : nullptr;
    if (buf) scrSave(buf, &r);
    if (savedDepth < KH_SAVE_DEPTH) savedRows[savedDepth] = buf;
    ++savedDepth;
    return;
  }
  if (savedDepth <= 0) return;
  --savedDepth;
  if (savedDepth >= KH_SAVE_DEPTH) return;
  if (savedRows[savedDepth]) scrRestore(savedRows[savedDepth], &r);
  memFree(&savedRows[savedDepth]);
}
// Text on a row counted from the bottom (1 the last row), the row cleared
// first in the standard colour; null only clears it.
void rowTextCells(int fromBottom, const char* text) {
  int row = scrScreenRows - fromBottom + 1;
  if (row < 1) return;
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  if (text) scrPutString(text, scrColorRoles[ROLE_STANDARD], row, 1);
}
void putCharCell(int row, int col, int ch, int colour) { scrPutChar(ch, colour, row, col); }
void placeCursor(int row, int col) {
  scrCursorPos = static_cast<uint16_t>((row & 0xFF) << 8 | (col & 0xFF));
  scrCursorPlace(0);
}
int askLineFallback(int, char*, int) { return 0; }
int askEnterFallback(int msg, char* buf, int cap) { return keyUp.askLine(msg, buf, cap); }
int askLineAtFallback(int, int msg, char* buf, int cap) { return keyUp.askLine(msg, buf, cap); }
int keystrokesFallback(const uint8_t**, const uint8_t**) { return 0; }
int menuHandleFallback(void*) { return 0; }
int minusOne() { return -1; }
const char* prmTextFallback() { return nullptr; }
int prmFileNameFallback(const char*, char*, int) { return 0; }
char* editFallback(const char*, int, int, int, int, int) { return nullptr; }
int viewFallback(const char*, int, int) { return 0; }


constexpr KeyUpcalls keyUpFallbacks = {
    .timersExist = zero,
    .timerPoll = nothing,
    .nap = napFallback,
    .beep = beepFallback,
    .message = messageFallback,
    .ask = askFallback,
    .indicatorSet = intNothing,
    .outputSuppress = suppressOutput,
    .displayUpdatesOn = one,
    .rowsSave = rowsSaveCells,
    .rowText = rowTextCells,
    .putChar = putCharCell,
    .cursorPush = intNothing,
    .cursorPlace = placeCursor,
    .cursorPop = nothing,
    .askLine = askLineFallback,
    .askLineAt = askLineAtFallback,
    .askEnter = askEnterFallback,
    .help = zero,
    .breakSettingOn = one,
    .ctrlZSettingOn = zero,
    .translateOff = zero,
    .procRunning = zero,
    .breakRequested = zero,
    .breakRequest = nothing,
    .procRecording = zero,
    .recSuspended = zero,
    .procKeystrokes = keystrokesFallback,
    .voiceEntry = intNothing,
    .mouseSetup = nothing,
    .mouseShow = gioMouseShow,
    .menuHandleOf = menuHandleFallback,
    .evalPendingClear = nothing,
    .cmdNextByte = minusOne,
    .prmText = prmTextFallback,
    .prmFileName = prmFileNameFallback,
    .edit = editFallback,
    .viewFile = viewFallback,
};
}  // namespace

KeyUpcalls keyUp = keyUpFallbacks;

void keyUpcallsReset() { keyUp = keyUpFallbacks; }
