// The project language's menu functions (extended codes 160 to 169) and the
// menu-bar, toolbar and status-line statements. A function reads every
// argument it needs into its own copies before it touches the value stack,
// and leaves one result in its first argument's cell; procedures count items,
// languages and user modes from 1, the menu library from 0.
#include "lang/menu/menulang.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "platform/statusline.h"
#include "supervisor/menu/mnufile.h"
#include "supervisor/menu/show.h"

// Connects expression calls and screen statements to the menu library. For functions, mnuExprFunc
// clears the last error, checks the argument count where it can vary and picks a handler; the
// handler turns a handle into a menu, calls the library and leaves one cell. Statements take their
// parameters from cmdCursor instead and open or close what is on screen. Both paths share the
// references to the shown bar and toolbar, which are resolved again before use, so freeing a menu
// can first take it off the screen. Failures are reported through menuError.
MnuRef mnuBarMenu;
MnuRef mnuToolbarMenu;
// Set by menuError and cleared at the start of each function call and show command; fnCreate
// relies on that clearing, since it tests this number to decide on its result.
int mnuLastError;

namespace {

// Drops the name, so the plain message appears without the file it concerns.
void showErrorFallback(int number, const char*) { langUp.message(number); }

void menuError(int number, const char* name = nullptr) {
  mnuLastError = number;
  mnuShowError(number, name);
}

// The message of a menu library result other than 0.
void libraryError(int rc) { menuError(rc == MNU_BAD ? MNU_MSG_REFUSED : MNU_MSG_MEMORY); }

// A number as an int, truncated toward zero and kept inside the int range.
int toInt(double x) {
  // The negated test also catches not-a-number, which gives 0. Both limits are tested before the
  // cast because converting a double outside the int range is undefined. 3.9 gives 3 and -3.9
  // gives -3.
  if (!(x > -2147483648.0)) return x != x ? 0 : INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(x);
}

std::string upper(std::string s) {
  if (!s.empty()) strUpper(&s[0]);
  return s;
}

// Copies up to the first zero byte; a null pointer gives an empty text.
std::string textOf(const CalcValue* c) { return c->v.str.ptr ? std::string(c->v.str.ptr) : std::string(); }

bool isNum(const CalcValue* c) { return c->type == CV_NUMBER; }

// The menu a handle names; 35186 when none.
MnuMenu* menuOf(double handle) {
  // Handles count from 1 and registry slots from 0: 2.7 is cut to 2 and looks up slot 1. The range
  // is tested as a double before the cast, and not-a-number fails the test.
  MnuMenu* m = handle >= 1 && handle < MNU_REGISTRY + 1 ? mnuFromHandle(static_cast<int>(handle) - 1) : nullptr;
  if (!m) menuError(MNU_MSG_NOMENU);
  return m;
}

// The inverse of menuOf; no menu gives 0, which menuOf refuses as a handle.
double handleOf(const MnuMenu* m) { return m ? mnuHandleOf(m) + 1 : 0; }

// ---- Results: one cell, the first argument's, is left --------------------

void keepFirst(int count) {
  // Pops count - 1 cells from the top down, so strings are released in the reverse of the order
  // they were pushed. The first argument keeps its value and becomes the top cell; a count of 1
  // pops nothing.
  for (int k = 1; k < count; ++k) calcPop();
}
void resultNum(int count, double x) {
  keepFirst(count);
  // The first argument may be a text, so its content is released before the cell is reused.
  calcCellRelease();
  calcSetNumber(x);
}
// s must own its characters: a pointer into an argument's text would not outlast the releases
// below.
void resultText(int count, const std::string& s) {
  keepFirst(count);
  calcCellRelease();
  calcSetString(s.c_str());
}
void resultError(int count, int code) {
  keepFirst(count);
  calcSetError(code);
}

// The argument readers' rule for the plain functions: a not-available or
// error argument is the result; otherwise a text read as a number is 0 and a
// number read as a text is empty.
struct Plain {
  CalcValue* first;
  int count;
  bool failed = false;
  uint32_t failType = CV_NA;
  int16_t failCode = 0;
  // Scans from the last argument to the first without stopping. An error outranks a not-available
  // argument wherever it stands, and among several errors the leftmost code wins: error 5 in the
  // third argument and not-available in the first give error 5.
  Plain(int n) : first(calcTop - n + 1), count(n) {
    for (int k = n - 1; k >= 0; --k) {
      const CalcValue* c = first + k;
      if (c->type == CV_NA || c->type == CV_ERROR) {
        failed = true;
        if (c->type == CV_ERROR) {
          failType = CV_ERROR;
          failCode = c->v.err;
        }
      }
    }
  }
  double num(int k) const { return isNum(first + k) ? first[k].v.num : 0; }
  std::string text(int k) const { return calcIsText(first + k) ? textOf(first + k) : std::string(); }
  // Leaves the failing argument's kind as the result.
  void fail() const {
    // Works from the copies taken by the constructor, because the failing cell itself may be one
    // of those popped here.
    keepFirst(count);
    if (failType == CV_ERROR) {
      calcCellRelease();
      calcTop->type = CV_ERROR;
      calcTop->v.err = failCode;
    } else {
      calcCellZero();
      calcTop->type = CV_NA;
    }
  }
};

// ---- 160: create or load --------------------------------------------------

void setScreenColours(MnuMenu* m) {
  // A colour role packs the foreground in its low four bits and the background in the next four:
  // 0x1F would split into 15 and 1.
  struct { int id; int value; } colours[] = {
      {MNU_TXT_FG, scrColorRoles[ROLE_STANDARD] & 15},     {MNU_TXT_BG, (scrColorRoles[ROLE_STANDARD] >> 4) & 15},
      {MNU_HL_FG, scrColorRoles[ROLE_INV_STANDARD] & 15},  {MNU_HL_BG, (scrColorRoles[ROLE_INV_STANDARD] >> 4) & 15},
  };
  for (const auto& c : colours) {
    MnuValue v;
    v.num = c.value;
    mnuAttrSet(m, 0, 0, 0, c.id, &v);
  }
}

void fnCreate(int n) {
  CalcValue* a = calcTop - n + 1;
  std::string lang, mode;
  // Arguments are checked before a menu is created, so leaving with a domain error has nothing to
  // free. A blank language counts as none given.
  if (n >= 3) {
    if (calcIsText(a + 2)) lang = upper(textOf(a + 2));
    else if (a[2].type != CV_BLANK) return resultError(n, CE_DOMAIN);
  }
  if (n >= 2) {
    if (!calcIsText(a + 1)) return resultError(n, CE_DOMAIN);
    mode = upper(textOf(a + 1));
  }
  if (!isNum(a) && !calcIsText(a)) return resultError(n, CE_DOMAIN);
  MnuMenu* m = nullptr;
  if (isNum(a)) {
    // When the handle is bad, menuOf has already reported it, so only a failed creation is
    // reported here.
    if (MnuMenu* share = menuOf(a->v.num)) {
      m = mnuCreate(0, share);
      if (!m) menuError(MNU_MSG_CREATE);
    }
  } else if (std::string source = textOf(a); source.empty()) {
    m = mnuCreate(1, nullptr);
    if (m) setScreenColours(m);
    else menuError(MNU_MSG_CREATE);
  } else {
    FileRec f;
    // The name is built before the menu exists, so a bad name needs no clean-up.
    if (!fileBuildName(source.c_str(), 0, "mnu", &f)) {
      menuError(MNU_MSG_OPEN, source.c_str());
    } else if (!(m = mnuCreate(1, nullptr))) {
      menuError(MNU_MSG_CREATE);
    } else {
      MnuReadStatus st{};
      int rc = mnuFileRead(m, f.path, lang.c_str(), mode.c_str(), &st);
      switch (rc) {
        case 0: break;
        case MNU_R_NOTMENU: menuError(MNU_MSG_NOTMENU); break;
        case MNU_R_OPEN: menuError(MNU_MSG_OPEN, f.path); break;
        case MNU_R_MEMORY: menuError(MNU_MSG_MEMORY); break;
        case MNU_R_READ: menuError(MNU_MSG_UNREADABLE); break;
        default: menuError(MNU_MSG_REFUSED); break;
      }
      if (rc) {
        // No handle has reached the procedure yet, so a menu whose file could not be read must be
        // freed here.
        mnuFree(m);
        m = nullptr;
      }
    }
  }
  if (mnuLastError || !m) return keepFirst(n);  // the first argument stays
  resultNum(n, handleOf(m));
}

// ---- 161: read and optionally write an attribute -----------------------------

void fnAttr(int n) {
  // The cells are, in order, handle, item, user mode, language, attribute and, when there are six,
  // the new value.
  CalcValue* a = calcTop - n + 1;
  bool hasNew = n == 6;
  std::string newText;
  int newNum = 0;
  if (hasNew) {
    if (calcIsText(a + 5)) newText = textOf(a + 5);
    else if (isNum(a + 5)) newNum = toInt(a[5].v.num);
    else return resultError(n, CE_DOMAIN);
  }
  if (!isNum(a + 4)) return resultError(n, CE_DOMAIN);
  double attr = a[4].v.num;
  // These two numbers ask which menu is shown. They are answered before the range check and
  // without looking at the handle, item, mode or language; 0 means none is shown.
  if (attr == double{MNU_ATTR_BAR} || attr == double{MNU_ATTR_TOOLBAR}) {
    if (hasNew) return resultError(n, CE_DOMAIN);
    MnuMenu* shown = mnuRefResolve(attr == double{MNU_ATTR_BAR} ? mnuBarMenu : mnuToolbarMenu, nullptr);
    return resultNum(n, handleOf(shown));
  }
  // Tested as a double before the cast to int; written negated so that not-a-number is refused
  // too.
  if (!(attr >= 0 && attr <= MNU_ATTRS - 1)) return resultError(n, CE_DOMAIN);
  int id = mnuAttrIdOf(static_cast<int>(attr));
  // A text attribute takes only a text and any other attribute only a number.
  if (hasNew && mnuAttrIsText(id) != calcIsText(a + 5)) return resultError(n, CE_DOMAIN);
  std::string langName, modeName;
  int lang = 0, mode = 0;
  if (calcIsText(a + 3)) langName = upper(textOf(a + 3));
  else if (isNum(a + 3)) lang = toInt(a[3].v.num) - 1;
  else if (a[3].type == CV_BLANK) langName = "DEFAULT";
  else return resultError(n, CE_DOMAIN);
  if (calcIsText(a + 2)) modeName = upper(textOf(a + 2));
  else if (isNum(a + 2)) mode = toInt(a[2].v.num) - 1;
  else return resultError(n, CE_DOMAIN);
  if (!isNum(a + 1) || !isNum(a)) return resultError(n, CE_DOMAIN);
  int item = toInt(a[1].v.num) - 1;

  MnuMenu* m = menuOf(a->v.num);
  if (!m) return keepFirst(n);
  // An unknown language name falls back to DEFAULT. An empty text skips the search and leaves
  // index 0, the first language.
  if (!langName.empty()) {
    lang = mnuLangFind(m, langName.c_str());
    if (lang < 0) lang = mnuLangFind(m, "DEFAULT");
    if (lang < 0) {
      menuError(MNU_MSG_REFUSED);
      return resultNum(n, 0);
    }
  }
  // The second test sends an empty mode text through the search as well. There is no fallback for
  // modes: an unknown one is reported and the first argument stays as the result.
  if (!modeName.empty() || calcIsText(a + 2)) {
    mode = mnuUserModeFind(m, modeName.c_str());
    if (mode < 0) {
      menuError(MNU_MSG_NOMODE);
      return keepFirst(n);
    }
  }
  // Both the menu and the item go in by address and may be replaced, so the calls after this must
  // use the updated pair.
  mnuOrdinalResolve(&m, &item, id);
  MnuValue v;
  int rc = mnuAttrGet(m, item, mode, lang, id, &v);
  if (rc) {
    libraryError(rc);
    return resultNum(n, 0);
  }
  // Copied before a write can change it.
  std::string oldText = v.text ? v.text : "";
  // An attribute that holds a menu is returned as a handle, which the procedure can pass to the
  // other functions.
  double oldNum = mnuAttrKind(id) == MNU_K_MENU ? handleOf(v.menu) : v.num;
  if (hasNew) {
    MnuValue w;
    // The text is borrowed from newText, which outlives the call. A user mode selection comes
    // counted from 1 and is stored from 0, so 3 is written as 2.
    if (mnuAttrIsText(id)) w.text = newText.c_str();
    else w.num = id == MNU_USER_SELECT ? newNum - 1 : newNum;
    // A refused write is reported, but the function still returns the old value; mnuLastError
    // tells the two cases apart.
    if ((rc = mnuAttrSet(m, item, mode, lang, id, &w)) != 0) libraryError(rc);
  }
  if (mnuAttrIsText(id)) return resultText(n, oldText);
  // These attributes are indices counted from 0, so a stored 2 is returned as 3.
  if (id == MNU_GET_ORDREF || id == MNU_USER_SELECT || id == MNU_HIER_CH) oldNum += 1;
  resultNum(n, oldNum);
}

// ---- 162 to 169 ----------------------------------------------------------------

// A library result as the function's: 1 done, 0 with its message.
void libraryResult(int n, int rc) {
  if (rc) libraryError(rc);
  resultNum(n, rc == 0 ? 1 : 0);
}

void fnInsert(int n) {
  Plain p(n);
  if (p.failed) return p.fail();
  MnuMenu* m = menuOf(p.num(0));
  if (!m) return resultNum(n, 0);
  int pos = toInt(p.num(1)) - 1;
  std::string label = p.text(2);
  int kind = toInt(p.num(3));
  MnuMenu* sub = nullptr;
  int key = 0;
  // The fifth argument depends on the kind: for 1 it is the handle of the submenu to hang here,
  // otherwise a key number. A bad submenu handle ends the call before the menu is changed.
  if (kind == 1) {
    if (!(sub = menuOf(p.num(4)))) return resultNum(n, 0);
  } else {
    key = toInt(p.num(4));
  }
  mnuOrdinalResolve(&m, &pos, MNU_DESC);
  libraryResult(n, mnuItemInsert(m, pos, label.c_str(), kind, key, sub));
}

void fnAddName(int n, bool language) {
  Plain p(n);
  if (p.failed) return p.fail();
  MnuMenu* m = menuOf(p.num(0));
  if (!m) return resultNum(n, 0);
  int pos = toInt(p.num(1)) - 1;
  // Names are stored in upper case because the searches here also convert theirs before comparing.
  std::string name = upper(p.text(2));
  libraryResult(n, language ? mnuLangAdd(m, pos, name.c_str()) : mnuUserModeAdd(m, pos, name.c_str()));
}

void fnDeleteItem(int n) {
  CalcValue* a = calcTop - n + 1;
  // Refused before Plain could read the text as 0, which would become item -1.
  if (calcIsText(a + 1)) return resultError(n, CE_DOMAIN);
  Plain p(n);
  if (p.failed) return p.fail();
  MnuMenu* m = menuOf(p.num(0));
  if (!m) return resultNum(n, 0);
  int item = toInt(p.num(1)) - 1;
  mnuOrdinalResolve(&m, &item, MNU_DESC);
  libraryResult(n, mnuItemDelete(m, item));
}

void fnDeleteName(int n, bool language) {
  Plain p(n);
  if (p.failed) return p.fail();
  MnuMenu* m = menuOf(p.num(0));
  if (!m) return resultNum(n, 0);
  int index;
  // A text is searched as a name, with no fallback to DEFAULT, so an unknown name deletes nothing;
  // a number is a position counted from 1.
  if (calcIsText(p.first + 1)) {
    std::string name = upper(p.text(1));
    index = language ? mnuLangFind(m, name.c_str()) : mnuUserModeFind(m, name.c_str());
    if (index < 0) {
      menuError(MNU_MSG_REFUSED);
      return resultNum(n, 0);
    }
  } else {
    index = toInt(p.num(1)) - 1;
  }
  libraryResult(n, language ? mnuLangDelete(m, index) : mnuUserModeDelete(m, index));
}

void fnSave(int n) {
  Plain p(n);
  if (p.failed) return p.fail();
  MnuMenu* m = menuOf(p.num(0));
  if (!m) return resultNum(n, 0);
  std::string name = p.text(1);
  int form = toInt(p.num(2));
  FileRec f;
  if (!fileBuildName(name.c_str(), 0, nullptr, &f)) {
    menuError(MNU_MSG_OPEN, name.c_str());
    return resultNum(n, 0);
  }
  // The file writer returns MNU_R_ codes, so its result is translated here and not by
  // libraryError.
  int rc = mnuFileWrite(m, f.path, form);
  if (rc == MNU_R_OPEN) menuError(MNU_MSG_OPEN, f.path);
  else if (rc) menuError(MNU_MSG_REFUSED);
  resultNum(n, rc == 0 ? 1 : 0);
}

void fnFree(int n) {
  Plain p(n);
  if (p.failed) return p.fail();
  MnuMenu* m = menuOf(p.num(0));
  if (!m) return resultNum(n, 0);
  if (m->parent) {  // it goes with the item it hangs from
    menuError(MNU_MSG_REFUSED);
    return resultNum(n, 0);
  }
  // The menu leaves the screen and its reference is cleared before mnuFree runs, or the display
  // would go on using freed memory. Bar and toolbar are tested separately because one menu may be
  // shown as both.
  if (mnuRefResolve(mnuBarMenu, nullptr) == m) {
    gioMenuOpen(nullptr, 0, 0);
    mnuBarMenu = MnuRef{};
  }
  if (mnuRefResolve(mnuToolbarMenu, nullptr) == m) {
    gioToolbarOpen(nullptr, 0, 0);
    mnuToolbarMenu = MnuRef{};
  }
  mnuFree(m);
  resultNum(n, 1);
}

// ---- Statements ----------------------------------------------------------------

// The optional parameters after a statement's fixed ones: each follows a
// byte 1, a byte 0 ends them. Up to max are kept.
struct Optional {
  int kind = PK_NONE;
  double num = 0;
  std::string text;
};
int readOptional(Optional* out, int max) {
  int n = 0;
  // Parameters beyond max are still read, only not kept, so that cmdCursor reaches the end of the
  // list. With max 2 and three parameters given, all three are consumed and 2 is returned.
  while (*cmdCursor == 1) {
    ++cmdCursor;
    char buf[CMD_PARAM_BUF];
    buf[0] = 0;
    int kind = prmNext(buf, sizeof buf, 0);
    if (n < max) {
      out[n].kind = kind;
      out[n].num = prmNumberValue;
      out[n].text = buf;
    }
    ++n;
  }
  ++cmdCursor;  // the 0 that ends the list
  return n < max ? n : max;
}

// Sub-command 0 of the menu-bar and toolbar statements: a root's handle, an
// optional user mode and an optional language.
void showCommand(bool bar) {
  // All parameters are read before the first return, so cmdCursor stands after the statement even
  // when the handle is refused.
  double handle = prmNumber();
  Optional opt[2];
  int given = readOptional(opt, 2);
  mnuLastError = 0;
  MnuMenu* m = menuOf(handle);
  if (!m) return;
  int mode = 0;
  // Without a mode the first one is used. A text is cut to MNU_NAME_LEN before the search, and a
  // parameter that is neither number nor text becomes -1, which the range check below refuses.
  if (given >= 1) {
    if (opt[0].kind == PK_NUMBER) mode = toInt(opt[0].num) - 1;
    else if (opt[0].kind == PK_TEXT) mode = mnuUserModeFind(m, upper(opt[0].text.substr(0, MNU_NAME_LEN)).c_str());
    else mode = -1;
  }
  int lang;
  // A number is used as given and has no fallback; a missing or unknown name falls back to
  // DEFAULT.
  if (given >= 2 && opt[1].kind == PK_NUMBER) {
    lang = toInt(opt[1].num) - 1;
  } else {
    lang = given >= 2 && opt[1].kind == PK_TEXT ? mnuLangFind(m, upper(opt[1].text).c_str()) : -1;
    if (lang < 0) lang = mnuLangFind(m, "DEFAULT");
  }
  const MnuTree* t = m->tree;
  // Only a root can be shown, and this is where failed searches (-1) and numbers past the tree's
  // counts are caught.
  if (!m->isRoot || mode < 0 || mode >= t->umCount || lang < 0 || lang >= t->langCount) {
    menuError(MNU_MSG_REFUSED);
    return;
  }
  if (bar) {
    // The bar on screen is closed before the new one is opened.
    gioMenuOpen(nullptr, 0, 0);
    if (gioMenuOpen(m, mode, lang)) mnuBarMenu = mnuRefOf(m, -1);
  } else {
    gioToolbarOpen(nullptr, 0, 0);
    if (gioToolbarOpen(m, mode, lang)) mnuToolbarMenu = mnuRefOf(m, -1);
  }
}

}  // namespace

// Replaceable hook through which menuError reports; mnuLangReset puts the fallback back.
void (*mnuShowError)(int number, const char* name) = showErrorFallback;

void mnuExprFunc(FnCall& call) {
  int n = call.count;
  // Extended codes are registered with 256 added, so 416 arrives here as 160.
  int code = call.code - 256;
  mnuLastError = 0;
  // Only codes 160 to 162 carry a count of their own and need it checked; the others have a fixed
  // number of arguments in their table rows. A wrong count breaks out to the line that marks the
  // call bad.
  switch (code) {
    case 160: if (n < 1 || n > 3) break; return fnCreate(n);
    case 161: if (n < 5 || n > 6) break; return fnAttr(n);
    case 162: if (n != 5) break; return fnInsert(n);
    case 163: return fnAddName(n, true);
    case 164: return fnAddName(n, false);
    case 165: return fnDeleteItem(n);
    case 166: return fnDeleteName(n, true);
    case 167: return fnDeleteName(n, false);
    case 168: return fnSave(n);
    case 169: return fnFree(n);
    default: break;
  }
  call.bad = 1;  // a count the compiler never writes
}

// A new function needs both a row here and a case in mnuExprFunc; with the row alone, the call is
// marked bad.
void fnRegisterMenu() {
  // code       form      arguments      handler
  static const FnEntry rows[] = {
      {256 + 160, FN_COUNT, FN_ARGS_COUNT, mnuExprFunc},  // create, load or make a submenu
      {256 + 161, FN_COUNT, FN_ARGS_COUNT, mnuExprFunc},  // read and write an attribute
      {256 + 162, FN_COUNT, FN_ARGS_COUNT, mnuExprFunc},  // insert an item
      {256 + 163, 0,        3,             mnuExprFunc},  // add a language
      {256 + 164, 0,        3,             mnuExprFunc},  // add a user mode
      {256 + 165, 0,        2,             mnuExprFunc},  // delete an item
      {256 + 166, 0,        2,             mnuExprFunc},  // delete a language
      {256 + 167, 0,        2,             mnuExprFunc},  // delete a user mode
      {256 + 168, 0,        3,             mnuExprFunc},  // write to a file
      {256 + 169, 0,        1,             mnuExprFunc},  // free
  };
  fnRegister(rows, std::size(rows));
}

void mnuPfBarCommand() {
  int sub = *cmdCursor++;
  if (sub == 0) return showCommand(true);
  if (sub != 1) return;
  int how = *cmdCursor++;
  // 0 closes the bar and 1 resets it; with either, the reference is dropped, so attribute queries
  // then report no menu shown.
  if (how == 0) gioMenuOpen(nullptr, 0, 0);
  else if (how == 1) gioMenuReset();
  mnuBarMenu = MnuRef{};
}

void mnuPfToolbarCommand() {
  int sub = *cmdCursor++;
  if (sub == 0) return showCommand(false);
  if (sub != 1) return;
  int how = *cmdCursor++;
  // As for the bar, except that 1 closes all toolbars.
  if (how == 0) gioToolbarOpen(nullptr, 0, 0);
  else if (how == 1) gioToolbarCloseAll();
  mnuToolbarMenu = MnuRef{};
}

void mnuPfStatusCommand() {
  int sub = *cmdCursor++;
  if (sub == 0) {
    Optional opt[3];
    int given = readOptional(opt, 3);
    // Defaults for parameters left out or of another kind: a single parameter 24 opens the line
    // with 24, 7 and 15.
    double value[3] = {0, 7, 15};
    for (int k = 0; k < given; ++k) {
      if (opt[k].kind == PK_NUMBER) value[k] = opt[k].num;
      else if (opt[k].kind == PK_TEXT) value[k] = mathParseNumber(&opt[k].text[0]);
    }
    gioStatusOpen(toInt(value[0]), toInt(value[1]), toInt(value[2]));
  } else if (sub == 1) {
    gioStatusClose();
  } else if (sub == 2) {
    gioStatusSetText(prmText());
  }
}

// Forgets the references only: nothing is closed on screen and no menu is freed here.
void mnuLangReset() {
  mnuBarMenu = MnuRef{};
  mnuToolbarMenu = MnuRef{};
  mnuLastError = 0;
  mnuShowError = showErrorFallback;
}
