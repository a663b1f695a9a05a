// The expression editor and the file-opening expressions of views.
#include "db/services/dbexpred.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/textedit.h"

// ---- The expression editor --------------------------------------------------------

void dbExprLineCol(const char* text, const char* at, int* line, int* col) {
  int l = 1, c = 1;
  for (const char* p = text; p && *p && p < at; ++p) {
    if (*p == '~') {
      ++l;
      c = 1;
    } else {
      ++c;
    }
  }
  *line = l;
  *col = c;
}

namespace {

// The editor covers the whole screen: what it covered (a designer's frame and
// title, a sheet, the status rows) comes back when it ends, whether it gave an
// expression or was left, after an error too; callers that change the screen
// with the result draw on top of that.
char* dbEditExprRun(const char* start);

}  // namespace

char* dbEditExpr(const char* start) {
  CellRect screen = {1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  void* saved = nullptr;
  popupSave(&screen, &saved);
  char* result = dbEditExprRun(start);
  popupRestore(&screen, &saved);
  return result;
}

namespace {

char* dbEditExprRun(const char* start) {
  char title[80];
  msgGetText(DBM_EXPR_TITLE, title, sizeof title);
  char* kept = nullptr;
  int line = 1, col = 1;
  for (;;) {
    EdParams p{};
    edScreenParams(&p, title, 0);
    p.ed_bufsize = DB_EXPR_EDIT_MAX;
    p.ed_text = kept ? kept : (start ? start : "");
    p.ed_keyhook = edModuleKeyHook;
    p.ed_line0 = line;
    p.ed_col0 = static_cast<int16_t>(col);
    char* result = edEdit(&p);
    if (!result) {
      memFree(&kept);
      return nullptr;
    }
    calcLastError = 0;
    parseErrorPos = nullptr;
    if (parseExprCompile(result)) {
      memFree(&kept);
      return result;
    }
    memFree(&kept);
    kept = result;
    const char* at = parseErrorPos && parseErrorPos >= kept && parseErrorPos <= kept + std::strlen(kept)
                         ? parseErrorPos
                         : kept + std::strlen(kept);
    dbExprLineCol(kept, at, &line, &col);
    if (calcLastError)
      msgEvalError();
    else
      msgError(static_cast<int>(MSG_SHARED) | static_cast<int>(DBM_EXPR_NO_MESSAGE));
  }
}

}  // namespace

// ---- File-opening expressions --------------------------------------------------------

namespace {

enum { FX_NAME, FX_KIND, FX_SERVER, FX_USER, FX_PASSWORD, FX_TEXTS };

struct DbFileExpr {
  DbFileExpr* next;
  DbFileExpr** back;  // the predecessor's next field
  char* view;         // the view's name
  uint32_t slot;
  char* texts[FX_TEXTS];
};

DbFileExpr* fxList;

DbFileExpr* fxFind(const char* view, uint32_t slot) {
  for (DbFileExpr* e = fxList; e; e = e->next)
    if (e->slot == slot && std::strcmp(e->view, view) == 0) return e;
  return nullptr;
}

void fxFreeTexts(DbFileExpr* e) {
  for (char*& t : e->texts) memFree(&t);
}

void fxUnlink(DbFileExpr* e) {
  *e->back = e->next;
  if (e->next) e->next->back = e->back;
  fxFreeTexts(e);
  memFree(&e->view);
  memFree(&e);
}

void fxCopyOut(char* out, const char* text) {
  if (!out) return;
  std::snprintf(out, DB_FILE_EXPR_OUT, "%s", text ? text : "");
}

// "%s (%s)": the report's text and the whole expression text.
int fxReport(const char* text) {
  char what[256];
  msgGetText(DBM_EXPR_FAILED, what, sizeof what);
  msgErrorf("%s (%s)", what, text);
  return 1;
}

// Evaluates one "=" text; the number of a kind, the text of the others.
int fxEvalOne(const char* text, bool kind, char* out, int* number) {
  calcLastError = 0;
  const int len = parseExprCompile(text + 1);
  if (len <= 1 || calcLastError) return fxReport(text);
  DbView* savedView = dbCurView;
  const int savedRestricted = calcRestricted;
  dbCurView = nullptr;
  calcRestricted = 1;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  calcRestricted = savedRestricted;
  dbCurView = savedView;
  int bad = !v || calcLastError || v->type == CV_ERROR;
  if (!bad && kind) {
    bad = v->type != CV_NUMBER;
    if (!bad) *number = static_cast<int>(v->v.num);
  } else if (!bad) {
    bad = !calcIsText(v);
    if (!bad) fxCopyOut(out, v->v.str.ptr);
  }
  if (v) calcPop();
  return bad ? fxReport(text) : 0;
}

}  // namespace

int dbFileExprEval(const char* name, const char* kind, const char* server, const char* user, const char* password,
                   DbView* view, int slot, char* nameOut, int* kindOut, char* serverOut, char* userOut,
                   char* passwordOut) {
  const char* in[FX_TEXTS] = {name ? name : "", kind, server, user, password};
  char* out[FX_TEXTS] = {nameOut, nullptr, serverOut, userOut, passwordOut};
  for (int i = 0; i < FX_TEXTS; ++i)
    if (in[i] && out[i]) fxCopyOut(out[i], in[i]);
  if (kindOut) *kindOut = -1;
  for (int i = 0; i < FX_TEXTS; ++i) {
    if (!in[i] || in[i][0] != '=') continue;
    int number = -1;
    char value[DB_FILE_EXPR_OUT];
    if (fxEvalOne(in[i], i == FX_KIND, value, &number)) return 1;
    if (i == FX_KIND) {
      if (kindOut) *kindOut = number;
    } else {
      fxCopyOut(out[i], value);
    }
  }
  if (!view) return 0;
  DbFileExpr* e = fxFind(view->vw_name, static_cast<uint32_t>(slot));
  if (!e) {
    e = static_cast<DbFileExpr*>(memAllocZero(sizeof(DbFileExpr)));
    if (!e) return -1;
    e->view = memStrDup(view->vw_name);
    if (!e->view) {
      memFree(&e);
      return -1;
    }
    e->slot = static_cast<uint32_t>(slot);
    DbFileExpr** end = &fxList;
    while (*end) end = &(*end)->next;
    *end = e;
    e->back = end;
  }
  fxFreeTexts(e);
  for (int i = 0; i < FX_TEXTS; ++i) {
    // A password typed as it is is never kept: a view file written back
    // from these texts must not hold it.
    if (i == FX_PASSWORD && (!in[i] || in[i][0] != '=')) continue;
    if (i != FX_NAME && (!in[i] || !in[i][0])) continue;
    e->texts[i] = memStrDup(in[i]);
    if (!e->texts[i]) return -1;
  }
  return 0;
}

int dbFileExprGet(DbView* view, int slot, char* nameOut, char* kindOut, char* serverOut, char* userOut,
                  char* passwordOut) {
  const DbFileExpr* e = view ? fxFind(view->vw_name, static_cast<uint32_t>(slot)) : nullptr;
  if (!e) return 0;
  fxCopyOut(nameOut, e->texts[FX_NAME]);
  fxCopyOut(serverOut, e->texts[FX_SERVER]);
  fxCopyOut(userOut, e->texts[FX_USER]);
  fxCopyOut(passwordOut, e->texts[FX_PASSWORD]);
  fxCopyOut(kindOut, e->texts[FX_KIND]);
  return 1;
}

// Every set of the view goes, also those of slots the view no longer has
// (its files are closed before it is freed).
void dbFileExprDrop(DbView* view) {
  if (!view) return;
  for (DbFileExpr* e = fxList; e;) {
    DbFileExpr* next = e->next;
    if (std::strcmp(e->view, view->vw_name) == 0) fxUnlink(e);
    e = next;
  }
}

void dbFileExprClear() {
  while (fxList) fxUnlink(fxList);
}
