// The report editors' shared services (rphelp.h): editor screens, the command
// line inside an editor, the expression field, font picking, the overlap test
// and the text and number helpers. The keyword list is a copy of message 1170
// cut at its blanks; rpKeyword never reads past that copy.
#include "db/reports/rphelp.h"

#include <strings.h>

#include <cstring>

#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbexpred.h"
#include "db/views/dbpick.h"
#include "db/reports/nfmt.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "widgets/optlist.h"

namespace {

enum : int {
  RP_KEY_F5 = 319, RP_KEY_F6 = 320, RP_KEY_F10 = 324, RP_KEY_UP = 328, RP_KEY_DOWN = 336,
  RP_KEY_ENTER = 749, RP_KEY_ESC = 763,
  RP_FORMAT_KIND_KEY = 7,  // the kind option of the sheets' format block (the block starts at key 6)
  RP_KEYWORDS = 9,
};

// Cuts trailing blanks in place.
void rpCutBlanks(char* text) {
  // Cuts blanks only, not tabs; a text of nothing but blanks becomes empty.
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

}  // namespace

// ---- Editor screens ------------------------------------------------------------------

int rpScreenPush(RpScreenSave* save, int overlay, HookCommandKeysFn keys, SuperCommandFn handler, int (*status)(),
                 int (*repaint)()) {
  // The old hooks must be read before the new ones go in. With a null save they are not kept, and
  // rpScreenPop cannot restore them.
  if (save) {
    save->repaint = moduleHooks.repaint;
    save->status = superPostCommand;
  }
  // A null painter leaves the present one in force and paints nothing.
  if (repaint) {
    moduleHooks.repaint = repaint;
    repaint();
  }
  if (status) {
    superPostCommand = status;
    status();
  }
  int r = ovPush(overlay, save ? &save->menu : nullptr, keys, handler);
  // Overlay -1 is the request to pop, as rpScreenPop uses it, so it never counts as a pushed
  // table.
  if (save) save->pushed = r && overlay != -1;
  superRepaint = 0;
  return r;
}

int rpScreenPop(RpScreenSave* save) {
  if (!save) return 0;
  // The saved hooks go back even when they were empty.
  moduleHooks.repaint = save->repaint;
  superPostCommand = save->status;
  if (save->repaint) save->repaint();
  if (save->status) save->status();
  // Only a table this screen pushed is popped.
  int r = save->pushed ? ovPush(-1, nullptr, nullptr, nullptr) : 0;
  // Cleared so that a second call with the same record cannot pop a table belonging to another
  // screen.
  save->pushed = 0;
  superRepaint = 0;
  return r;
}

int rpCmdLine() {
  if (cmdMenuInput() != 2) return 0;
  uint8_t code[SUPER_LINE];
  int len = superLineCompile(code, sizeof code);
  if (len <= 0) return 0;
  // The command cursor is pointed at the local code for one execCommandStep call and then put
  // back. It has to be restored before returning, since the code lives on this function's stack.
  const uint8_t** cursor = superUp.cmdCursor();
  const uint8_t* saved = *cursor;
  *cursor = code;
  superUp.msgClear();
  execCommandStep();
  *cursor = saved;
  return 1;
}

// ---- The expression field ---------------------------------------------------------------

namespace {

// The compile check of Enter, F10, Up and Down: 3 when the text compiles;
// otherwise the cursor goes to where the parse stopped, the error is shown, 2.
int rpExprCheck(EdField* f) {
  // Checks a copy without trailing blanks, so the field's own text is not altered.
  char text[ED_TEXT_MAX + 1];
  strCopyN(text, f->ef_buf, ED_TEXT_MAX);
  rpCutBlanks(text);
  calcLastError = 0;
  // Cleared so that a position from an earlier parse is not taken for this one.
  parseErrorPos = nullptr;
  if (parseExprCompile(text) > 0) return 3;
  size_t len = std::strlen(text);
  // An offset of 4 puts the cursor at 5, as the field counts from 1. A position outside this text
  // is ignored and the cursor goes just past its end.
  size_t at = parseErrorPos && parseErrorPos >= text && parseErrorPos <= text + len
                  ? static_cast<size_t>(parseErrorPos - text)
                  : len;
  f->ef_cur = static_cast<int16_t>(at + 1);
  // Result 2 is also what F6 gives with a name in the insert buffer, so the buffer is emptied here
  // to keep old text out of the field.
  f->ef_insbuf[0] = '\0';
  if (calcLastError)
    msgEvalError();
  else
    msgError(static_cast<int>(MSG_SHARED) | static_cast<int>(DBM_EXPR_NO_MESSAGE));
  return 2;
}

int rpExprKey(EdField* f) {
  switch (keyCurrent) {
    case RP_KEY_F5: {
      char text[ED_TEXT_MAX + 1];
      strCopyN(text, f->ef_buf, ED_TEXT_MAX);
      rpCutBlanks(text);
      // The full editor's text does not go back into the field. It is kept in rpExprResult without
      // its closing '~', and the key is turned into Esc; rpEditExpr picks it up when the line
      // input ends without a text.
      char* got = dbEditExpr(text);
      if (got) {
        size_t n = std::strlen(got);
        if (n > 0 && got[n - 1] == '~') got[n - 1] = '\0';
        memFree(&rpExprResult);
        rpExprResult = got;
        keyCurrent = RP_KEY_ESC;  // the field closes
      }
      return 3;
    }
    case RP_KEY_F6:
      f->ef_insbuf[0] = '\0';
      return dbPickField(nullptr, f->ef_insbuf, nullptr, 1, 0, 0, 0) > 0 ? 2 : 1;
    case RP_KEY_ENTER:
    case RP_KEY_F10:
    case RP_KEY_UP:
    case RP_KEY_DOWN:
      return rpExprCheck(f);
    default:
      return 3;
  }
}

}  // namespace

// The new text replaces *text, whose old block is freed; the caller owns the result. It may be an
// empty string, so 1 does not mean there is an expression. On 0 the old text stays.
int rpEditExpr(char** text) {
  if (!text) return 0;
  const int col = msgInfoBelow(RPM_EXPR_PROMPT);
  // A result left from an earlier edit would otherwise be taken for this one after Esc.
  memFree(&rpExprResult);
  const char* old = *text ? *text : "";
  // A text longer than the line field would be cut there, so it goes straight to the full editor.
  const bool oneLine = std::strlen(old) <= ED_TEXT_MAX;
  BtnRow* row = mbtnBarNewMsg(39, 0, ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD], nullptr);
  if (row) mbtnBarPush(row);
  char* result = nullptr;
  if (oneLine) {
    char buf[ED_TEXT_MAX + 1];
    strCopyN(buf, old, ED_TEXT_MAX);
    if (edLineInput(buf, ScreenLayout[LAY_PROMPT_ROW], col, ED_TEXT_MAX, scrColorRoles[ROLE_STANDARD], rpExprKey)) {
      result = memStrDup(edSharedText);
      if (!result) ++rpRun.errors;
    } else if (rpExprResult) {
      result = rpExprResult;
      rpExprResult = nullptr;
    }
  } else {
    result = dbEditExpr(old);
  }
  if (row) {
    // The row is freed only if it is the one that came off the bar.
    if (mbtnBarPop() == row) mbtnBarFree(row);
  }
  int replaced = 0;
  if (result) {
    memFree(text);
    *text = result;
    replaced = 1;
  }
  memFree(&rpExprResult);
  scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
  return replaced;
}

// ---- Form items --------------------------------------------------------------------------

int rpItemOverlap(const RpFormItem* list, int top, int left, int bottom, int right, const RpFormItem* skip,
                  int msg) {
  for (const RpFormItem* it = list; it; it = it->next) {
    if (it == skip) continue;
    // Edges are included: an item in columns 5 to 10 meets a rectangle starting at column 10, but
    // not one starting at 11. The skip argument lets an item be tested against the others without
    // meeting itself.
    if (it->top <= bottom && top <= it->bottom && it->left <= right && left <= it->right) {
      if (msg) msgError(msg);
      return 1;
    }
  }
  return 0;
}

// ---- Fonts ---------------------------------------------------------------------------------

const FontId* rpFontList(int* pos) {
  if (!pos) return nullptr;
  if (rpCur && *pos < 255) {
    int i = rpFontFind(*pos < 0 ? 0 : *pos);
    // A miss is coded as -1 minus the place where the number would stand: -3 gives index 2, the
    // entry with the next higher number. Past the last entry, *pos becomes 255 and the search
    // ends.
    if (i < 0) i = -1 - i;
    if (i < rpCur->fontCount) {
      *pos = rpCur->fonts[i].number;
      return &rpCur->fonts[i].font;
    }
  }
  *pos = 255;
  return nullptr;
}

// With a result, the picked number's entry is copied out, and an entry already in the report keeps
// its font. With null, the entry itself is given the picked font. A number not yet in the report
// is added first; the return is the font number, not the index.
int rpFontPick(RpFontEntry* result, int start) {
  if (!rpCur || !superPrint.fontPick) return -1;
  FontId picked{};
  int n = superPrint.fontPick(result ? 0 : 1, RP_FONTS_MAX, start, rpFontList, &picked, nullptr);
  if (n < 0) return n;
  int i = rpFontFind(n);
  if (i < 0) {
    RpFontEntry e{};
    e.number = static_cast<int16_t>(n);
    e.font = picked;
    i = rpFontAdd(&e);
    if (i < 0) return -1;
  }
  if (result) *result = rpCur->fonts[i];
  else rpCur->fonts[i].font = picked;
  return n;
}

int rpFontPickLast(RpFontEntry* result) {
  int n = rpFontPick(result, rpFontLastPicked);
  if (n >= 0) rpFontLastPicked = static_cast<int16_t>(n);
  // The remembered number comes back even when this pick was left, so the result does not tell
  // whether a font was picked.
  return rpFontLastPicked;
}

// ---- Option sheets ------------------------------------------------------------------------

int rpFormatStep(OptRec** current) {
  // Returns 3 when nothing was stepped, 1 after an ordinary step and 2 when the kind changed and
  // nfmtKindShow has altered which options show.
  OptRec* r = current ? *current : nullptr;
  if (!r) return 3;
  int value = r->opt_value, counted = 0;
  if (!optChoiceStep(r, &value, &counted)) return 3;
  r->opt_value = static_cast<int16_t>(value);
  r->opt_changed = 1;
  if (r->opt_key != RP_FORMAT_KIND_KEY) return 1;
  nfmtKindShow(r, value);
  return 2;
}

// ---- Texts and numbers -----------------------------------------------------------------

char* rpTrim(char* text) {
  // The result may point past the start of the text, so it must not be freed in its place.
  // Trailing blanks are cut in the caller's buffer.
  if (!text) return text;
  while (*text == ' ' || *text == '\t') ++text;
  rpCutBlanks(text);
  return text;
}

// For "ab~cdef" and n = 3 the pointers go to "ab", "cdef" and the end, and the width is 4. The '~'
// marks stay in the text, so a line must be measured with rpItemLen, not strlen.
int rpListWidth(char** lines, int n) {
  if (!lines || n < 1 || !lines[0]) return 0;
  char* at = lines[0];
  int widest = 0;
  for (int i = 0; i < n; ++i) {
    lines[i] = at;
    int len = rpItemLen(at);
    if (len > widest) widest = len;
    at += len;
    if (*at == '~') ++at;
  }
  return widest;
}

int rpItemLen(const char* text) {
  if (!text) return 0;
  const char* end = std::strchr(text, '~');
  return static_cast<int>(end ? end - text : static_cast<long>(std::strlen(text)));
}

char* rpFormatNumber(char* buf, double v, int style, unsigned format, int width) {
  // Only values below zero are left blank; zero is still printed.
  if (v < 0 && (style & 4)) {
    buf[0] = '\0';
    return buf;
  }
  return fmtNumber(buf, v, format, width);
}

// An empty name is accepted and gives index -1, meaning no table. Otherwise case is ignored and
// the search runs from the last table down, so of two equal names the later wins. On 0 the index
// is not set.
int rpFindTable(const char* name, int* index) {
  if (!name || !*name) {
    if (index) *index = -1;
    return 1;
  }
  DbView* v = dbCurView;
  if (!v || !v->vw_tables) return 0;
  for (int i = v->vw_ntables - 1; i >= 0; --i) {
    // One byte longer than the stored name, which leaves room for the end mark when the name fills
    // its field.
    char tname[sizeof v->vw_tables[i].vt_name + 1];
    strCopyN(tname, v->vw_tables[i].vt_name, sizeof v->vw_tables[i].vt_name);
    if (strcasecmp(tname, name) == 0) {
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

namespace {
size_t rpKeywordsLen;  // bytes of the copy before its end
}  // namespace

int rpKeywordsLoad() {
  rpKeywordsFree();
  const char* text = msgGetText(RPM_SUMMARY_WORDS, nullptr);
  rpKeywords = memStrDup(text ? text : "");
  if (!rpKeywords) return 0;
  // Must be taken before the blanks become end marks, after which strlen would see the first word
  // alone.
  rpKeywordsLen = std::strlen(rpKeywords);
  for (char* p = rpKeywords; *p; ++p)
    if (*p == ' ') *p = '\0';
  return 1;
}

void rpKeywordsFree() {
  memFree(&rpKeywords);
  rpKeywordsLen = 0;
}

// Walks from word to word over the end marks. With "sum avg" the length is 7: word 2 starts at 4,
// and word 3 would start at 8, past the end, so it gives "".
const char* rpKeyword(int n) {
  if (!rpKeywords || n < 1 || n > RP_KEYWORDS) return "";
  const char* p = rpKeywords;
  const char* end = rpKeywords + rpKeywordsLen;
  for (int i = 1; i < n; ++i) {
    p += std::strlen(p) + 1;
    if (p > end) return "";
  }
  return p;
}

void rpNameError(const char* name) {
  const char* text = msgGetText(RPM_NAME_ERROR, nullptr);
  // The message text serves as the format, so it has to take the name as its one string argument.
  msgErrorf(text ? text : "%s", name ? name : "");
}

// Only columns of kind 0 are compared by item number, and the first match in list order is
// returned.
RpColumn* rpColumnFind(RpColumn* first, int item) {
  if (item < 0) return nullptr;  // a name not in the view matches no column
  for (RpColumn* c = first; c; c = c->next)
    if (c->kind == 0 && c->item == item) return c;
  return nullptr;
}
