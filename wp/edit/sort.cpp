// The sort command (56): the paragraphs of a column block by the text between
// the block's columns, the rows of a table by one column, or the paragraphs
// of one column of a parallel-column table. Sorting never
// copies text: whole units of lines (a paragraph, a table row) are relinked
// in the new order; page-break and graph lines stay at their line counts.
// What a reader must not get wrong: every way out (a refused unit, no
// memory, an abort) leaves the lines in their old order, and the document's
// last line keeps the end-of-document code whichever unit comes last.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/sort.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/edit/tblcmd.h"
#include "wp/model/tblcol.h"
#include "wp/edit/tblops.h"
#include "wp/edit/textcmds.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

namespace {

WpCursor& scur() { return wpCtx.cx_cur; }
int soByte() { return cmdCursor ? *cmdCursor++ : 0; }

enum { SO_KEY = 20 };

struct SoUnit {
  WpLineNode* first;
  WpLineNode* last;
  char key[SO_KEY + 1];  // the first 20 characters of the key text
  std::string full;      // the whole key text, for ties when full comparison is on
};

struct SoRun {
  int order;   // 1 ascending, 0 descending
  int full;    // ties are settled by the whole key text
  int error;   // message number, 0 none
};
SoRun soRun;

// The shown characters of line from page column a to column b (inclusive),
// as the cursor lays them out; trailing blanks cut.
std::string soKeyText(WpLineNode* line, int a, int b) {
  WpCursor& cu = scur();
  const WpCursor keep = cu;
  std::string out;
  cu.cu_line = line;
  cu.cu_tblCol = 0;
  wpCursorLineStart();
  for (int guard = 0; guard < 4096; ++guard) {
    const uint8_t c = *cu.cu_pos;
    if (wpIsLineEnd(c) || cu.cu_col > b) break;
    if (cu.cu_col >= a) {
      const size_t at = static_cast<size_t>(cu.cu_col - a);
      if (out.size() < at) out.append(at - out.size(), ' ');
      if (c > 0 && c < TK_FIRST) out.push_back(static_cast<char>(c));
      else if (c == TK_CODE && cu.cu_codeLen == 4 && wpCtx.cx_c1Type == C1_LITERAL) out.push_back(static_cast<char>(wpCtx.cx_c1Value));
      else out.push_back(' ');
    }
    if (!wpCursorNextChar() || cu.cu_line != line) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  wpPosRestore(&keep);
  return out;
}

int soCompare(const void* x, const void* y) {
  const SoUnit* a = static_cast<const SoUnit*>(x);
  const SoUnit* b = static_cast<const SoUnit*>(y);
  int c = dictcomp(a->key, b->key);
  if (c == 0 && soRun.full) c = dictcomp(a->full.c_str(), b->full.c_str());
  if (c == 0) return 0;
  const int r = c < 0 ? 1 : -1;
  return soRun.order ? -r : r;
}

// Counts of the paired codes of a unit: index, contents, hidden, keep.
// 1 when every count is back at 0 and never fell below it.
bool soBalanced(WpLineNode* first, WpLineNode* last) {
  int n[4] = {0, 0, 0, 0};
  bool neg = false;
  for (WpLineNode* l = first;; l = l->ln_next) {
    for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
        const uint8_t* p = c->ck_text + o;
        int k = -1, d = 0;
        if (p[0] == TK_MARK && o + 2 < c->ck_len && p[2] == MK_INDEX) k = 0, d = 1;
        else if (p[0] == TK_IDX_END) k = 0, d = -1;
        else if (p[0] == TK_CODE && p[1] == C1_TOC_ON) k = 1, d = 1;
        else if (p[0] == TK_CODE && p[1] == C1_TOC_OFF) k = 1, d = -1;
        else if (p[0] == TK_HIDE_ON) k = 2, d = 1;
        else if (p[0] == TK_HIDE_OFF) k = 2, d = -1;
        else if (p[0] == TK_CODE && p[1] == C1_KEEP_ON) k = 3, d = 1;
        else if (p[0] == TK_CODE && p[1] == C1_KEEP_OFF) k = 3, d = -1;
        if (k >= 0 && (n[k] += d) < 0) neg = true;
      }
    if (l == last) break;
  }
  return !neg && !n[0] && !n[1] && !n[2] && !n[3];
}

bool soLastLine(const WpLineNode* l) {
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (c->ck_text[o] == TK_EOD) return true;
  return false;
}
// Sets the line end of l (its last 238 or 239) to code.
void soEndCode(WpLineNode* l, uint8_t code) {
  uint8_t* end = nullptr;
  for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (c->ck_text[o] == TK_EOL || c->ck_text[o] == TK_EOD) end = c->ck_text + o;
  if (end) *end = code;
}

// The font in force at the end of line.
int soFontAtEnd(const WpLineNode* l) {
  int f = l->ln_font;
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (c->ck_text[o] == TK_CODE && o + 3 < c->ck_len && c->ck_text[o + 1] == C1_FONT) f = c->ck_text[o + 2];
  return f;
}

// When the line before line ends in another font than line starts in, the
// line begins with the pair (inherited font, own font).
void soFontRepair(WpLineNode* line) {
  WpLineNode* before = line->ln_prev;
  while (!(before->ln_kind & LK_HEAD) && !wpIsTextLine(before)) before = before->ln_prev;
  if ((before->ln_kind & LK_HEAD) || !line->ln_text) return;
  const int inherited = soFontAtEnd(before);
  if (inherited == line->ln_font) return;
  const uint8_t pair[8] = {TK_CODE, C1_FONT, static_cast<uint8_t>(inherited), TK_CODE,
                           TK_CODE, C1_FONT, line->ln_font, TK_CODE};
  // A table line keeps its header mark first: the pair goes after it.
  const int at = (line->ln_kind & LK_TABLE) ? WP_TBL_MARK_SIZE : 0;
  if (line->ln_text->ck_len < at || !wpChunkInsert(line, line->ln_text, at, pair, 8)) return;
  line->ln_font = static_cast<uint8_t>(inherited);
  line->ln_flags |= LN_REFORMAT;
}

bool soSpecial(const WpLineNode* l) { return (l->ln_kind & LK_PAGE_ANY) || (l->ln_flags & LN_GRAPH); }

// What a run sorts: the paragraphs of a column block, the paragraphs of one
// column of a parallel-column table, or the rows of a table.
enum { SO_BLOCK, SO_COLUMN, SO_ROWS };

// Sorts the units that lie between prev and next (the run prev->ln_next ..
// next->ln_prev): unitEnd tells where a unit ends; key gives its key line
// and columns. Special lines go back at their text-line counts. 1 when
// sorted; with soRun.error set nothing changed.
template <typename UnitEnd, typename KeyOf>
int soSortRun(WpLineNode* prev, WpLineNode* next, int kind, UnitEnd unitEnd, KeyOf keyOf) {
  const bool rows = kind == SO_ROWS;
  // The scan: refused lines first, while nothing is moved.
  for (WpLineNode* l = prev->ln_next; l != next; l = l->ln_next) {
    if (l->ln_flags & LN_CODELINE) return soRun.error = WP_MSG_SORT_CODE_LINES, 0;
    if (kind == SO_BLOCK && (l->ln_kind & LK_TABLE)) return soRun.error = WP_MSG_SORT_TABLE_LINES, 0;
  }
  struct Special {
    WpLineNode* line;
    int count;
  };
  std::vector<Special> specials;
  std::vector<SoUnit> units;
  std::vector<void*> order;
  try {
    int count = 0;
    for (WpLineNode* l = prev->ln_next; l != next; l = l->ln_next) {
      if (soSpecial(l)) specials.push_back({l, count});
      else ++count;
    }
    // Units over the text lines (specials skipped).
    WpLineNode* l = prev->ln_next;
    while (l != next) {
      if (soSpecial(l)) {
        l = l->ln_next;
        continue;
      }
      SoUnit u{};
      u.first = l;
      WpLineNode* e = l;
      while (!unitEnd(e) && e->ln_next != next) {
        WpLineNode* n = e->ln_next;
        while (n != next && soSpecial(n)) n = n->ln_next;
        if (n == next) break;
        e = n;
      }
      u.last = e;
      units.push_back(u);
      l = e->ln_next;
    }
    for (SoUnit& u : units) {
      // A unit holding a special line inside it keeps it: a page break
      // falls between units only.
      if (!soBalanced(u.first, u.last)) return soRun.error = rows ? WP_MSG_SORT_ROW_UNBALANCED : WP_MSG_SORT_UNBALANCED, 0;
      int a = 0, b = 0;
      WpLineNode* kl = keyOf(u, &a, &b);
      u.full = kl ? soKeyText(kl, a, b) : std::string();
      std::strncpy(u.key, u.full.c_str(), SO_KEY);
      u.key[SO_KEY] = '\0';
    }
    order.reserve(units.size());
    for (SoUnit& u : units) order.push_back(&u);
  } catch (const std::bad_alloc&) {
    return 0;  // nothing was moved
  }
  if (wpCtx.cx_abort) return 0;
  // Specials inside a unit stay with it; only those between units move.
  std::vector<Special> loose;
  for (const Special& s : specials) {
    bool inside = false;
    for (const SoUnit& u : units) {
      for (WpLineNode* l = u.first; l != u.last; l = l->ln_next)
        if (l == s.line) inside = true;
      if (inside) break;
    }
    if (!inside) loose.push_back(s);
  }
  // The last line gives up its end-of-document code while the units move.
  WpLineNode* lastOld = next->ln_prev;
  const bool hadEod = (next->ln_kind & LK_HEAD) && soLastLine(lastOld);
  if (hadEod) soEndCode(lastOld, TK_EOL);
  for (const Special& s : loose) {
    s.line->ln_prev->ln_next = s.line->ln_next;
    s.line->ln_next->ln_prev = s.line->ln_prev;
  }
  sortShell(order.data(), static_cast<int>(order.size()), soCompare);
  WpLineNode* at = prev;
  for (void* p : order) {
    SoUnit* u = static_cast<SoUnit*>(p);
    at->ln_next = u->first;
    u->first->ln_prev = at;
    at = u->last;
  }
  at->ln_next = next;
  next->ln_prev = at;
  // The special lines back before the text line at their count.
  for (const Special& s : loose) {
    WpLineNode* before = prev->ln_next;
    for (int c = 0; before != next && (c < s.count || soSpecial(before)); before = before->ln_next)
      if (!soSpecial(before)) ++c;
    s.line->ln_prev = before->ln_prev;
    s.line->ln_next = before;
    before->ln_prev->ln_next = s.line;
    before->ln_prev = s.line;
  }
  if (hadEod) {
    WpLineNode* l = next->ln_prev;
    while (l != prev && !wpIsTextLine(l)) l = l->ln_prev;
    if (l != prev) {
      if (!l->ln_text)
        if (WpTextChunk* c = wpChunkNewFirst(l, 1)) c->ck_text[0] = TK_EOL;
      soEndCode(l, TK_EOD);
      l->ln_flags |= LN_REFORMAT;
    }
  }
  if (hadEod) lastOld->ln_flags |= LN_REFORMAT;
  // Each unit keeps its own font after a unit that ended in another one.
  if (kind != SO_ROWS) {
    for (void* p : order) soFontRepair(static_cast<SoUnit*>(p)->first);
    if (!(next->ln_kind & LK_HEAD)) soFontRepair(next);
  }
  return 1;
}

}  // namespace

// The paragraphs of a column block.
static int wpSortLines() {
  WpLineNode* first = wpSel.sl_start;
  WpLineNode* last = wpSel.sl_end ? wpSel.sl_end : first;
  const int a = std::min(wpSel.sl_startCol, wpSel.sl_endCol), b = std::max(wpSel.sl_startCol, wpSel.sl_endCol);
  while (!(first->ln_flags & LN_PARA_FIRST) && !(first->ln_prev->ln_kind & LK_HEAD)) first = first->ln_prev;
  while (!(last->ln_flags & LN_PARA_END) && !(last->ln_next->ln_kind & LK_HEAD)) last = last->ln_next;
  wpSel.sl_start = first;
  wpSel.sl_end = last;
  soRun.full = b - a >= SO_KEY;
  WpLineNode* prev = first->ln_prev;
  WpLineNode* next = last->ln_next;
  // The cursor waits before the run while its lines move.
  WpCursor& cu = scur();
  cu.cu_line = prev->ln_kind & LK_HEAD ? first : prev;
  wpCursorLineStart();
  return soSortRun(
      prev, next, SO_BLOCK, [](const WpLineNode* l) { return (l->ln_flags & LN_PARA_END) != 0; },
      [&](const SoUnit& u, int* ka, int* kb) {
        *ka = a, *kb = b;
        return u.first;
      });
}

namespace {

// The paragraphs of column k of the parallel-column table at the cursor:
// the column's lines (spacing lines too) are taken out band by band into a
// list of their own, sorted there as one column, and given back one per band
// at the places they left. A trailing filler spacing line stays last.
int soColumn(int k) {
  WpCursor& cu = scur();
  const int row = wpTblRow(cu.cu_line);
  WpLineNode* tableFirst = wpTblFirstLine(cu.cu_line);
  std::vector<WpLineNode*> lines;  // column k, band by band
  std::vector<std::pair<WpLineNode*, bool>> places;  // per band: a neighbour, true = after it
  std::vector<WpLineNode*> sorted;  // the lines in their new order (room made before any moves)
  WpLineNode* after = nullptr;     // the line after the table
  try {
    for (const auto& band : wpTblBands(tableFirst)) {
      if (wpTblRow(band[0]) != row) continue;
      WpLineNode* mine = nullptr;
      WpLineNode* left = nullptr;
      WpLineNode* right = nullptr;
      for (WpLineNode* l : band) {
        const int c = wpTblColNum(l);
        if (c == k) mine = l;
        else if (c == k - 1) left = l;
        else if (c == k + 1) right = l;
      }
      if (!mine) continue;
      lines.push_back(mine);
      places.emplace_back(left ? left : right, left != nullptr);
    }
    sorted.reserve(lines.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (lines.empty()) return soRun.error = WP_MSG_SORT_COLUMN, 0;
  after = lines.back()->ln_next;  // where a one-column table's lines go back
  WpLineNode* past = after;       // the line after the table
  while (!(past->ln_kind & LK_HEAD) && (past->ln_kind & LK_TABLE) && wpTblNumber(past) == wpTblNumber(lines[0]))
    past = past->ln_next;
  // The cursor waits after the table while the column is out.
  cu.cu_line = !(past->ln_kind & LK_HEAD) ? past : tableFirst->ln_prev;
  if (cu.cu_line->ln_kind & LK_HEAD) cu.cu_line = tableFirst;
  wpCursorLineStart();
  if (wpCtx.cx_abort) return 0;
  // Out of the table into the list of its own, as one column.
  WpLineNode head{};
  head.ln_kind = LK_HEAD;
  head.ln_next = head.ln_prev = &head;
  for (WpLineNode* l : lines) {
    l->ln_prev->ln_next = l->ln_next;
    l->ln_next->ln_prev = l->ln_prev;
    l->ln_prev = head.ln_prev;
    l->ln_next = &head;
    head.ln_prev->ln_next = l;
    head.ln_prev = l;
    if (k > 1) wpTblSetCol(l, 1);
  }
  WpLineNode* filler = nullptr;
  WpTblHeader lh;
  if ((head.ln_prev->ln_kind & LK_SPACING) && wpTblHeaderGet(head.ln_prev, &lh) && lh.th_band == 0 &&
      head.ln_prev != head.ln_next) {
    filler = head.ln_prev;
    filler->ln_prev->ln_next = &head;
    head.ln_prev = filler->ln_prev;
  }
  soRun.full = 1;
  const int ok = soSortRun(
      &head, &head, SO_COLUMN, [](const WpLineNode* l) { return (l->ln_flags & LN_PARA_END) != 0; },
      [](const SoUnit& u, int* ka, int* kb) {
        *ka = 0, *kb = 720;
        return u.first;
      });
  if (filler) {
    filler->ln_prev = head.ln_prev;
    filler->ln_next = &head;
    head.ln_prev->ln_next = filler;
    head.ln_prev = filler;
  }
  // Back one line per band, in the list's order, each to its band's place.
  for (WpLineNode* l = head.ln_next; l != &head; l = l->ln_next) sorted.push_back(l);
  for (size_t i = 0; i < sorted.size(); ++i) {
    WpLineNode* l = sorted[i];
    if (k > 1) wpTblSetCol(l, k);
    l->ln_flags |= LN_REFORMAT;
    WpLineNode* at = i < places.size() ? places[i].first : nullptr;
    const bool behind = at ? places[i].second : false;
    if (!at) at = after;  // a one-column table: in front of the line after it
    WpLineNode* before = behind ? at->ln_next : at;
    l->ln_prev = before->ln_prev;
    l->ln_next = before;
    before->ln_prev->ln_next = l;
    before->ln_prev = l;
  }
  return ok;
}

// The rows of the table at the cursor by column k.
int soTable() {
  WpCursor& cu = scur();
  const char* t = prmText();
  if (!(cu.cu_line->ln_kind & LK_TABLE)) return soRun.error = WP_MSG_TABLE_ONLY, 0;
  long k = 0;
  bool digits = t && *t;
  for (const char* p = t; digits && *p; ++p) {
    if (*p < '0' || *p > '9') digits = false;
    else if (k < 100000) k = k * 10 + (*p - '0');
  }
  if (!digits || k < 1 || k > wpTblColCount(cu.cu_line)) return soRun.error = WP_MSG_SORT_COLUMN, 0;
  WpTblHeader h;
  wpTblHeaderGet(cu.cu_line, &h);
  msgStatusNum(WP_MSG_SORTING);
  if (h.th_kind != 0) return soColumn(static_cast<int>(k));
  const int table = h.th_table;
  WpLineNode* first = cu.cu_line;
  while (!(first->ln_prev->ln_kind & LK_HEAD) && wpTblNumber(first->ln_prev) == table) first = first->ln_prev;
  WpLineNode* last = cu.cu_line;
  while (!(last->ln_next->ln_kind & LK_HEAD) && wpTblNumber(last->ln_next) == table) last = last->ln_next;
  WpLineNode* prev = first->ln_prev;
  WpLineNode* next = last->ln_next;
  cu.cu_line = !(next->ln_kind & LK_HEAD) ? next : !(prev->ln_kind & LK_HEAD) ? prev : first;
  wpCursorLineStart();
  soRun.full = 1;
  const int ok = soSortRun(
      prev, next, SO_ROWS,
      [](const WpLineNode* l) { return wpTblRow(l->ln_next) != wpTblRow(l) || !(l->ln_next->ln_kind & LK_TABLE); },
      [&](const SoUnit& u, int* ka, int* kb) -> WpLineNode* {
        *ka = 0, *kb = 720;
        for (WpLineNode* l = u.first;; l = l->ln_next) {
          if (wpTblColNum(l) == k && !(l->ln_kind & LK_SPACING)) return l;
          if (l == u.last) break;
        }
        return nullptr;
      });
  if (!ok) return 0;
  // Rows numbered anew from 1 in their new order.
  int row = 0, old = -1;
  for (WpLineNode* l = prev->ln_next; l != next; l = l->ln_next) {
    WpTblHeader lh;
    if (!wpTblHeaderGet(l, &lh)) continue;
    if (lh.th_row != old) old = lh.th_row, ++row;
    lh.th_row = static_cast<uint16_t>(row);
    wpTblHeaderPut(l->ln_text->ck_text + 3, &lh);
  }
  return 1;
}

}  // namespace

void wpSortCommand() {
  WpCursor& cu = scur();
  WpDocRec* doc = wpCtx.cx_doc;
  soRun = SoRun{};
  const int sub = soByte();
  soRun.order = soByte() ? 1 : 0;
  if (!doc || !cu.cu_line) return;
  const int slot = wpMarkSave();
  if (!slot) return;
  const int row = cu.cu_row;
  const uint16_t view = wpCtx.cx_view;
  wpCtx.cx_view = 0;
  int ok = 0, badKind = 0;
  if (sub == 0) {
    ok = soTable();
  } else if (wpRangeResolve(WP_RANGE_COLUMNS, 0)) {
    if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
    if (wpSelKind != WP_SEL_COLUMN) {
      soRun.error = WP_MSG_KIND_REFUSED;
      badKind = 1;
    } else if (wpSel.sl_start && wpSel.sl_end && wpSel.sl_start != wpSel.sl_end) {
      msgStatusNum(WP_MSG_SORTING);
      ok = wpSortLines();
    }
  }
  if (ok && !soRun.error) {
    doc->dc_changed = WP_CHANGED;
    WpLineNode* from = doc->dc_head->ln_next;
    if (wpAutoPaginate) wpCoreUp.paginate(from);
    else wpRenumber(from, 5);
  } else if (soRun.error > 1) {
    msgError(soRun.error);
  }
  wpCtx.cx_view = view;
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  if (ok) wpReflowFlagged();
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = 0;
  wpSelKind = WP_SEL_CHAR;
  if (!badKind) wpWinSyncRepaint();
  wpShowModes();
}

int wpSortParagraphs(int order, int* error) {
  soRun = SoRun{};
  soRun.order = order ? 1 : 0;
  const int ok = wpSortLines();
  *error = soRun.error;
  return ok && !soRun.error;
}
