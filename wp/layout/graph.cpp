// Graphs in documents: the graph records of a document, the graph command
// (insert, remove, show), and the two hooks the reformatter runs around the
// re-flow of a paragraph beside a graph, which move the graph's reference
// chunks off its lines and back onto the lines the text flows into.
// What a reader must not get wrong: a detached reference chunk belongs to no
// line until it is attached again or freed; every path out of the reformatter
// attaches or frees them, so none is lost or left twice.
#include "wp/layout/graph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/docio.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

namespace {

WpCursor& gcur() { return wpCtx.cx_cur; }
int gByte() { return cmdCursor ? *cmdCursor++ : 0; }

// Reference chunks taken off their lines by wpGraphDetach, one entry per
// detach (the chunks of one graph, in line order).
std::vector<std::vector<WpTextChunk*>> gAside;

// The line spacing of a line in half lines (2 when its format is missing).
int gSpacing(const WpLineNode* l) {
  const WpFmtRec* f = wpFmtGet(l->ln_fmt);
  return f && f->fm_spacing ? f->fm_spacing : 2;
}

// A 9-byte reference chunk: F3 04 FD number index 04 F3.
WpTextChunk* gRefChunk(int number, int index) {
  WpTextChunk* c = wpChunkNew(WP_GRAPH_REF_LEN);
  if (!c) return nullptr;
  uint8_t* t = c->ck_text;
  t[0] = TK_MARK;
  t[1] = 4;
  t[2] = MK_GRAPH;
  memPutShort(t + 3, static_cast<int16_t>(number));
  memPutShort(t + 5, static_cast<int16_t>(index));
  t[7] = 4;
  t[8] = TK_MARK;
  return c;
}

// Where the line holds the document's end code; null when it does not.
uint8_t* gEndCode(const WpLineNode* line) {
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == TK_EOD) return const_cast<uint8_t*>(c->ck_text + i);
  return nullptr;
}
int gHoldsEnd(const WpLineNode* line) { return gEndCode(line) != nullptr; }

// Takes the line's first chunk, its reference, off the line; a reference
// that shares its chunk with codes after it leaves them on the line. Null
// when memory ran out (the line unchanged).
WpTextChunk* gRefUnlink(WpLineNode* line) {
  WpTextChunk* c = line->ln_text;
  if (c->ck_len > WP_GRAPH_REF_LEN) {
    WpTextChunk* rest = wpChunkNew(c->ck_len - WP_GRAPH_REF_LEN);
    WpTextChunk* ref = rest ? wpChunkNew(WP_GRAPH_REF_LEN) : nullptr;
    if (!ref) {
      wpBlockFree(rest);
      return nullptr;
    }
    std::memcpy(ref->ck_text, c->ck_text, WP_GRAPH_REF_LEN);
    std::memcpy(rest->ck_text, c->ck_text + WP_GRAPH_REF_LEN, rest->ck_len);
    rest->ck_next = c->ck_next;
    line->ln_text = rest;
    if (wpCtx.cx_cur.cu_chunk == c) {
      // the cursor stands on the same code in the new chunk
      const long off = wpCtx.cx_cur.cu_pos - c->ck_text;
      if (off >= WP_GRAPH_REF_LEN && off <= c->ck_len) wpCursorPlace(rest, static_cast<int>(off - WP_GRAPH_REF_LEN));
    }
    wpBlockFree(c);
    return ref;
  }
  line->ln_text = c->ck_next;
  c->ck_next = nullptr;
  return c;
}

void gChunksFree(std::vector<WpTextChunk*>& chunks) {
  for (WpTextChunk* c : chunks) wpBlockFree(c);
  chunks.clear();
}

// The section record the cursor stands in (the document's first when the
// cursor has none loaded).
const WpSectRec* gSection(const WpDocRec* doc) {
  const WpCursor& cu = gcur();
  if (cu.cu_sect) return cu.cu_sect;
  return wpSectGet(doc, cu.cu_sectIndex ? cu.cu_sectIndex : 1);
}

// The text edges of the cursor line: its format's margins; in a table the
// left margin of the row's first column and the right margin of its last.
void gTextEdges(WpLineNode* line, int* left, int* right) {
  WpLineNode* first = line;
  WpLineNode* last = line;
  if (line->ln_kind & LK_TABLE) {
    wpTblFirstCol(&first);
    wpTblLastCol(&last);
  }
  const WpFmtRec* fl = wpFmtGet(first->ln_fmt);
  const WpFmtRec* fr = wpFmtGet(last->ln_fmt);
  *left = fl ? fl->fm_left : line->ln_left;
  *right = fr ? fr->fm_right : line->ln_right;
}

// Two page-break nodes around a graph line: the one that goes (a break of
// pagination, else one that does not start a section, the second when
// neither does); null when both start sections.
WpLineNode* gBreakToDrop(WpLineNode* a, WpLineNode* b) {
  if (a->ln_kind & LK_PAGE_SOFT) return a;
  if (b->ln_kind & LK_PAGE_SOFT) return b;
  const int sa = wpPageWord(a, PB_FLAGS) & PB_F_SECTION, sb = wpPageWord(b, PB_FLAGS) & PB_F_SECTION;
  if (sa && sb) return nullptr;
  return sb ? a : b;
}

// After the graph's lines changed: the window repainted and the cursor's
// line within its page counted again.
void gSettle() {
  wpCoreUp.redisplay(1, 0);
  WpCursor& cu = gcur();
  if (cu.cu_line) cu.cu_pageLine = static_cast<uint16_t>(wpPageLineCount(cu.cu_line, 0));
}

// The file name of a parameter completed with "cgm" into path; an empty
// text takes the last picture handed over. 0 after the message.
int gFileParam(const char* text, char* path, size_t size) {
  const char* name = text && *text ? text : wpCtx.cx_graphName;
  if (!name[0]) {
    msgError(WP_MSG_GRAPH_NAME);
    return 0;
  }
  FileRec rec{};
  char built[FILE_PATH_MAX];
  // A name the document could not keep whole is refused as a bad name.
  if (!fileBuildName(name, FOLDER_DATA, "cgm", &rec) || std::strlen(fileGetPath(built, &rec)) >= WP_GRAPH_DATA ||
      std::strlen(built) >= size) {
    fileStatus = 4;
    fileCreateError();
    return 0;
  }
  std::snprintf(path, size, "%s", built);
  return 1;
}

}  // namespace

// ---- records ----------------------------------------------------------------------------

int wpGraphNewNum(const WpDocRec* doc) {
  int high = 0;
  for (const WpGraphRec* g = doc ? doc->dc_graphs : nullptr; g; g = g->gr_next)
    if (g->gr_number > high) high = g->gr_number;
  return high + 1;
}

int wpGraphDrop(int number, WpDocRec* doc) {
  if (!doc) return 0;
  for (WpGraphRec** at = &doc->dc_graphs; *at; at = &(*at)->gr_next)
    if ((*at)->gr_number == number) {
      WpGraphRec* g = *at;
      *at = g->gr_next;
      if (wpCtx.cx_cur.cu_graph == g) wpCtx.cx_cur.cu_graph = nullptr;
      std::free(g);
      return 1;
    }
  return 0;
}

int wpGraphRef(const WpLineNode* line, int* number, int* index) {
  if (!line || (line->ln_kind & LK_HEAD) || !(line->ln_flags & LN_GRAPH_ANY)) return 0;
  const WpTextChunk* c = line->ln_text;
  if (!c || c->ck_len < WP_GRAPH_REF_LEN || c->ck_text[0] != TK_MARK || c->ck_text[2] != MK_GRAPH ||
      c->ck_text[1] < 4)
    return 0;
  if (number) *number = memGetUShort(c->ck_text + 3);
  if (index) *index = memGetUShort(c->ck_text + 5);
  return 1;
}

WpLineNode* wpGraphAt() {
  WpLineNode* line = gcur().cu_line;
  if (!line) return nullptr;
  if (!(line->ln_flags & LN_GRAPH_ANY)) {
    WpMaskScope keep;
    wpHideFlags &= static_cast<uint16_t>(~LN_GRAPH);
    WpLineNode* up = line;
    WpLineNode* down = line;
    if (wpNodeBackVisible(&up) && !(up->ln_kind & LK_HEAD) && (up->ln_flags & LN_GRAPH_ANY)) line = up;
    else if (wpNodeFwdVisible(&down) && !(down->ln_kind & LK_HEAD) && (down->ln_flags & LN_GRAPH_ANY)) line = down;
    else return nullptr;
  }
  if (line->ln_flags & LN_GRAPH) return line;
  int number = 0, index = 0;
  if (!wpGraphRef(line, &number, &index)) return nullptr;
  // Up to the line where the graph begins (index 1).
  while (index != 1) {
    WpLineNode* p = line->ln_prev;
    int n = 0, i = 0;
    if ((p->ln_kind & LK_HEAD) || !wpGraphRef(p, &n, &i) || n != number || (p->ln_flags & LN_GRAPH)) break;
    line = p;
    index = i;
  }
  return line;
}

// ---- the reformatter's hooks ----------------------------------------------------------

void wpGraphDetach(WpLineNode* line) {
  int number = 0;
  if (!wpGraphRef(line, &number, nullptr) || (line->ln_flags & LN_GRAPH)) return;
  std::vector<WpTextChunk*> entry;
  for (WpLineNode* l = line; !(l->ln_kind & LK_HEAD); l = l->ln_next) {
    int n = 0;
    if (!(l->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) || !wpGraphRef(l, &n, nullptr) || n != number) break;
    WpTextChunk* c = gRefUnlink(l);
    if (!c) break;
    entry.push_back(c);
    l->ln_flags = static_cast<uint16_t>((l->ln_flags & ~LN_GRAPH_ANY) | LN_REFORMAT);
  }
  if (!entry.empty()) gAside.push_back(std::move(entry));
}

int wpGraphDetached() { return !gAside.empty(); }

void wpGraphSettle(WpLineNode* line) {
  int number = 0, index = 0, n = 0, i = 0;
  if ((line->ln_flags & LN_GRAPH) || !wpGraphRef(line, &number, &index)) return;
  const WpGraphRec* g = wpGraphFind(number);
  const int next = index + gSpacing(line);
  if (!g || next > g->gr_height) return;
  WpLineNode* after = line->ln_next;
  const int same = wpGraphRef(after, &n, &i) && n == number && !(after->ln_flags & LN_GRAPH);
  if (same && i == next) return;  // the graph goes on below as it should
  if (same) wpGraphDetach(after);
  wpGraphAttach(line);
}

WpLineNode* wpGraphNextLine(WpLineNode* line) {
  WpEditCtx& cx = wpCtx;
  for (;;) {
    if (cx.cx_abort) return nullptr;
    WpLineNode* n = line->ln_next;
    // At the document's end a new last line takes its end code.
    if ((n->ln_kind & LK_HEAD) || gHoldsEnd(line)) return wpLineNewEmpty(line, 0);
    if (n->ln_kind & LK_TABLE) return wpLineNewEmpty(line, 1);
    if ((n->ln_kind & LK_NEW) && !n->ln_text) {
      // A line the re-flow emptied is used again, as an empty paragraph (the
      // reformatter frees only emptied lines that stayed without text).
      WpTextChunk* c = wpChunkNew(1);
      if (!c) return nullptr;
      c->ck_text[0] = TK_EOL;
      n->ln_text = c;
      n->ln_kind &= static_cast<uint16_t>(~LK_NEW);
      n->ln_flags = LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT;
      n->ln_fmt = line->ln_fmt;
      n->ln_left = line->ln_left;
      n->ln_right = line->ln_right;
      return n;
    }
    int hardAside = 0;
    for (int i = 0; i < wpAsideCount(); ++i) {
      const WpLineNode* a = wpAsideAt(i);
      if ((a->ln_flags & LN_CODELINE) || (a->ln_kind & LK_PAGE_HARD)) hardAside = 1;
    }
    // A keep-together line or a user's page break after the paragraph stays
    // where it is: an empty line before it takes the graph's reference.
    if ((n->ln_flags & LN_CODELINE) ||
        ((line->ln_flags & LN_PARA_END) && ((n->ln_kind & LK_PAGE_HARD) || hardAside)))
      return wpLineNewEmpty(line, 1);
    if ((n->ln_flags & LN_GRAPH) || (n->ln_kind & LK_PAGE_ANY)) {
      wpAsideAdd(n);
      continue;
    }
    if (n->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) wpGraphDetach(n);
    if (!n->ln_text) {
      WpTextChunk* c = wpChunkNew(1);
      if (!c) return nullptr;
      c->ck_text[0] = TK_EOL;
      n->ln_text = c;
    }
    return n;
  }
}

void wpGraphAttach(WpLineNode* line) {
  WpEditCtx& cx = wpCtx;
  std::vector<WpTextChunk*> reuse;
  const WpGraphRec* g = nullptr;
  int number = 0, index = 0, own = 0;
  WpLineNode* at = line;
  if (wpGraphRef(line, &number, &index) && !(line->ln_flags & LN_GRAPH)) {
    own = number;
    g = wpGraphFind(number);
    if (g && index + gSpacing(line) <= g->gr_height) {
      // The graph goes on below the line: its detached chunks are used again.
      index += gSpacing(line);
      for (size_t i = 0; i < gAside.size(); ++i) {
        if (memGetUShort(gAside[i].front()->ck_text + 3) != number) continue;
        reuse = std::move(gAside[i]);
        gAside.erase(gAside.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    } else {
      g = nullptr;
    }
  }
  for (;;) {
    if (!g) {
      // A graph whose references were detached further down starts anew
      // after the lines placed so far; the line's own graph never twice.
      if (gAside.empty()) break;
      reuse = std::move(gAside.front());
      gAside.erase(gAside.begin());
      number = memGetUShort(reuse.front()->ck_text + 3);
      g = number != own ? wpGraphFind(number) : nullptr;
      index = 1;
      if (!g) {
        gChunksFree(reuse);
        continue;
      }
    }
    // Detached chunks go back first; past them one new chunk extends the
    // graph by one line, whose own reformat extends it further.
    for (size_t next = 0, made = 0; index <= g->gr_height && !made && !cx.cx_abort;) {
      WpTextChunk* c = nullptr;
      if (next < reuse.size()) {
        c = reuse[next];
        reuse[next++] = nullptr;
      } else if ((c = gRefChunk(number, index))) {
        made = 1;
      } else {
        break;
      }
      memPutShort(c->ck_text + 3, static_cast<int16_t>(number));
      memPutShort(c->ck_text + 5, static_cast<int16_t>(index));
      WpLineNode* n = wpGraphNextLine(at);
      if (!n) {
        wpBlockFree(c);
        break;
      }
      c->ck_next = n->ln_text;
      n->ln_text = c;
      n->ln_flags |= static_cast<uint16_t>(LN_REFORMAT | (g->gr_side ? LN_GRAPH_SIDE1 : LN_GRAPH_SIDE2));
      index += gSpacing(n);
      at = n;
    }
    gChunksFree(reuse);
    g = nullptr;
    if (cx.cx_abort) break;
  }
  // Whatever could not be placed is given up rather than left behind.
  for (std::vector<WpTextChunk*>& e : gAside) gChunksFree(e);
  gAside.clear();
}

// ---- insert -------------------------------------------------------------------------------

int wpGraphInsert(const char* path, int factor, int left) {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = gcur();
  WpDocRec* doc = cx.cx_doc;
  WpLineNode* line = cu.cu_line;
  if (!doc || !line) return 0;
  if (line->ln_flags & LN_GRAPH_ANY) return msgError(WP_MSG_GRAPH_THERE), 0;
  const int table = (line->ln_kind & LK_TABLE) != 0;
  if (factor != 1 && factor != 2) factor = 3;
  if (factor != 3 && table) return msgError(WP_MSG_GRAPH_TABLE), 0;
  // A line of its own goes after the cursor line (after the table around
  // it). The document's last line stays a text line: after the last line a
  // new empty last line takes the end code, and the graph goes between.
  WpLineNode* after = line;
  if (factor == 3)
    while (after->ln_kind & LK_TABLE && (after->ln_next->ln_kind & LK_TABLE)) after = after->ln_next;
  const int atEnd = factor == 3 && (gHoldsEnd(after) || (after->ln_next->ln_kind & LK_HEAD));
  const WpSectRec* sect = gSection(doc);
  const WpFmtRec* fmt = wpFmtGet(line->ln_fmt);
  if (!sect || !fmt) return 0;

  const int number = wpGraphNewNum(doc);
  if (number > 0xFFFF) return 0;  // every number is taken
  WpGraphRec* g = static_cast<WpGraphRec*>(wpAlloc(sizeof(WpGraphRec)));
  if (!g) return 0;
  g->gr_number = static_cast<uint16_t>(number);
  std::snprintf(g->gr_file, sizeof g->gr_file, "%s", path);
  g->gr_next = doc->dc_graphs;
  doc->dc_graphs = g;
  doc->dc_changed = WP_CHANGED;

  int el = 0, er = 0;
  gTextEdges(line, &el, &er);
  const int width = (er - el + 1) * factor / 3;
  const int heightTwips = width * 3 / 4;
  const int perInch = sect->lineDensity == 1 ? 6 : 8;
  const int height = heightTwips * perInch / 720 + 4;
  g->gr_height = static_cast<uint16_t>(height);
  if (sect->linesPerPage < height / 2) {
    wpGraphDrop(g->gr_number, doc);
    wpMsgErrorf(WP_MSG_GRAPH_TALL, static_cast<int>(sect->linesPerPage), height / 2);
    return 0;
  }

  if (factor == 3) {
    g->gr_placement = 0;
    g->gr_width = static_cast<uint16_t>(width);
    g->gr_textLeft = g->gr_graphLeft = static_cast<uint16_t>(el);
    g->gr_textRight = g->gr_graphRight = static_cast<uint16_t>(er);
    WpFmtRec f = *fmt;
    f.fm_spacing = 2;
    f.fm_left = static_cast<uint16_t>(el);
    f.fm_right = static_cast<uint16_t>(er);
    int fi = line->ln_fmt;
    if (doc->dc_defAlign != 2) {
      fi = wpFmtFind(&f, doc);
      if (!fi) fi = wpFmtAdd(&f, doc);
    }
    WpTextChunk* ref = fi ? gRefChunk(g->gr_number, 1) : nullptr;
    WpTextChunk* end = ref ? wpChunkNew(1) : nullptr;
    const uint16_t flagsBefore = after->ln_flags;
    uint8_t* endCode = atEnd ? gEndCode(after) : nullptr;
    WpLineNode* last = end && atEnd ? wpLineNewEmpty(after, 0) : nullptr;
    WpLineNode* n = end && (last || !atEnd) ? wpNodeNewAfter(after) : nullptr;
    if (!n) {
      if (last) {
        // The end code goes back where it was.
        if (endCode) *endCode = TK_EOD;
        after->ln_flags = flagsBefore;
        wpNodeDelete(last);
      }
      wpBlockFree(ref);
      wpBlockFree(end);
      wpGraphDrop(g->gr_number, doc);
      msgError(WP_MSG_GRAPH_NO_LINE);
      return 0;
    }
    end->ck_text[0] = TK_EOL;
    ref->ck_next = end;
    n->ln_text = ref;
    n->ln_flags = LN_GRAPH | LN_PARA_FIRST;
    n->ln_kind = 0;
    n->ln_fmt = static_cast<uint16_t>(fi);
    n->ln_left = static_cast<uint16_t>(el);
    n->ln_right = static_cast<uint16_t>(er);
    n->ln_font = after->ln_font;
    if (wpAutoPaginate) wpCoreUp.paginate(n);
  } else {
    g->gr_placement = static_cast<uint16_t>(factor);
    g->gr_side = static_cast<uint16_t>(left ? 1 : 0);
    g->gr_width = static_cast<uint16_t>(width + wpUnitsToTwips(3, fmt->fm_pitch));
    if (left) {
      g->gr_graphLeft = static_cast<uint16_t>(el);
      g->gr_graphRight = static_cast<uint16_t>(el + g->gr_width);
      g->gr_textLeft = g->gr_graphRight;
      g->gr_textRight = static_cast<uint16_t>(er);
    } else {
      g->gr_graphLeft = static_cast<uint16_t>(er - g->gr_width);
      g->gr_graphRight = static_cast<uint16_t>(er);
      g->gr_textLeft = static_cast<uint16_t>(el);
      g->gr_textRight = g->gr_graphLeft;
    }
    WpTextChunk* ref = gRefChunk(g->gr_number, 1);
    if (!ref) {
      wpGraphDrop(g->gr_number, doc);
      return 0;
    }
    ref->ck_next = line->ln_text;
    line->ln_text = ref;
    line->ln_flags |= static_cast<uint16_t>(LN_REFORMAT | (left ? LN_GRAPH_SIDE1 : LN_GRAPH_SIDE2));
    wpReformatAtCursor(0);
  }
  gSettle();
  return 1;
}

// ---- remove -------------------------------------------------------------------------------

void wpGraphRemove() {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = gcur();
  WpDocRec* doc = cx.cx_doc;
  WpLineNode* at = doc ? wpGraphAt() : nullptr;
  int number = 0;
  if (!at || !wpGraphRef(at, &number, nullptr)) {
    msgError(WP_MSG_GRAPH_NONE);
    return;
  }
  const int row = cu.cu_row;
  if (at->ln_flags & LN_GRAPH) {
    WpLineNode* before = at->ln_prev;
    WpLineNode* after = at->ln_next;
    WpLineNode* drop = nullptr;
    if ((before->ln_kind & LK_PAGE_ANY) && (after->ln_kind & LK_PAGE_ANY)) {
      drop = gBreakToDrop(before, after);
      if (!drop) {
        msgError(WP_MSG_GRAPH_SECTIONS);
        return;
      }
    }
    wpGraphDrop(number, doc);
    cu.cu_graph = nullptr;
    // The cursor leaves the lines that go.
    for (WpLineNode* gone : {at, drop})
      if (gone && cu.cu_line == gone) {
        WpLineNode* n = gone->ln_next;
        while (n == at || n == drop) n = n->ln_next;
        if (n->ln_kind & LK_HEAD) n = before == drop ? before->ln_prev : before;
        cu.cu_line = n;
        wpCursorLineStart();
      }
    WpLineNode* from = before == drop ? before->ln_prev : before;
    // Pagination's frontier and the windows' anchors never name a freed line.
    for (WpLineNode* gone : {at, drop}) {
      if (!gone) continue;
      if (cx.cx_pageFrontier == gone) cx.cx_pageFrontier = from;
      for (WpWinRec* w = cx.cx_wins; w; w = w->wr_next)
        if (w->wr_anchor == gone) w->wr_anchor = nullptr;
    }
    if (drop) wpNodeDelete(drop);
    wpNodeDelete(at);
    if (wpCursorDown()) wpCursorUp();
    else if (wpCursorUp()) wpCursorDown();
    if (wpAutoPaginate) wpCoreUp.paginate((from->ln_kind & LK_HEAD) ? cu.cu_line : from);
    else wpRenumber(from, 0x2);
    wpCursorSetRow(row);
  } else {
    const int slot = wpMarkSave();
    wpGraphDrop(number, doc);
    cu.cu_graph = nullptr;
    for (WpLineNode* l = at; !(l->ln_kind & LK_HEAD);) {
      int n = 0;
      if (!(l->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) || !wpGraphRef(l, &n, nullptr) || n != number) break;
      WpTextChunk* c = gRefUnlink(l);
      if (!c) break;
      wpBlockFree(c);
      l->ln_flags = static_cast<uint16_t>((l->ln_flags & ~LN_GRAPH_ANY) | LN_REFORMAT);
      // The format's edges again (an empty line is not re-flowed).
      if (const WpFmtRec* f = wpFmtGet(l->ln_fmt)) {
        l->ln_left = f->fm_left;
        l->ln_right = f->fm_right;
      }
      l = l->ln_next;
    }
    if (slot) {
      wpMarkReturn(slot);
    } else {
      wpCursorLineStart();
    }
    // The cursor may stand next to the graph's lines rather than on them.
    if (cu.cu_line->ln_flags & LN_REFORMAT) wpReformatAtCursor(0);
    else wpReflowFlagged();
  }
  doc->dc_changed = WP_CHANGED;
  gSettle();
}

// ---- show ---------------------------------------------------------------------------------

void wpGraphView(const char* path) {
  sbPush();
  const int result = wpCoreUp.pictureView(path);
  sbPop();
  superRepaint = 1;
  if (result == 0 || result == WP_VIEW_INTERRUPTED) return;
  if (result == WP_MSG_NO_VIEWER) {
    msgError(result);
    return;
  }
  // The viewer's messages may name the file.
  char format[256];
  msgGetText(result, format, sizeof format);
  if (std::strstr(format, "%s")) wpMsgErrorf(result, path);
  else msgError(result);
}

// ---- the command ----------------------------------------------------------------------------

void wpGraphCmd() {
  const int sub = gByte();
  switch (sub) {
    case 0: {  // insert: file name, placement byte, side byte beside text
      char text[FILE_PATH_MAX];
      std::snprintf(text, sizeof text, "%s", prmText());
      const int placement = gByte();
      const int side = placement == 1 || placement == 2 ? gByte() : 0;
      char path[FILE_PATH_MAX];
      if (!gFileParam(text, path, sizeof path)) return;
      wpGraphInsert(path, placement, side == 2);
      return;
    }
    case 1:
      wpGraphRemove();
      return;
    case 2: {  // show: 0 the graph at the cursor, 1 a file name
      char path[FILE_PATH_MAX];
      if (gByte() == 1) {
        char text[FILE_PATH_MAX];
        std::snprintf(text, sizeof text, "%s", prmText());
        if (!gFileParam(text, path, sizeof path)) return;
      } else {
        WpLineNode* at = wpGraphAt();
        int number = 0;
        const WpGraphRec* g = at && wpGraphRef(at, &number, nullptr) ? wpGraphFind(number) : nullptr;
        if (!g) {
          msgError(WP_MSG_GRAPH_NONE);
          return;
        }
        std::snprintf(path, sizeof path, "%s", g->gr_file);
      }
      wpGraphView(path);
      return;
    }
    case 3:  // picture conversion, as the drawing statements' convert command
      wpCoreUp.pictureConvert();
      return;
    case 4: {  // the clipboard's picture, as a new metafile on lines of its own
      // Refused before anything is written where a graph stands already.
      if (gcur().cu_line && (gcur().cu_line->ln_flags & LN_GRAPH_ANY)) {
        msgError(WP_MSG_GRAPH_THERE);
        return;
      }
      char path[FILE_PATH_MAX];
      if (!wpCoreUp.pictureCapture(path, sizeof path)) return;
      if (wpGraphInsert(path, 0, false)) return;
      // Not placed (the reason was shown): the new file goes again.
      FileRec made{};
      if (fileBuildName(path, FOLDER_DATA, "cgm", &made)) fileDelete(&made);
      return;
    }
    default:
      return;
  }
}
