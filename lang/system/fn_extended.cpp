// The extended functions the evaluator computes itself: screen and run-time
// values, colour roles, text helpers, key codes, variable sizes, module hooks,
// system variables, calls by procedure name and program shortcuts. Texts are
// taken whole from their cells (never through a fixed buffer that could cut
// them), and a call only ever replaces its own argument cells.
#include "lang/system/fn_extended.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/file.h"
#include "core/find.h"
#include "core/str.h"
#include "core/sys.h"
#include "host/host.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_system.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"

uint32_t calcCbReceived[CALC_CB_WORDS];
uint32_t calcCbResult[CALC_CB_WORDS];
uint16_t pfSlotEof[PF_FILE_SLOTS + 1];
uint16_t pfReadCount;
uint16_t pfResultCode;
char* pfErrorText;
int16_t calcObjError;

namespace {

enum : int { EXT_ERR_SLOT = 60, EXT_TEXT_MAX = 65534, EXT_FILES_MAX = 1000 };

// The text of a text cell, whole (its cell length counts the terminator).
std::string extText(const CalcValue* c) {
  if (!calcIsText(c)) return {};
  return std::string(c->v.str.ptr, strnlen(c->v.str.ptr, c->v.str.len ? c->v.str.len : 1));
}

// The top cell becomes the text t, or error 28 when it cannot be held.
void extResultText(const std::string& t) {
  calcCellRelease();
  if (t.size() > EXT_TEXT_MAX) return calcSetError(CE_MEMORY);
  calcStrLen = static_cast<uint16_t>(t.size() + 1);
  calcSetString(t.c_str());
}

void extResultNumber(double x) {
  calcCellRelease();
  calcSetNumber(x);
}

// ---- screen and run-time values ----------------------------------------------

// 0: a blank.
void extBlank(FnCall&) { calcPushType(CV_BLANK); }

// 1, 2: screen rows and columns; 3: the display is open.
void extScreen(FnCall& c) {
  switch (c.code - 256) {
    case 1: calcPushNumber(ScreenLayout[LAY_ROWS]); break;
    case 2: calcPushNumber(ScreenLayout[LAY_COLUMNS]); break;
    default: calcPushNumber(gioDisplayOpenFlag ? 1 : 0); break;
  }
}

// 4, 5: row of the last text the screen commands wrote, and the column after it.
void extOutPos(FnCall& c) {
  if (c.code == 256 + 4) calcPushNumber(sysVarNumber(69));
  else calcPushNumber(static_cast<uint16_t>(SysSettings[SET_EVAL_SWITCH]));
}

// 61: free memory in bytes.
void extFreeMemory(FnCall&) { calcPushNumber(static_cast<double>(sysFreeMemory())); }

// 63, 64: the system commands' last read count and result code.
void extPfValue(FnCall& c) { calcPushNumber(c.code == 256 + 63 ? pfReadCount : pfResultCode); }

// 119, 120: the source of the last key (1 keyboard ... 4 pointer).
void extKeyOrigin(FnCall&) { calcPushNumber(keyOrigin); }

// 225: the last automation member error; 226: the system commands' last error text.
void extObjError(FnCall&) { calcPushNumber(calcObjError); }
void extCmdError(FnCall&) { calcPushString(pfErrorText ? pfErrorText : ""); }

// ---- colour roles ------------------------------------------------------------

// Odd codes give the role's foreground (low four bits), even ones its background.
struct ExtColour {
  uint8_t code, role;
};
constexpr ExtColour extColours[] = {
    {33, ROLE_PLEASING},     {34, ROLE_PLEASING},    {35, ROLE_INV_PLEASING}, {36, ROLE_INV_PLEASING},
    {37, ROLE_ERROR},        {38, ROLE_ERROR},       {39, ROLE_STANDARD},     {40, ROLE_STANDARD},
    {41, ROLE_INV_STANDARD}, {42, ROLE_INV_STANDARD}, {43, ROLE_BACKGROUND},  {44, ROLE_BACKGROUND},
    {71, ROLE_EDITING},      {72, ROLE_EDITING},     {82, ROLE_DIM_PLEASING}, {83, ROLE_DIM_PLEASING},
    {84, ROLE_HI_PLEASING},  {85, ROLE_HI_PLEASING},
};

void extColour(FnCall& c) {
  int code = c.code - 256, attr = 0;
  for (const ExtColour& e : extColours)
    if (e.code == code) attr = scrColorRoles[e.role];
  calcPushNumber((code & 1) ? (attr & 0x0F) : ((attr >> 4) & 0x0F));
}

// ---- texts ---------------------------------------------------------------------

// 6 (pattern, kind): the names of the files that match, each followed by one
// blank, at most 1000 bytes; kind 0 leaves their extensions off.
void extFiles(FnCall&) {
  int kind;
  if (!fnArgsTextInt(&kind)) return;
  std::string pattern = extText(calcTop);
  std::string out;
  FileRec rec;
  if (!pattern.empty() && pattern.size() < FILE_PATH_MAX && fileBuildName(pattern.c_str(), 0, "+", &rec)) {
    int found = fileFind(&rec, 1, 0);
    int started = found;
    char name[FILE_PATH_MAX];
    while (found && out.size() + 262 <= EXT_FILES_MAX) {
      out += kind ? fileGetName(name, &rec) : fileGetStem(name, &rec);
      out += ' ';
      found = fileFind(&rec, 0, 0);
    }
    if (started) mdlast();
  }
  extResultText(out);
}

// 7 (text, n): word n of the text (words are runs without blanks); the empty
// text for n of 0 or below or beyond the last word.
void extWord(FnCall&) {
  int n;
  if (!fnArgsTextInt(&n)) return;
  std::string t = extText(calcTop);
  std::string word;
  size_t i = 0;
  for (int k = 1; n > 0; ++k) {
    while (i < t.size() && t[i] == ' ') ++i;
    if (i == t.size()) break;
    size_t start = i;
    while (i < t.size() && t[i] != ' ') ++i;
    if (k == n) {
      word = t.substr(start, i - start);
      break;
    }
  }
  extResultText(word);
}

// 8 (n): the active module's text for n; error 4 when the module has none.
void extModuleText(FnCall&) {
  if (!calcArgInt()) return;
  calcTextBuf[0] = 0;
  if (!moduleHooks.evalText(calcTextBuf, calcArgInts[1])) return calcSetError(CE_NOFUNC);
  calcTextBuf[sizeof calcTextBuf - 1] = 0;
  extResultText(calcTextBuf);
}

// 9 (text): 1 when the text reads as a date (with month names or numeric).
void extIsDate(FnCall&) {
  if (!calcIsText(calcTop)) return calcSetError(CE_DOMAIN);
  std::string t = extText(calcTop);
  if (t.size() >= CALC_DATE_TEXT_MAX) return extResultNumber(0.0);  // no date is that long
  char buf[CALC_DATE_TEXT_MAX];
  std::memcpy(buf, t.c_str(), t.size() + 1);
  int ok = calcParseDateNamed(buf);
  if (!ok) {
    std::memcpy(buf, t.c_str(), t.size() + 1);
    ok = calcParseDate(buf);
  }
  extResultNumber(ok ? 1.0 : 0.0);
}

// 10 (name): 1 when a global variable of that name exists.
void extIsGlobal(FnCall&) {
  if (!calcIsText(calcTop)) return calcSetError(CE_DOMAIN);
  std::string name = extText(calcTop);
  for (char& ch : name) ch = static_cast<char>(langLower(static_cast<unsigned char>(ch)));
  extResultNumber(name.size() <= VAR_NAME_MAX && varFindGlobalTab(name.c_str()) ? 1.0 : 0.0);
}

// 11 (key name): its key code.
void extKeyCode(FnCall&) {
  if (!calcIsText(calcTop)) return calcSetError(CE_DOMAIN);
  std::string name = extText(calcTop);
  int code = name.size() <= KEY_NAME_MAX ? langUp.keyNameToCode(name.c_str()) : 0;
  extResultNumber(static_cast<uint16_t>(code));
}

// 52 (key code): the character word of a key: characters as they are,
// extended keys as their scan code times 256, the named control keys as their
// control character; anything else 0.
void extKeyChar(FnCall&) {
  if (!calcArgNum()) return;
  // A code past 16 bits is no key (0), never the key of its low bits.
  double t = std::trunc(calcArgs[1]);
  uint32_t k = t >= 0 && t <= 65535 ? static_cast<uint32_t>(t) : 0x10000u;
  uint32_t w = 0;
  if (k < 256) w = k;
  else if (k < 512) w = (k - 256) * 256;
  else if (k >= 736 && k <= 767) w = k - 736;
  calcSetNumber(static_cast<uint16_t>(w));
}

// 53 (n): the path of program folder n (0-9).
void extFolder(FnCall&) {
  if (!calcArgInt()) return;
  int n = calcArgInts[1];
  if (n < 0 || n > 9) return calcSetError(CE_DOMAIN);
  std::string path(fileFolderTable[n], strnlen(fileFolderTable[n], FILE_DIR_MAX));
  extResultText(path);
}

// 57 (x): the integer part of x in upper-case hexadecimal (a negative number
// shows its two's complement in 32 bits).
void extHex(FnCall&) {
  if (!calcArgNum()) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(calcTruncToInt(calcArgs[1])));
  extResultText(buf);
}

// 65 (n): the text of project-language error n.
void extErrText(FnCall&) {
  if (!calcArgInt()) return;
  char buf[256];
  usrErrText(calcArgInts[1], buf, sizeof buf);
  buf[sizeof buf - 1] = 0;
  extResultText(buf);
}

// 68 (n): character n (0-63) of the line-graphics table as a text; any other n
// gives a blank.
void extLineChar(FnCall&) {
  if (!calcArgInt()) return;
  int n = calcArgInts[1];
  char t[2] = {' ', 0};
  if (n >= 0 && n < 64 && scrGraphChars) t[0] = static_cast<char>(scrGraphChars[n]);
  extResultText(t);
}

// 73: nothing at all (not even a cell).
void extNothing(FnCall&) {}

// 74 (name): the environment variable's text, 0 when it is not set.
void extEnv(FnCall&) {
  if (!calcArgStr()) return;
  std::string name = extText(calcTop);
  const char* v = name.empty() ? nullptr : sysGetEnv(name.c_str());
  if (!v) return extResultNumber(0.0);
  extResultText(v);
}

// 75, 129 (x): 0; 76, 130 (x): its integer part, unsigned; 77, 131 (x, y):
// the integer part of y.
void extZero(FnCall&) {
  if (calcArgNum()) calcSetNumber(0.0);
}
void extWhole(FnCall&) {
  if (calcArgNum()) calcSetNumber(calcTruncToInt(calcArgs[1]));
}
void extWhole2(FnCall&) {
  if (calcArgsNum(2)) calcSetNumber(calcTruncToInt(calcArgs[2]));
}

// 79 (n): the active module's information n: a number for 0-2, a text for 3-6.
void extModInfo(FnCall&) {
  calcTextBuf[0] = 0;
  if (!calcArgInt()) return;
  int n = calcArgInts[1];
  if (n < 0 || n > 6) return calcSetError(CE_DOMAIN);
  int r = moduleHooks.info(n, calcTextBuf);
  calcTextBuf[sizeof calcTextBuf - 1] = 0;
  if (n <= 2) return calcSetNumber(static_cast<uint32_t>(r));
  extResultText(calcTextBuf);
}

// 86 (a, b): -1, 0 or 1 by the collating order of the two texts.
void extCollate(FnCall&) {
  if (!calcArgStr2()) return;
  std::string a(calcText1, strnlen(calcText1, calcTextLen1 ? calcTextLen1 : 1));
  std::string b(calcText2, strnlen(calcText2, calcTextLen2 ? calcTextLen2 : 1));
  int r = dictcomp(a.c_str(), b.c_str());
  calcPop();
  extResultNumber(r < 0 ? -1.0 : r > 0 ? 1.0 : 0.0);
}

// 87 (text): every capital made small and every other character made capital.
void extSwapCase(FnCall&) {
  if (!calcArgStr()) return;
  std::string t = extText(calcTop);
  for (char& ch : t) {
    unsigned char u = static_cast<unsigned char>(ch);
    ch = static_cast<char>((langClass(u) & CHR_UPPER) ? langLower(u) : langUpper(u));
  }
  extResultText(t);
}

// 133 (text, search, replacement [, start]): every occurrence of search from
// byte offset start on replaced; a replacement is never searched again.
void extReplaceAll(FnCall& c) {
  CalcValue* first = calcTop - c.count + 1;
  // An error or not-available among the arguments is passed on (the first
  // error before any not-available), and a text argument given as a number
  // is an error: neither answers with a text as if all were well.
  const CalcValue* passOn = nullptr;
  for (const CalcValue* a = first; a <= calcTop; ++a) {
    if (a->type == CV_ERROR) {
      passOn = a;
      break;
    }
    if (a->type == CV_NA && !passOn) passOn = a;
  }
  if (passOn) {
    CalcValue keep = *passOn;
    while (calcTop > first) calcPop();
    calcCellZero();
    if (keep.type == CV_NA) return calcCellRelease();
    return calcSetError(keep.v.err);
  }
  if (!calcIsText(first)) {
    while (calcTop > first) calcPop();
    return calcSetError(CE_DOMAIN);
  }
  size_t start = 0;
  if (c.count == 4) {
    if (calcTop->type != CV_NUMBER) {
      while (calcTop > first) calcPop();
      return calcSetError(CE_DOMAIN);
    }
    start = calcTruncToInt(calcTop->v.num);
    calcPop();
  }
  if (!calcIsText(calcTop) || !calcIsText(calcTop - 1)) {
    while (calcTop > first) calcPop();
    return calcSetError(CE_DOMAIN);
  }
  std::string repl = extText(calcTop), search = extText(calcTop - 1);
  calcPop();
  calcPop();
  std::string t = extText(calcTop);
  calcCellZero();
  if (!search.empty() && start < t.size()) {
    std::string out = t.substr(0, start);
    size_t at = start;
    for (size_t hit; (hit = t.find(search, at)) != std::string::npos; at = hit + search.size()) {
      out.append(t, at, hit - at);
      out += repl;
      if (out.size() > EXT_TEXT_MAX) return calcSetError(CE_DOMAIN);
    }
    out.append(t, at, std::string::npos);
    t.swap(out);
  }
  if (t.size() > EXT_TEXT_MAX) return calcSetError(CE_DOMAIN);
  extResultText(t);
}

// 136 (x): x stays, and an empty text is pushed above it.
void extPushEmpty(FnCall&) {
  calcArgNum();
  calcPushString("");
}

// ---- keys ------------------------------------------------------------------------

// 144: the next key from the active module's key source, read as the
// evaluator's own read; its event becomes the last event.
void extNextKey(FnCall&) {
  ++keyRawDepth;
  int k = keyModuleSource();
  --keyRawDepth;
  keyTriggerEvent = keyEvent;
  calcEventPending = 1;
  calcPushNumber(static_cast<uint16_t>(k));
}

// ---- callback register blocks ----------------------------------------------------

// 55 (n, value): word n (0-10) of the result block becomes value; the word as read back.
void extSetResult(FnCall&) {
  if (!calcArgsInt(2)) return;
  int n = calcArgInts[1];
  if (n < 0 || n >= CALC_CB_WORDS) return;
  calcCbResult[n] = calcTruncToInt(calcArgs[2]);
  calcSetNumber(calcCbResult[n]);
}

// 56 (n): word n (0-10) of the block the running callback received.
void extCallArg(FnCall&) {
  if (!calcArgInt()) return;
  int n = calcArgInts[1];
  if (n < 0 || n >= CALC_CB_WORDS) return;
  calcSetNumber(calcCbReceived[n]);
}

// 62 (n): the end-of-file flag of procedure file slot n (1-20); error 60 otherwise.
void extEof(FnCall&) {
  if (!calcArgInt()) return;
  int n = calcArgInts[1];
  if (n < 1 || n > PF_FILE_SLOTS) return calcSetError(EXT_ERR_SLOT);
  calcSetNumber(pfSlotEof[n]);
}

// ---- variables -------------------------------------------------------------------

// 58, 59, 60, 70 (variable reference): 70 the size of the variable's data (8 for
// a number, a text's length), 59 and 60 where its data lie, 58 0 after the
// same checks. Nothing here reads or writes through the address it gives.
void extVarData(FnCall& c) {
  if (calcTop->type != CV_VARREF) {
    calcArgNum();
    return calcSetError(CE_DOMAIN);
  }
  VarRef ref = calcRefSlot;
  VarCell* cell = static_cast<VarCell*>(varResolve(&ref, 0));
  calcTop->type = CV_NUMBER;
  calcTop->v.num = 0.0;
  if (!cell) return calcSetError(varFoundArray && ref.sub1 == 0 ? CE_DOMAIN : CE_NOVAR);  // a whole array: 18
  double size;
  const void* data;
  switch (cell->tag) {
    case VT_HEAPSTR:
      size = cell->len ? cell->len - 1 : 0;
      data = cell->u.heap;
      break;
    case VT_SHORTSTR:
      size = static_cast<double>(strnlen(cell->u.text, sizeof cell->u.text));
      data = cell;
      break;
    case VT_NA: case VT_ERROR: case VT_BLANK: case VT_OBJECT: case VT_HANDLE11: case VT_HANDLE12:
      return calcSetError(CE_DOMAIN);
    default:
      size = 8;
      data = cell;
      break;
  }
  switch (c.code - 256) {
    case 70: calcSetNumber(size); break;
    case 58: calcSetNumber(0.0); break;
    default: calcSetNumber(static_cast<double>(reinterpret_cast<uintptr_t>(data))); break;
  }
}

// 132 (n [, value]): system variable n, its value from before a write.
void extSysVar(FnCall& c) {
  std::string text;
  const char* newText = nullptr;
  double newNumber = 0.0;
  int write = c.count == 2;
  if (write) {
    if (calcIsText(calcTop)) {
      text = extText(calcTop);
      newText = text.c_str();
    } else if (calcTop->type == CV_NUMBER) {
      newNumber = calcTop->v.num;
    } else {
      calcPop();
      return calcSetError(CE_DOMAIN);
    }
    calcPop();
  }
  if (calcTop->type != CV_NUMBER) {
    calcCellZero();
    return calcSetError(CE_DOMAIN);
  }
  double x = calcTop->v.num;
  int n = x >= 0 && x < SYSVAR_COUNT + 1 ? static_cast<int>(x) : SYSVAR_COUNT;
  const char* outText = nullptr;
  double outNumber = 0.0;
  switch (sysVarAccess(n, write, newText, newNumber, &outText, &outNumber)) {
    case 1: calcSetNumber(outNumber); break;
    case 2: extResultText(outText); break;
    default: calcSetNumber(0.0); break;
  }
}

// ---- calls by name ---------------------------------------------------------------

// 171 (name, arguments ...): runs the procedure of that name with the
// arguments; its result takes the place of the call's cells. An unknown name
// or a wrong number of arguments shows its message and leaves 0.
void extCallName(FnCall& c) {
  CalcValue* first = calcTop - c.count + 1;
  int argc = c.count - 1;
  std::string name = extText(first);
  void* module = nullptr;
  int found = 0;
  if (calcIsText(first) && !name.empty() && name.size() <= VAR_NAME_MAX) {
    std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
    for (size_t i = 0; i < name.size(); ++i)
      calcRefSlot.name[i] = static_cast<char>(langLower(static_cast<unsigned char>(name[i])));
    found = varFindProcModule(&module);
  }
  int ran = 0;
  if (!found) {
    langUp.message(CALC_MSG_NO_PROC);
  } else if (calcRefSlot.sub1 != argc) {
    langUp.messageTextNum(CALC_MSG_PROC_ARGS, name.c_str(), calcRefSlot.sub1);
  } else {
    langUp.runProc(module, calcRefSlot.index, argc, 0);
    ran = calcTop == first + 1;
  }
  if (ran) return calcMoveTopTo(first);
  while (calcTop > first) calcPop();
  calcCellZero();
}

// ---- platform services -----------------------------------------------------------

// 222 (target, name): a shortcut that starts this program on the target folder.
// The cell beneath the two arguments stays as the result, or becomes error 18
// when the shortcut was refused or could not be written.
void extShortcut(FnCall&) {
  if (calcDepth() < 3) return;  // no cell of this evaluation beneath them
  bool texts = calcIsText(calcTop) && calcIsText(calcTop - 1);
  std::string name = extText(calcTop), target = extText(calcTop - 1);
  calcPop();
  calcPop();
  if (!texts) return calcSetError(CE_DOMAIN);
  std::string arg = "-rad" + target;
  if (!hostAppShortcut(name.c_str(), arg.c_str())) calcSetError(CE_DOMAIN);
}

// 223 (class name): this platform makes no automation objects: 0.
void extObject(FnCall&) {
  if (!calcIsText(calcTop)) return calcSetError(CE_DOMAIN);
  calcCellZero();
}

// ---- functions of the active module ----------------------------------------------

// 45, 46: the worksheet's cell functions, handed the count byte.
void extSheetCells(FnCall& c) {
  if (calcHooks.ext10 == calcHooksDefaults.ext10) return fnCallError(c.count, CE_NOFUNC);
  CalcCursor count{c.cur - 1, c.cur};
  calcHooks.ext10(c.code - 256, &count);
}

// 49, 50, 51, 98, 114: the word processor's functions.
void extDocFunction(FnCall& c) {
  if (calcHooks.ext11 == calcHooksDefaults.ext11) return fnCallError(c.count, CE_NOFUNC);
  CalcCursor cur{c.cur, c.end};
  calcHooks.ext11(c.code - 256, &cur);
}

// 54: the worksheet's block prompt; the menu line is redrawn after it.
void extBlockPrompt(FnCall& c) {
  if (calcHooks.ext4 == calcHooksDefaults.ext4) return fnCallError(0, CE_NOFUNC);
  CalcCursor cur{c.cur, c.end};
  calcHooks.ext4(54, &cur);
  if (cur.cur < c.cur || cur.cur > c.end) {
    c.bad = 1;
    return;
  }
  c.cur = cur.cur;
  if (cmdMenuActive) menuRedrawRequest = 1;
}

}  // namespace

void fnRegisterExtended() {
  static const FnEntry rows[] = {
      {256 + 0, 0, 0, extBlank},                       // a blank
      {256 + 1, 0, 0, extScreen},                      // screen rows
      {256 + 2, 0, 0, extScreen},                      // screen columns
      {256 + 3, 0, 0, extScreen},                      // display open
      {256 + 4, 0, 0, extOutPos},                      // row of the last screen text
      {256 + 5, 0, 0, extOutPos},                      // column after it
      {256 + 6, 0, 2, extFiles},                       // matching file names
      {256 + 7, 0, 2, extWord},                        // word n of a text
      {256 + 8, 0, 1, extModuleText},                  // the module's text n
      {256 + 9, 0, 1, extIsDate},                      // text reads as a date
      {256 + 10, 0, 1, extIsGlobal},                   // global variable exists
      {256 + 11, 0, 1, extKeyCode},                    // key code of a key name
      {256 + 33, 0, 0, extColour},                     // colour roles: foreground (odd codes)
      {256 + 34, 0, 0, extColour},                     // and background (even codes)
      {256 + 35, 0, 0, extColour},
      {256 + 36, 0, 0, extColour},
      {256 + 37, 0, 0, extColour},
      {256 + 38, 0, 0, extColour},
      {256 + 39, 0, 0, extColour},
      {256 + 40, 0, 0, extColour},
      {256 + 41, 0, 0, extColour},
      {256 + 42, 0, 0, extColour},
      {256 + 43, 0, 0, extColour},
      {256 + 44, 0, 0, extColour},
      {256 + 45, FN_COUNT, FN_ARGS_COUNT, extSheetCells},  // worksheet: store into a cell
      {256 + 46, FN_COUNT, FN_ARGS_COUNT, extSheetCells},  // worksheet: value of a cell
      {256 + 49, 0, 1, extDocFunction},                // document: insert a text
      {256 + 50, 0, 2, extDocFunction},                // document: text at the cursor
      {256 + 51, 0, 1, extDocFunction},                // document: information
      {256 + 52, 0, 1, extKeyChar},                    // character word of a key
      {256 + 53, 0, 1, extFolder},                     // program folder n
      {256 + 54, 0, 0, extBlockPrompt},                // worksheet: block prompt
      {256 + 55, 0, 2, extSetResult},                  // callback: set a result word
      {256 + 56, 0, 1, extCallArg},                    // callback: a received word
      {256 + 57, 0, 1, extHex},                        // hexadecimal text
      {256 + 58, 0, 1, extVarData},                    // a variable's data: 0 after the checks
      {256 + 59, 0, 1, extVarData},                    // where its data lie
      {256 + 60, 0, 1, extVarData},
      {256 + 61, 0, 0, extFreeMemory},                 // free memory
      {256 + 62, 0, 1, extEof},                        // end of a procedure file
      {256 + 63, 0, 0, extPfValue},                    // last read count
      {256 + 64, 0, 0, extPfValue},                    // last command result
      {256 + 65, 0, 1, extErrText},                    // text of a language error
      {256 + 68, 0, 1, extLineChar},                   // line-graphics character
      {256 + 70, 0, 1, extVarData},                    // size of a variable's data
      {256 + 71, 0, 0, extColour},
      {256 + 72, 0, 0, extColour},
      {256 + 73, 0, 0, extNothing},                    // nothing
      {256 + 74, 0, 1, extEnv},                        // environment variable
      {256 + 75, 0, 1, extZero},                       // 0
      {256 + 76, 0, 1, extWhole},                      // integer part
      {256 + 77, 0, 2, extWhole2},                     // integer part of the second
      {256 + 79, 0, 1, extModInfo},                    // module information
      {256 + 82, 0, 0, extColour},
      {256 + 83, 0, 0, extColour},
      {256 + 84, 0, 0, extColour},
      {256 + 85, 0, 0, extColour},
      {256 + 86, 0, 2, extCollate},                    // collating order of two texts
      {256 + 87, 0, 1, extSwapCase},                   // case swapped
      {256 + 98, 0, 2, extDocFunction},                // document: text read on
      {256 + 114, 0, 1, extDocFunction},               // document: cursor key
      {256 + 119, 0, 0, extKeyOrigin},                 // source of the last key
      {256 + 120, 0, 0, extKeyOrigin},
      {256 + 129, 0, 1, extZero},
      {256 + 130, 0, 1, extWhole},
      {256 + 131, 0, 2, extWhole2},
      {256 + 132, FN_COUNT, FN_ARGS_COUNT, extSysVar},     // system variable
      {256 + 133, FN_COUNT, FN_ARGS_COUNT, extReplaceAll}, // replace every occurrence
      {256 + 136, 0, 1, extPushEmpty},                 // an empty text above the argument
      {256 + 144, 0, 0, extNextKey},                   // next key of the key source
      {256 + 171, FN_COUNT, FN_ARGS_COUNT, extCallName},   // call a procedure by name
      {256 + 222, 0, 2, extShortcut},                  // program shortcut
      {256 + 223, 0, 1, extObject},                    // automation object
      {256 + 225, 0, 0, extObjError},                  // last object member error
      {256 + 226, 0, 0, extCmdError},                  // last error text of the system commands
  };
  fnRegister(rows, std::size(rows));
  fnRegisterOwnCode(extBlockPrompt);
  fnRegisterArrays();
}
