// Editing the field picker's list text. Elements end at ";" (a "[" or "]"
// typed by hand also ends one); a qualified element puts its file in force
// for the unqualified elements after it, so insertions and removals keep a
// qualifier wherever a following element depends on it.
#include "db/views/dbpickedit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/str.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/dbpick.h"
#include "db/views/vwaccess.h"

namespace {

// Edits the bracketless field list of a DbPickEdit as plain text. dbPickElements splits it into
// spans and resolves each against the view in force, which starts as views[0] and changes at a
// qualifier. dbPickRemove works from those spans, while dbPickInsert scans the characters itself,
// because it has to place text at a cursor. Both change a string copy and store text and cursor
// together at the end, so a result of 0 leaves the caller's struct as it was.
std::string pickStem(const DbView* v) {
  char buf[FILE_PATH_MAX];
  dbNameStem(buf, v->vw_name);
  return buf;
}

std::string pickTrimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// Stems compare without regard to case. When two views have the same stem, the first in the array
// wins.
DbView* pickViewOfStem(const DbPickEdit* e, const std::string& stem) {
  for (int i = 0; i < e->count; ++i)
    if (strCompareNoCase(pickStem(e->views[i]).c_str(), stem.c_str()) == 0) return e->views[i];
  return nullptr;
}

bool isSep(char c) { return c == ';' || c == '[' || c == ']'; }

// The text of items first..last of v: one name, two names, or a range.
std::string pickRangeText(DbView* v, int first, int last) {
  std::string s = vwItemName(v, first);
  // Two neighbours become separate elements and a longer run a range: items 3 to 4 are joined by a
  // semicolon, items 3 to 5 by a bar.
  if (last > first) s += std::string(last > first + 1 ? "|" : ";") + vwItemName(v, last);
  return s;
}

}  // namespace

// In A;CUST.B|C;D the second element spans 2 to 10 with its name at 7, and D, from 11 to 12,
// belongs to CUST because that qualifier is still in force.
std::vector<DbPickElement> dbPickElements(const DbPickEdit* e, const char* text) {
  std::vector<DbPickElement> out;
  DbView* inForce = e->count > 0 ? e->views[0] : nullptr;
  const int len = static_cast<int>(std::strlen(text));
  for (int at = 0; at < len;) {
    if (isSep(text[at])) {
      ++at;
      continue;
    }
    int end = at;
    while (end < len && !isSep(text[end])) ++end;
    DbPickElement el{at, end, at, 0, inForce, -1, -1};
    std::string body(text + at, static_cast<size_t>(end - at));
    const size_t dot = body.find('.');
    if (dot != std::string::npos) {
      el.qualified = 1;
      el.nameStart = at + static_cast<int>(dot) + 1;
      el.view = pickViewOfStem(e, pickTrimmed(body.substr(0, dot)));
      // An unknown stem puts null in force, so the unqualified names after it stay unresolved as
      // well, until the next known qualifier.
      inForce = el.view;
      body = body.substr(dot + 1);
    }
    const std::string name = pickTrimmed(body);
    if (el.view && !name.empty()) {
      const size_t bar = name.find('|');
      const std::string a = pickTrimmed(name.substr(0, bar));
      const std::string b = bar == std::string::npos ? a : pickTrimmed(name.substr(bar + 1));
      const int f = dbFindItemByName(el.view, a.c_str());
      const int l = dbFindItemByName(el.view, b.c_str());
      // Both ends must be found, or first stays -1 and dbPickRemove passes the element over.
      // Ordering the ends makes a range typed backwards cover the same items.
      if (f >= 0 && l >= 0) {
        el.first = f < l ? f : l;
        el.last = f < l ? l : f;
      }
    }
    // The test takes the whole span, so a bare qualifier such as CUST. is still listed, with first
    // at -1, while blanks between two separators are not.
    if (!pickTrimmed(std::string(text + at, static_cast<size_t>(end - at))).empty()) out.push_back(el);
    at = end;
  }
  return out;
}

int dbPickInsert(DbPickEdit* e, int first, int last) {
  if (e->current < 0 || e->current >= e->count || first < 0) return 0;
  DbView* cur = e->views[e->current];
  if (last >= cur->vw_nitems || first > last) return 0;
  std::string t = e->text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  int cursor = e->cursor < 0 ? 0 : e->cursor;
  // 1. The insertion point.
  int at;
  bool inside = cursor < static_cast<int>(t.size());
  if (inside) {
    at = 0;
    // Going back to the start of the element keeps a pick from splitting a name: in AB;CD a cursor
    // at 4 gives the insertion point 3, before CD.
    for (int i = cursor - 1; i >= 0; --i)
      if (t[static_cast<size_t>(i)] == '[' || t[static_cast<size_t>(i)] == ';') {
        at = i + 1;
        break;
      }
  } else {
    if (!t.empty() && !std::strchr("[.|;]", t.back()) && t.size() < DB_PICK_TEXT_MAX) t += ';';
    at = static_cast<int>(t.size());
  }
  while (at < static_cast<int>(t.size()) && t[static_cast<size_t>(at)] == ' ') ++at;
  // 2. The qualifier, and the file in force before the insertion point.
  std::string qualifier;
  DbView* before = e->count > 0 ? e->views[0] : nullptr;
  const std::string stem = pickStem(cur);
  if (e->count > 1) {
    const std::string rest = t.substr(static_cast<size_t>(at));
    const bool startsQualified = rest.size() > stem.size() && rest[stem.size()] == '.' &&
                                 strCompareNoCaseN(rest.c_str(), stem.c_str(), static_cast<int>(stem.size())) == 0;
    int dot = -1;
    for (int i = at - 1; i >= 0; --i)
      if (t[static_cast<size_t>(i)] == '.') {
        dot = i;
        break;
      }
    if (dot >= 0) {
      int s = dot;
      while (s > 0 && !isSep(t[static_cast<size_t>(s - 1)])) --s;
      before = pickViewOfStem(e, pickTrimmed(t.substr(static_cast<size_t>(s), static_cast<size_t>(dot - s))));
    }
    if (startsQualified) {
      at += static_cast<int>(stem.size()) + 1;
    } else if (before != cur) {
      // Inside a range of another file nothing can go.
      for (int i = at - 1; i >= 0; --i) {
        const char c = t[static_cast<size_t>(i)];
        // Going back from an element's start meets a separator at once, so the bar turns up only
        // when appending after an unfinished range such as A|.
        if (c == '|') return 0;
        if (isSep(c)) break;
      }
      qualifier = stem + ".";
    }
  }
  // 3.
  std::string ins = qualifier + pickRangeText(cur, first, last) + ";";
  // 4. An unqualified element after the insertion keeps the file it had.
  if (inside && at < static_cast<int>(t.size()) && before && before != cur) {
    int end = at;
    while (end < static_cast<int>(t.size()) && !isSep(t[static_cast<size_t>(end)])) ++end;
    if (t.substr(static_cast<size_t>(at), static_cast<size_t>(end - at)).find('.') == std::string::npos)
      ins += pickStem(before) + ".";
  }
  // 5.
  if (t.size() + ins.size() > DB_PICK_TEXT_MAX) return 0;
  t.insert(static_cast<size_t>(at), ins);
  std::snprintf(e->text, sizeof e->text, "%s", t.c_str());
  // Appending A to an empty text leaves A; with the cursor at 2, the new end, so the next pick
  // follows on.
  e->cursor = at + static_cast<int>(ins.size());
  return 1;
}

int dbPickRemove(DbPickEdit* e, int entry) {
  if (e->current < 0 || e->current >= e->count || entry < 0) return 0;
  DbView* cur = e->views[e->current];
  const std::vector<DbPickElement> els = dbPickElements(e, e->text);
  for (size_t k = 0; k < els.size(); ++k) {
    const DbPickElement& el = els[k];
    if (el.view != cur || el.first < 0 || entry < el.first || entry > el.last) continue;
    std::string t = e->text;
    // What stays of the range.
    std::string pieces;
    // Taking item 5 out of 2 to 8 leaves the ranges 2 to 4 and 6 to 8. A qualifier in front of the
    // name holds for both pieces.
    if (el.first < entry) pieces = pickRangeText(cur, el.first, entry - 1);
    if (entry < el.last) {
      if (!pieces.empty()) pieces += ';';
      pieces += pickRangeText(cur, entry + 1, el.last);
    }
    if (!pieces.empty()) {
      t.replace(static_cast<size_t>(el.nameStart), static_cast<size_t>(el.end - el.nameStart), pieces);
      std::snprintf(e->text, sizeof e->text, "%s", t.c_str());
      e->cursor = el.start;
      return 1;
    }
    // The whole element goes with its separator; a qualifier that the next,
    // unqualified element relies on stays.
    int cutFrom = el.start;
    // In CUST.B;D removing B cuts from 5 to 7 and leaves CUST.D; cutting from 0 would move D to
    // the file in force before it.
    if (el.qualified && k + 1 < els.size() && !els[k + 1].qualified) cutFrom = el.nameStart;
    int cutTo = el.end;
    if (cutTo < static_cast<int>(t.size()) && t[static_cast<size_t>(cutTo)] == ';') ++cutTo;
    t.erase(static_cast<size_t>(cutFrom), static_cast<size_t>(cutTo - cutFrom));
    std::snprintf(e->text, sizeof e->text, "%s", t.c_str());
    e->cursor = el.start;
    return 1;
  }
  return 0;
}
