// Field names: the scan of one name into the tokenizer's name buffer and its
// resolution against the items of the open views. A list is cut into its
// elements in place (a terminator over each separator, put back afterwards);
// a qualified element changes the view in force for the rest of the list.
#include "db/views/dbfield.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"
#include "supervisor/keys/msgshow.h"

// Where the last scan or parse stood: the end after success, the offending element after a
// failure. It points into tokText while a list is parsed; dbParseFieldRefs turns it back into a
// place in its caller's text.
const char* dbParsePos;

namespace {

bool fldPrintable(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & 0x4001) != 0;
  return c >= 0x20 && c != 0x7F;
}
bool fldLetter(unsigned char c) { return (langClass(c) & 0x8006) != 0; }
bool fldLetterDigit(unsigned char c) { return (langClass(c) & 0x8606) != 0; }
bool fldDigit(unsigned char c) { return (langClass(c) & 0x0600) != 0; }
bool fldFileChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The test of c comes first because strchr also finds the terminator, which would let a scan run
  // past the end of the text.
  return c && std::strchr("!#$%&'()-^_`{}~@", c) != nullptr;
}

}  // namespace

// Returns the position after the name and leaves a copy in tokText for dbParseFieldList. On
// failure it returns null with tokText empty, since the copy is made only after every check.
const char* dbScanFieldName(const char* text) {
  char* buf = tokText;
  buf[0] = 0;
  dbParsePos = text;
  if (!text) return nullptr;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  const auto c0 = static_cast<unsigned char>(*p);
  if (c0 == '[') {
    ++p;
    for (;;) {
      const auto c = static_cast<unsigned char>(*p);
      // An unclosed list ends here at the terminator, and a second opening bracket is refused, so
      // lists do not nest.
      if (!c || c == '[' || !fldPrintable(c)) return nullptr;
      ++p;
      if (c == ']') break;
    }
  } else {
    if (fldFileChar(c0)) {
      const char* q = p;
      while (fldFileChar(static_cast<unsigned char>(*q))) ++q;
      // Only p moves past the qualifier; start stays before it, so SALES.AMOUNT is copied whole
      // and fldElement can split it later.
      if (*q == '.') p = q + 1;
    }
    if (!fldLetter(static_cast<unsigned char>(*p))) return nullptr;
    while (fldLetterDigit(static_cast<unsigned char>(*p))) ++p;
  }
  const size_t n = static_cast<size_t>(p - start);
  if (n > DB_FIELD_NAME_MAX) {
    msgError(DBM_FIELD_NAME_LONG);
    return nullptr;
  }
  std::memcpy(buf, start, n);
  buf[n] = 0;
  return p;
}

// Binary search through vw_nameindex, which must be in strCompareNoCase order of the item texts.
// Returns the item number, or -1 when the name is unknown or the index cannot be built.
int dbFindItemByName(DbView* view, const char* name) {
  if (!view || view->vw_nitems <= 0 || !view->vw_items) return -1;
  if (!view->vw_nameindex && !vwItemNameIndex(view)) return -1;
  // The name is cut to the length limit first and loses its trailing blanks after that, so a blank
  // left at the cut goes too.
  char key[DB_ITEM_NAME_CUT + 1];
  size_t n = 0;
  while (n < DB_ITEM_NAME_CUT && name[n]) {
    key[n] = name[n];
    ++n;
  }
  while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\t')) --n;
  key[n] = 0;
  int low = 0, high = view->vw_nitems - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int item = view->vw_nameindex[mid];
    if (item < 0 || item >= view->vw_nitems) return -1;
    const int d = strCompareNoCase(key, vwItemText(&view->vw_items[item], 0));
    if (d == 0) return item;
    if (d < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

namespace {

// The state of one dbParseFieldList call.
struct FldParse {
  DbView** views;
  // Above 0, the number of entries in views; 0 stands for the evaluation view or else the current
  // one; below 0, qualifiers are looked up among all open views.
  int count;
  DbView* inForce;
  DbFieldRef** list;
  // A limit above 0 means the caller's array has that much room; 0 means the array is allocated
  // here and grows. With zero set, field number 0 is accepted as item -1.
  int limit, store, zero;
  int found;
  int capacity;
  bool owned;  // *list is an array this call allocated
};

// FLD_STOP ends the list but keeps the fields found so far; FLD_FAIL makes a storing call drop
// them all.
enum FldStep { FLD_OK, FLD_STOP, FLD_FAIL };

// A view answers to the stem of its own name or to that of its first file.
bool fldStemIs(DbView* v, const char* stem) {
  if (!v) return false;
  char buf[FILE_PATH_MAX];
  if (v->vw_name[0] && strCompareNoCase(dbNameStem(buf, v->vw_name), stem) == 0) return true;
  DbHandle* h = v->vw_files && v->vw_nfiles ? v->vw_files[0] : nullptr;
  return h && h->fileState && strCompareNoCase(h->fileState->stem, stem) == 0;
}

DbView* fldFindView(const FldParse& s, const char* stem) {
  if (s.count > 0) {
    for (int i = 0; i < s.count; ++i)
      if (fldStemIs(s.views[i], stem)) return s.views[i];
    return nullptr;
  }
  if (s.count == 0) {
    DbView* v = dbEvalView ? dbEvalView : dbCurView;
    return fldStemIs(v, stem) ? v : nullptr;
  }
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (fldStemIs(v, stem)) return v;
  return nullptr;
}

// One end: a field number (its leading digits) or a name. 1 with the index.
int fldResolveEnd(DbView* v, const char* text, int zero, int* index) {
  if (!v || v->vw_nitems <= 0 || !v->vw_items) return 0;
  // Text that starts with a digit is never looked up as a name. Numbers count from 1, so 3 gives
  // index 2.
  if (fldDigit(static_cast<unsigned char>(*text))) {
    long n = 0;
    for (const char* p = text; fldDigit(static_cast<unsigned char>(*p)); ++p) {
      n = n * 10 + (*p - '0');
      // Stopping here keeps a long run of digits from overflowing n.
      if (n > 100000) return 0;
    }
    if (n >= 1 && n <= v->vw_nitems) {
      *index = static_cast<int>(n - 1);
      return 1;
    }
    if (n == 0 && zero) {
      *index = -1;
      return 1;
    }
    return 0;
  }
  const int i = dbFindItemByName(v, text);
  if (i < 0) return 0;
  *index = i;
  return 1;
}

FldStep fldAdd(FldParse& s, int first, int last) {
  if (last < first) return FLD_STOP;
  const int n = last - first + 1;
  // A range that does not fit is left out whole: with limit 5 and 4 fields found, a range of two
  // adds nothing and the result stays 4.
  if (s.limit > 0 && s.found + n > s.limit) return FLD_STOP;
  if (s.store) {
    if (s.limit == 0 && s.found + n > s.capacity) {
      // Either size is enough: found never exceeds capacity, so ten more places hold any n up to
      // 10, and a longer range gets its exact room.
      const int grown = n > 10 ? s.found + n : s.capacity + 10;
      auto* fresh = static_cast<DbFieldRef*>(memAllocZero(sizeof(DbFieldRef) * static_cast<size_t>(grown)));
      if (!fresh) return FLD_FAIL;
      if (*s.list && s.found) std::memcpy(fresh, *s.list, sizeof(DbFieldRef) * static_cast<size_t>(s.found));
      // Only an array from an earlier growth of this call is freed, and only after its entries are
      // copied.
      if (s.owned) memFree(s.list);
      *s.list = fresh;
      s.owned = true;
      s.capacity = grown;
    }
    for (int i = first; i <= last; ++i) (*s.list)[s.found + i - first] = {s.inForce, static_cast<int16_t>(i)};
  }
  s.found += n;
  return FLD_OK;
}

char* fldSkipBlanks(char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// One element, terminated in place by the caller.
FldStep fldElement(FldParse& s, char* e) {
  // Everything before the first dot is the file stem, so a qualified range carries its qualifier
  // before the first end, and both ends belong to that view.
  if (char* dot = std::strchr(e, '.')) {
    *dot = 0;
    DbView* v = fldFindView(s, e);
    *dot = '.';
    if (!v) return FLD_FAIL;
    s.inForce = v;
    e = fldSkipBlanks(dot + 1);
  }
  if (char* bar = std::strchr(e, '|')) {
    *bar = 0;
    int first = 0, last = 0;
    const int ok = fldResolveEnd(s.inForce, e, 0, &first);
    *bar = '|';
    if (!ok || !fldResolveEnd(s.inForce, fldSkipBlanks(bar + 1), 0, &last) || first < 0 || last < 0)
      return FLD_FAIL;
    return fldAdd(s, first, last);
  }
  int index = 0;
  if (!fldResolveEnd(s.inForce, e, s.zero, &index)) return FLD_FAIL;
  return fldAdd(s, index, index);
}

}  // namespace

// Parses the name already in tokText and returns the number of fields. The separators it
// overwrites are put back, so the text is whole again afterwards.
int dbParseFieldList(DbView** views, DbFieldRef** list, int count, int limit, int store, int zero) {
  FldParse s{views, count, nullptr, list, limit, store && list, zero, 0, 0, false};
  s.inForce = count > 0 ? (views ? views[0] : nullptr) : (dbEvalView ? dbEvalView : dbCurView);
  if (!s.inForce) return 0;
  if (s.store && limit == 0) *list = nullptr;
  char* name = tokText;
  FldStep step = FLD_OK;
  if (*name == '[') {
    char* p = fldSkipBlanks(name + 1);
    char* close = std::strrchr(p, ']');
    if (!close) {
      dbParsePos = p;
      step = FLD_FAIL;
    }
    while (step == FLD_OK) {
      char* semi = std::strchr(p, ';');
      // A semicolon behind the closing bracket is not part of the list.
      if (semi && semi > close) semi = nullptr;
      char* cut = semi ? semi : close;
      const char kept = *cut;
      *cut = 0;
      dbParsePos = p;
      step = fldElement(s, p);
      *cut = kept;
      if (step != FLD_OK) break;
      if (!semi) {
        dbParsePos = close + 1;
        break;
      }
      p = fldSkipBlanks(semi + 1);
    }
  } else {
    dbParsePos = name;
    step = fldElement(s, name);
    if (step == FLD_OK) dbParsePos = name + std::strlen(name);
  }
  if (step == FLD_FAIL && s.store) {
    s.found = 0;
    // The array is freed only if it was allocated here; a caller's own array stays, with 0 as the
    // count.
    if (s.owned) memFree(list);
  }
  return s.found;
}

int dbParseFieldRefs(const char* text, DbFieldRef** list, int limit) {
  const char* after = dbScanFieldName(text);
  if (!after) {
    dbParsePos = text;
    // The list pointer is not touched on this path, so a caller that frees it afterwards must set
    // it to null beforehand.
    return 0;
  }
  // The name starts where the scan stopped skipping blanks: its length back
  // from the position after it.
  const char* start = after - std::strlen(tokText);
  const int n = dbParseFieldList(nullptr, list, -1, limit, 1, 0);
  // For two blanks and then [A;Q] with Q unknown, the parse stops at offset 3 of tokText, which is
  // offset 5 of the text.
  dbParsePos = start + (dbParsePos - tokText);
  return n;
}

// Does no scan itself: tokText must already hold the name.
int dbValidateFieldList(DbFieldRef** list, int limit) { return dbParseFieldList(nullptr, list, 0, limit, 1, 0); }

DbFieldListPrompt* dbFieldListState;

// Returns the field count, or 0. The save buffer must be as large as the prompt's text: it takes
// the trimmed input first and the bracketed form on success.
int dbFieldListCheck(char* save, DbFieldRef* list) {
  DbFieldListPrompt* p = dbFieldListState;
  if (!p || !save) return 0;
  // 1. Blanks off both ends; the typed text kept.
  char* t = p->text;
  t[sizeof p->text - 1] = 0;
  size_t skip = 0;
  while (t[skip] == ' ' || t[skip] == '\t') ++skip;
  std::memmove(t, t + skip, std::strlen(t + skip) + 1);
  size_t n = std::strlen(t);
  while (n && (t[n - 1] == ' ' || t[n - 1] == '\t')) t[--n] = 0;
  std::memcpy(save, t, n + 1);
  // 2. The bracketed list form, within the edit text's size.
  if (!std::strchr(t, '[') && n + 1 < sizeof p->text) {
    std::memmove(t + 1, t, n + 1);
    t[0] = '[';
    ++n;
  }
  if (!std::strchr(t, ']')) {
    // A trailing semicolon goes before the bracket is added, so [A; becomes [A] and not a list
    // with an empty last element.
    if (n && t[n - 1] == ';') t[--n] = 0;
    if (n + 1 < sizeof p->text) {
      t[n++] = ']';
      t[n] = 0;
    }
  }
  // 3.-5.
  if (!dbScanFieldName(t)) return 0;
  // The caller's list has room for the prompt's limit; without a limit the
  // fields are only counted.
  const int store = list && p->limit > 0 ? ((list[0].view != nullptr) == (p->mode != 0)) : 0;
  DbFieldRef* into = list;
  const int count = dbParseFieldList(p->views, &into, p->viewCount, p->limit, store, p->zero);
  if (count > 0) {
    std::memcpy(save, t, std::strlen(t) + 1);
    return count;
  }
  // 7.
  p->errorColumn = static_cast<int>(dbParsePos - tokText);
  p->cursor = p->errorColumn;
  msgError(DBM_NOT_FIELD_LIST);
  // Puts back what was typed, without the brackets added above.
  std::snprintf(p->text, sizeof p->text, "%s", save);
  return 0;
}
