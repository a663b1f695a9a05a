// The criteria language of queries: a field's criterion (conditions on the
// field, a statistic name, or an arrow and an action) and the free criteria
// text (a leading condition, a second-condition section, an action section).
// Conditions and expressions are compiled by the item-check grammar and the
// expression compiler; this file adds the sections, keywords and node lists.
// On failure the error code is in calcLastError and dbqErrorPos lies inside
// the caller's text, never past its end.
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "db/commands/dbcheck.h"
#include "db/views/dbfield.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbquery.h"
#include "lang/expr/eval.h"
#include "lang/values/lchars.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"

const char* dbqErrorPos;

namespace {

enum : int { KW_MAX = 40, PE_SYNTAX = 4, PE_MEMORY = 58 };
char dbqKw[4][KW_MAX];  // 1248 to 1251, lower case

void dbqLoadKeywords() {
  for (int i = 0; i < 4; ++i) {
    dbqKw[i][0] = 0;
    msgGetText(DBQ_SECOND_COND + i, dbqKw[i], KW_MAX);
    for (char* p = dbqKw[i]; *p; ++p) *p = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
  }
}

const char* skipSpace(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '~') ++p;
  return p;
}

// The run of letters at p (the section words): its end.
const char* wordEnd(const char* p) {
  while (*p && langIsLetter(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Which of the keywords (1248 + k) the word p..end is, among first..last; -1 none.
int keywordOf(const char* p, const char* end, int first, int last) {
  const size_t n = static_cast<size_t>(end - p);
  if (!n || n >= KW_MAX) return -1;
  char w[KW_MAX];
  for (size_t i = 0; i < n; ++i) w[i] = static_cast<char>(langLower(static_cast<unsigned char>(p[i])));
  w[n] = 0;
  for (int k = first; k <= last; ++k)
    if (dbqKw[k - DBQ_SECOND_COND][0] && std::strcmp(w, dbqKw[k - DBQ_SECOND_COND]) == 0) return k;
  return -1;
}

DbCritNode* newNode() {
  auto* n = static_cast<DbCritNode*>(memAllocZero(sizeof(DbCritNode)));
  if (!n) calcLastError = PE_MEMORY;
  return n;
}

// Gives node an owned copy of code (len bytes) and one more 0 byte.
int nodeCode(DbCritNode* node, const uint8_t* code, size_t len, int kind) {
  if (len + 1 > 0xFFFF) {
    calcLastError = PE_SYNTAX;
    return 0;
  }
  node->cn_code = static_cast<uint8_t*>(memAlloc(len + 1));
  if (!node->cn_code) {
    calcLastError = PE_MEMORY;
    return 0;
  }
  std::memcpy(node->cn_code, code, len);
  node->cn_code[len] = 0;
  node->cn_len = static_cast<uint16_t>(len + 1);
  node->cn_kind = static_cast<int16_t>(kind);
  return 1;
}

// An expression from p into node (kind 4 or a whole condition), leaving *after
// where the compiler stopped. The expression compiler's own end byte stays.
int compileExpr(DbCritNode* node, const char* p, const char** after, int kind) {
  calcLastError = 0;
  parseErrorPos = nullptr;
  const int len = parseExprCompile(p);
  if (len <= 1) {
    if (!calcLastError) calcLastError = PE_SYNTAX;
    dbqErrorPos = parseErrorPos ? parseErrorPos : p;
    return 0;
  }
  *after = parseResult == 1 ? p + std::strlen(p) : tokPos;
  return nodeCode(node, calcCodeBuf, static_cast<size_t>(len), kind);
}

// The field name at p and "=" after it: the item, *after past the "=".
int fieldAndEquals(const char* p, const char** after) {
  const char* e = dbScanFieldName(skipSpace(p));
  if (!e) return -1;
  const int item = dbqFieldIndex();
  if (item < 0) return -1;
  e = skipSpace(e);
  if (*e != '=' || e[1] == '=') return -1;
  *after = e + 1;
  return item;
}

// A statistic name at p for an item of type: its code (15 to 23), *after past
// the name; 0 when the word is no statistic here (or is followed by "(").
int statisticAt(const char* p, int type, const char** after) {
  if (!langIsNameStart(static_cast<unsigned char>(*p))) return 0;
  const char* e = p;
  char w[TOK_TEXT_MAX];
  size_t n = 0;
  while (*e && langIsNameChar(static_cast<unsigned char>(*e)) && n + 1 < sizeof w)
    w[n++] = static_cast<char>(langLower(static_cast<unsigned char>(*e++)));
  w[n] = 0;
  if (langIsNameChar(static_cast<unsigned char>(*e))) return 0;
  const uint8_t* d = strTabFind(&calcFuncNames, w);
  if (!d || !(d[1] & TF_EXT) || d[0] < 15 || d[0] > 23) return 0;
  if ((type == 1 || type == 2) && d[0] != 16 && d[0] != 17 && d[0] != 23) return 0;
  const char* q = e;
  while (*q == ' ' || *q == '\t') ++q;
  if (*q == '(') return 0;
  *after = e;
  return d[0];
}

// A field condition at p (the item-check grammar in keyword mode) into node;
// *after is where the next token starts.
int compileCondition(DbCritNode* node, const char* p, int type, const char** after) {
  int (*savedHook)() = tokHook;
  const int savedMode = tokHookMode, savedField = dbFieldTokenMode, savedKw = dbCheckKeywordMode;
  tokHook = dbCheckTokenHook;
  tokHookMode = 1;
  dbFieldTokenMode = 1;
  dbCheckKeywordMode = 1;
  calcLastError = 0;
  parseErrorPos = nullptr;
  dbCheckBegin(type);
  tokPos = p;
  int n = -1;
  const int ok = tokNext();
  const char* start = tokAt;
  if (ok && tokType != 0) n = dbCheckExprRule(calcCodeBuf, CALC_CODE_BUF - 2);
  int r = 0;
  if (n > 0 && (tokType == OP_COMMA || (tokType == 0 && !tokText[0]))) {
    calcCodeBuf[n] = 0;  // the end byte of a check
    *after = tokType == OP_COMMA ? tokAt : tokAt + std::strlen(tokAt);
    r = nodeCode(node, calcCodeBuf, static_cast<size_t>(n) + 1, DBQ_FIELD_COND);
  } else {
    if (!calcLastError) calcLastError = PE_SYNTAX;
    dbqErrorPos = n > 0 ? tokAt : (parseErrorPos ? parseErrorPos : (start ? start : p));
  }
  tokHook = savedHook;
  tokHookMode = savedMode;
  dbFieldTokenMode = savedField;
  dbCheckKeywordMode = savedKw;
  return r;
}

// Keeps an error position inside [base, base + strlen(base)].
const char* clampInto(const char* base, const char* at) {
  const char* end = base + std::strlen(base);
  return at && at >= base && at <= end ? at : end;
}

}  // namespace

const char* dbqKeyword(int number) {
  if (number < DBQ_SECOND_COND || number > DBQ_DELETE) return "";
  if (!dbqKw[0][0]) dbqLoadKeywords();
  return dbqKw[number - DBQ_SECOND_COND];
}

void dbqNodesFree(DbCritNode** list) {
  while (*list) {
    DbCritNode* n = *list;
    *list = n->cn_next;
    memFree(&n->cn_code);
    memFree(&n);
  }
}

void dbqFieldsFree(DbFieldCrit** list) {
  while (*list) {
    DbFieldCrit* f = *list;
    *list = f->fc_next;
    memFree(&f->fc_text);
    dbqNodesFree(&f->fc_nodes);
    memFree(&f);
  }
}

int dbqFieldIndex() {
  DbView* v = dbCurView;
  if (!v || !tokText[0]) return -1;
  char name[TOK_TEXT_MAX];
  const char* t = tokText;
  size_t n = std::strlen(t);
  if (t[0] == '[' && n >= 2 && t[n - 1] == ']') {
    ++t;
    n -= 2;
  }
  if (n >= sizeof name) return -1;
  std::memcpy(name, t, n);
  name[n] = 0;
  int i = dbViewOps.findItem ? dbViewOps.findItem(v, name) : -1;
  if (i < 0) {
    // A name qualified with its file: the field part.
    if (const char* dot = std::strrchr(name, '.')) i = dbViewOps.findItem ? dbViewOps.findItem(v, dot + 1) : -1;
  }
  return i;
}

int dbqParse(DbQuery* query, const char* text) {
  dbqNodesFree(&query->dq_cond);
  dbqNodesFree(&query->dq_cond2);
  dbqNodesFree(&query->dq_actions);
  dbqErrorPos = nullptr;
  if (!text) return 1;
  char* copy = memStrDup(text);
  if (!copy) {
    calcLastError = PE_MEMORY;
    dbqErrorPos = text;
    return 0;
  }
  // When the caller passed the query's own text, positions are given in the
  // new copy, which holds the same bytes.
  if (query->dq_text == text) text = copy;
  memFree(&query->dq_text);
  query->dq_text = copy;
  dbqLoadKeywords();
  calcLastError = 0;
  DbCritNode* node = nullptr;
  const char* failAt = nullptr;
  const char* p = skipSpace(copy);
  auto fail = [&](const char* at) {
    if (!calcLastError) calcLastError = PE_SYNTAX;
    failAt = at;
    return 0;
  };
  int ok = 1;
  const char* wEnd = wordEnd(p);
  int kw = keywordOf(p, wEnd, DBQ_SECOND_COND, DBQ_ACTIONS);
  if (kw < 0 && *p) {
    node = newNode();
    const char* after = nullptr;
    if (!node) ok = fail(p);
    else if (!compileExpr(node, p, &after, DBQ_FIELD_COND)) ok = fail(dbqErrorPos);
    else {
      query->dq_cond = node;
      node = nullptr;
      p = skipSpace(after);
      wEnd = wordEnd(p);
      kw = keywordOf(p, wEnd, DBQ_SECOND_COND, DBQ_ACTIONS);
    }
  }
  while (ok && *p) {
    if (kw == DBQ_SECOND_COND && !query->dq_cond2) {
      const char* after = nullptr;
      const int item = fieldAndEquals(wEnd, &after);
      if (item < 0) {
        ok = fail(skipSpace(wEnd));
        break;
      }
      node = newNode();
      if (!node) {
        ok = fail(p);
        break;
      }
      if (!compileExpr(node, skipSpace(wEnd), &after, DBQ_FIELD_COND)) {
        ok = fail(dbqErrorPos);
        break;
      }
      node->cn_item = static_cast<int16_t>(item);
      query->dq_cond2 = node;
      node = nullptr;
      p = skipSpace(after);
    } else if (kw == DBQ_ACTIONS && !query->dq_actions) {
      const char* q = wEnd;
      for (;;) {
        q = skipSpace(q);
        node = newNode();
        if (!node) {
          ok = fail(q);
          break;
        }
        const char* e = wordEnd(q);
        const int ak = keywordOf(q, e, DBQ_RESTORE, DBQ_DELETE);
        if (ak >= 0) {
          node->cn_kind = ak == DBQ_RESTORE ? DBQ_RESTORE_NODE : DBQ_DELETE_NODE;
          q = e;
        } else {
          const char* after = nullptr;
          const int item = fieldAndEquals(q, &after);
          if (item < 0) {
            ok = fail(q);
            break;
          }
          if (!compileExpr(node, skipSpace(after), &q, DBQ_ASSIGN)) {
            ok = fail(dbqErrorPos);
            break;
          }
          node->cn_item = static_cast<int16_t>(item);
        }
        node->cn_next = query->dq_actions;
        query->dq_actions = node;
        node = nullptr;
        q = skipSpace(q);
        if (*q != ',') break;
        ++q;
      }
      if (!ok) break;
      p = skipSpace(q);
    } else {
      ok = fail(p);
      break;
    }
    wEnd = wordEnd(p);
    kw = keywordOf(p, wEnd, DBQ_SECOND_COND, DBQ_ACTIONS);
  }
  if (node) dbqNodesFree(&node);
  if (ok) return 1;
  // The position in the caller's text.
  const char* at = clampInto(copy, failAt);
  dbqErrorPos = text + (at - copy);
  return 0;
}

DbFieldCrit* dbqParseField(const char* text, int item) {
  DbView* v = dbCurView;
  dbqErrorPos = text;
  calcLastError = 0;
  if (!text || !v || item < 0 || item >= v->vw_nitems) {
    calcLastError = PE_SYNTAX;
    return nullptr;
  }
  dbqLoadKeywords();
  const int type = dbViewOps.itemType ? dbViewOps.itemType(v, item) : 0;
  auto* fc = static_cast<DbFieldCrit*>(memAllocZero(sizeof(DbFieldCrit)));
  char* copy = fc ? memStrDup(text) : nullptr;
  if (!copy) {
    memFree(&fc);
    calcLastError = PE_MEMORY;
    return nullptr;
  }
  fc->fc_item = static_cast<int16_t>(item);
  fc->fc_text = copy;
  DbCritNode** tail = &fc->fc_nodes;
  const char* p = copy;
  const char* failAt = nullptr;
  for (;;) {
    p = skipSpace(p);
    DbCritNode* node = newNode();
    if (!node) {
      failAt = p;
      break;
    }
    node->cn_item = static_cast<int16_t>(item);
    const char* after = nullptr;
    const char* we = wordEnd(p);
    int arrow = 0;
    if (p[0] == '<' && p[1] == '-') {
      arrow = 1;
      after = p + 2;
    } else if (keywordOf(p, we, DBQ_ACTIONS, DBQ_ACTIONS) >= 0) {
      arrow = 1;
      after = we;
    }
    int ok = 1;
    if (!arrow) {
      const int stat = statisticAt(p, type, &after);
      if (stat) {
        node->cn_kind = DBQ_FIELD_STAT;
        node->cn_len = static_cast<uint16_t>(stat);
      } else {
        ok = compileCondition(node, p, type, &after);
      }
    } else {
      const char* q = skipSpace(after);
      const char* e = wordEnd(q);
      const int ak = keywordOf(q, e, DBQ_RESTORE, DBQ_DELETE);
      if (ak >= 0) {
        node->cn_kind = ak == DBQ_RESTORE ? DBQ_RESTORE_NODE : DBQ_DELETE_NODE;
        after = e;
      } else if (!*q) {
        calcLastError = PE_SYNTAX;
        dbqErrorPos = q;
        ok = 0;
      } else {
        ok = compileExpr(node, q, &after, DBQ_ASSIGN);
      }
    }
    if (!ok) {
      failAt = dbqErrorPos;
      dbqNodesFree(&node);
      break;
    }
    *tail = node;
    tail = &node->cn_next;
    p = skipSpace(after);
    if (!*p) {
      dbqErrorPos = nullptr;
      return fc;
    }
    if (*p != ',') {
      failAt = p;
      break;
    }
    ++p;
  }
  if (!calcLastError) calcLastError = PE_SYNTAX;
  const char* at = clampInto(copy, failAt);
  dbqErrorPos = text + (at - copy);
  dbqFieldsFree(&fc);
  return nullptr;
}
