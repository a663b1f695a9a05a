// System, input and module functions of the plain opcodes. The functions that
// the active module computes are called through the evaluator's module hooks;
// a slot that still holds its fallback means the module does not offer the
// function, and the call's own argument cells become error 4.
#include "lang/system/fn_system.h"

#include <cstring>
#include <iterator>
#include <string>

#include "core/file.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"

const char* const fnPresetNames[4] = {"$$preset1", "$$preset2", "$$preset3", "$$preset4"};

namespace {
int modNoSheetPos() { return 0; }
int modNoCursor() { return 0; }
int modNoViewKey(int) { return 0; }
int modNoRecInfo(int, long*) { return 0; }
}  // namespace

const FnModUpcalls fnModUpDefaults = {modNoSheetPos, modNoSheetPos, modNoCursor, modNoCursor, modNoViewKey,
                                      modNoRecInfo};

FnModUpcalls fnModUp = fnModUpDefaults;
void fnModUpcallsReset() { fnModUp = fnModUpDefaults; }

uint8_t calcEventPending;
void calcEventPendingClear() { calcEventPending = 0; }

namespace {

enum : int { SYS_ERR_PLATFORM = 35, SYS_ERR_NO_VIEW = 45 };

// 73-76: the value of a predefined global variable, named by a message.
void fnPreset(FnCall& c) {
  int i = c.code - 73;
  const char* name = calcFnHooks.message(FN_MSG_PRESET + i);
  if (!name || !*name) name = fnPresetNames[i];
  calcPush();
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  calcRefSlot.kind = VK_GLOBAL;
  for (int k = 0; k < VAR_NAME_MAX && name[k]; ++k)
    calcRefSlot.name[k] = static_cast<char>(langLower(static_cast<unsigned char>(name[k])));
  varClassifyName(1);
  VarRef ref = calcRefSlot;
  varPush(&ref);
}

// 138, 139: functions this platform does not have.
void fnUnavailable(FnCall&) { calcPushError(SYS_ERR_PLATFORM); }

// 140: the command number of the last command's message.
void fnLastCommand(FnCall&) { calcPushNumber(superCmdMsgLink); }

// 156 (prompt): a line typed by the user after the prompt; the typed text
// also after Escape. A number as prompt shows an empty prompt.
void fnInput(FnCall&) {
  if (!calcArgStr()) return;
  std::string prompt(calcText1, strnlen(calcText1, calcTextLen1 ? calcTextLen1 : 1));
  edSharedText[0] = 0;
  edLineEnter(prompt.c_str(), "", ED_TEXT_MAX);
  scrClearRow(uiMessageRow());
  edSharedText[sizeof edSharedText - 1] = 0;
  calcCellRelease();
  if (!calcSetString(edSharedText)) calcSetError(CE_MEMORY);
  if (cmdMenuActive) menuRedrawRequest = 1;
}

// 157 (name): 1 when a regular file of that name exists.
void fnFileExists(FnCall&) {
  if (!calcArgStr()) return;
  std::string name(calcText1, strnlen(calcText1, calcTextLen1 ? calcTextLen1 : 1));
  int found = !name.empty() && name.size() < FILE_PATH_MAX && fileExistsExt(name.c_str(), nullptr);
  calcCellRelease();
  calcSetNumber(found ? 1.0 : 0.0);
}

// A mouse key moves the active module's cursor to the pointer, with the key
// made the current key meanwhile.
void sysMouseCursor(int k) {
  if ((k & 0xFFE0) != 0xF200 && (k & 0xFFF0) != 0xF220) return;
  int32_t saved = keyCurrent;
  keyCurrent = k;
  switch (langUp.activeModule()) {
    case 1: fnModUp.sheetCursorKey(); break;
    case 2: fnModUp.docCursorKey(); break;
    case 3: fnModUp.viewScrollKey(k); break;
    default: break;
  }
  keyCurrent = saved;
}

// 158: the next key without taking it (0 when none waits); 159: the next key,
// waited for and taken. A mouse press reads as 0xF100.
void fnKey(FnCall& c) {
  int k;
  if (c.code == 158) {
    k = keyPeek();
    if (k == KEY_NONE) k = 0;
  } else {
    k = keyModuleSource();
    keyTriggerEvent = keyEvent;
    calcEventPending = 1;
  }
  sysMouseCursor(k);
  if ((k & 0xFFE0) == 0xF200) k = 0xF100;
  calcPushInt(static_cast<uint32_t>(k & 0xFFFF));
}

// 165 (range, row offset, column offset): the worksheet's routine reads its
// optional marker byte itself, so it gets the code from the marker on.
void fnRangeCell(FnCall& c) {
  if (calcHooks.fn8 == calcHooksDefaults.fn8) return fnCallError(c.count, CE_NOFUNC);
  const uint8_t* from = c.cur - c.marked;
  CalcCursor cur{from, c.end};
  calcHooks.fn8(c.code, &cur);
  if (cur.cur < from || cur.cur > c.end) {
    c.bad = 1;
    return;
  }
  c.cur = cur.cur;
}

// 170, 171: the worksheet's current column and row.
void fnSheetPos(FnCall& c) {
  int v = c.code == 170 ? fnModUp.sheetCol() : fnModUp.sheetRow();
  calcPushNumber(static_cast<int16_t>(v));
}

// 172, 173 (key, range [, offset]): lookups of the worksheet, handed the two
// bytes after the opcode (the modifier and the count).
void fnLookup(FnCall& c) {
  if (calcHooks.fn9 == calcHooksDefaults.fn9) return fnCallError(c.count, CE_NOFUNC);
  CalcCursor two{c.cur - 2, c.cur};
  calcHooks.fn9(c.code, &two);
}

// 174-178: record information k of the current database view.
void fnRecInfo(FnCall& c) {
  long value = 0;
  if (langUp.activeModule() != 3) return calcPushError(CE_NOFUNC);
  if (!fnModUp.dbRecInfo(c.code - 174, &value)) return calcPushError(SYS_ERR_NO_VIEW);
  calcPushNumber(static_cast<double>(value));
}

// 201 (slot 6), 221 and 225 (slot 5): the module's routine leaves the result.
void fnModuleHook(FnCall& c) {
  int (*slot)(int, CalcCursor*) = c.code == 201 ? calcHooks.fn6 : calcHooks.fn5;
  int (*fallback)(int, CalcCursor*) = c.code == 201 ? calcHooksDefaults.fn6 : calcHooksDefaults.fn5;
  if (slot == fallback) return fnCallError(c.count, CE_NOFUNC);
  CalcCursor cur{c.cur, c.end};
  slot(c.code, &cur);
}

// 207: the integer the module's slot 3 returns.
void fnModuleValue(FnCall& c) {
  if (calcHooks.libValue == calcHooksDefaults.libValue) return fnCallError(0, CE_NOFUNC);
  calcPushNumber(static_cast<double>(calcHooks.libValue(c.cur)));
}

}  // namespace

void fnRegisterSystem() {
  static const FnEntry rows[] = {
      {73, 0, 0, fnPreset},                                // first predefined variable
      {74, 0, 0, fnPreset},                                // second
      {75, 0, 0, fnPreset},                                // third
      {76, 0, 0, fnPreset},                                // fourth
      {138, 0, 0, fnUnavailable},                          // not on this platform
      {139, 0, 0, fnUnavailable},                          // not on this platform
      {140, 0, 0, fnLastCommand},                          // last command's number
      {156, 0, 1, fnInput},                                // input line after a prompt
      {157, 0, 1, fnFileExists},                           // a regular file exists
      {158, 0, 0, fnKey},                                  // next key, left waiting
      {159, 0, 0, fnKey},                                  // next key, taken
      {165, FN_MARK, 3, fnRangeCell},                      // worksheet: cell of a range
      {170, 0, 0, fnSheetPos},                             // worksheet: current column
      {171, 0, 0, fnSheetPos},                             // worksheet: current row
      {172, FN_AT | FN_COUNT, FN_ARGS_COUNT, fnLookup},    // worksheet: lookup along a row
      {173, FN_AT | FN_COUNT, FN_ARGS_COUNT, fnLookup},    // worksheet: lookup down a column
      {174, 0, 0, fnRecInfo},                              // database record information 0
      {175, 0, 0, fnRecInfo},                              // 1
      {176, 0, 0, fnRecInfo},                              // 2
      {177, 0, 0, fnRecInfo},                              // 3
      {178, 0, 0, fnRecInfo},                              // 4
      {201, 0, 1, fnModuleHook},                           // worksheet: text of a range's row
      {207, 0, 0, fnModuleValue},                          // worksheet: recalculation needed
      {221, 0, 1, fnModuleHook},                           // worksheet: current cell information
      {225, 0, 2, fnModuleHook},                           // worksheet: cell information of a range
  };
  fnRegister(rows, std::size(rows));
  fnRegisterOwnCode(fnRangeCell);
}
