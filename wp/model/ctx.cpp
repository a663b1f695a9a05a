// The editing context and the shared model-side helpers: codes, insertion at
// the walker, marker and position-mark look-ups, window anchors, block flags,
// footnote, graph, mark and document look-ups, and conversions. Nothing here
// moves the cursor; the helpers that read a line go through the text walker
// and so end any walk their caller had going.
#include "wp/model/ctx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/values/number.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

// Keeps the shared editing state and works on the line model through it. Functions that read a
// line start the walker, step it, and read the code details each step leaves in the context, so
// those details must be used before the next step. Codes are blanked in place with filler, which
// leaves later bytes where they were; packing the line is a separate step. LK_MARKER sums up what
// a line's text holds and is checked again after a removal. Look-ups by key, number or mark name
// search the current document's lists and find nothing when there is none.
WpEditCtx wpCtx;
WpSelection wpSel;
int16_t wpSelKind = WP_SEL_CHAR;
int16_t wpSelAtEnd = 1;
WpLineNode* wpMarkSlots[WP_MARK_SLOTS];
int16_t wpWinCount;
int16_t wpHiddenCollapsed = 1;

// Pointers and list heads are overwritten, not freed, so whatever they own must be released before
// this call.
void wpCtxReset() {
  wpCtx = WpEditCtx{};
  // These follow the clearing of the whole context, which would set them to 0. The three cv values
  // form one matching entry: 5 columns at 10 per inch are half an inch, 720 twips.
  wpCtx.cx_cur.cu_cwStale = 1;
  wpCtx.cx_cur.cu_cvTwips = 720;
  wpCtx.cx_cur.cu_cvUnits = 5;
  wpCtx.cx_cur.cu_cvPitch = 10;
  wpCtx.cx_cur.cu_pos = wpEmptyAt(WP_EMPTY_LINE);
  wpSel = WpSelection{};
  wpSelKind = WP_SEL_CHAR;
  wpSelAtEnd = 1;
  std::memset(wpMarkSlots, 0, sizeof wpMarkSlots);
  wpWinCount = 0;
  wpHiddenCollapsed = 1;
  wpDocList = wpDocMade = wpDocLoading = nullptr;
  wpRulerStale = 1;
  wpMarkPassedFwd = wpMarkPassedBack = 0;
  wpShowPageBreaks = 1;
  wpTblKeepCol = 1;
  wpTblCurLine = nullptr;
  wpFontCur = FontId{};
  std::memset(wpFontMarks, 0, sizeof wpFontMarks);
  wpFontPickRan = 0;
}

// ---- codes -----------------------------------------------------------------------

int wpPutFontCode(uint8_t* buffer, int offset, int font) {
  // The buffer needs four free bytes at offset, as nothing checks its size. Only the low byte of
  // font is kept.
  uint8_t* p = buffer + offset;
  p[0] = TK_CODE;
  p[1] = C1_FONT;
  p[2] = static_cast<uint8_t>(font);
  p[3] = TK_CODE;
  return offset + 4;
}

void wpCodeBlank(uint8_t* code) {
  if (!*code) return;
  // The length is worked out from the code before the fill destroys it.
  std::memset(code, TK_FILL, static_cast<size_t>(wpCodeLen(code)));
}

int wpCodeValue(const uint8_t* code) {
  if (*code == TK_CODE) return 0xF100 + code[1];
  // The type sits one byte further on here because a mark has its length in code[1]. The added
  // bases keep both kinds clear of plain bytes: a window anchor, 241/251, gives 0xF1FB.
  if (*code == TK_MARK) return 0xF300 + code[2];
  return *code;
}

// The walker's place as an offset into its chunk: 0 before the first code,
// the chunk's length past its last one.
static int wpWalkOffset() {
  const WpTextWalker& w = wpWalker;
  const WpTextChunk* c = w.wk_chunk;
  if (w.wk_pos >= c->ck_text && w.wk_pos < c->ck_text + c->ck_len) return static_cast<int>(w.wk_pos - c->ck_text);
  if (w.wk_pos == wpEmptyAt(WP_EMPTY_BEFORE)) return 0;
  // Any other place counts as past the end, so an insertion there appends to the chunk.
  return c->ck_len;
}

int wpWalkInsert(const uint8_t* bytes, int n, WpLineNode* line) {
  WpTextWalker& w = wpWalker;
  if (!line->ln_text || !w.wk_chunk) {
    if (line->ln_text) return 0;  // the walker is not on this line's text
    WpTextChunk* c = wpChunkNewFirst(line, n + 1);
    if (!c) return 0;
    std::memmove(c->ck_text, bytes, static_cast<size_t>(n));
    c->ck_text[n] = TK_EOL;
    w.wk_line = line;
    w.wk_chunk = c;
    w.wk_pos = c->ck_text + n;
    w.wk_left = 0;
    return 1;
  }
  // The offset has to be taken first, because the insertion replaces the chunk that wk_pos points
  // into.
  int off = wpWalkOffset();
  WpTextChunk* c = wpChunkInsert(line, w.wk_chunk, off, bytes, n);
  if (!c) return 0;
  w.wk_line = line;
  int at = off + n;
  // wk_left counts the bytes after wk_pos. Four bytes put in at offset 10 give at = 14; in a
  // resulting chunk of 34 bytes, 19 are left.
  if (at < c->ck_len) {
    w.wk_chunk = c;
    w.wk_pos = c->ck_text + at;
    w.wk_left = c->ck_len - 1 - at;
  } else if (c->ck_next) {
    w.wk_chunk = c->ck_next;
    w.wk_pos = c->ck_next->ck_text;
    // An empty next chunk must give 0 here, not -1.
    w.wk_left = c->ck_next->ck_len ? c->ck_next->ck_len - 1 : 0;
  } else {
    w.wk_chunk = c;
    w.wk_pos = wpEmptyAt(WP_EMPTY_PAST);
    w.wk_left = 0;
  }
  return 1;
}

// ---- markers, anchors, position marks ------------------------------------------------

uint8_t* wpMarkFind(WpLineNode* line, int type, int value, int remove) {
  wpWalkStart(line);
  uint8_t* at;
  for (;;) {
    if (wpWalkNext()) continue;
    uint8_t code = wpWalker.wk_code;
    if (wpIsLineEnd(code)) {
      at = wpWalker.wk_last;
      break;
    }
    if (code == TK_CODE && wpCtx.cx_w1Type == type && wpCtx.cx_w1Value == value) {
      // Blanking comes before the next step, which moves wk_last off the code.
      if (remove) wpCodeBlank(wpWalker.wk_last);
      wpWalkNextShown();
      at = wpWalker.wk_last;
      break;
    }
  }
  // The check starts a new walk, so the result was saved in at beforehand.
  if (remove && !wpLineHasMarker(line)) line->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
  return at;
}

int wpLineHasMarker(WpLineNode* line) {
  wpWalkStart(line);
  for (;;) {
    if (wpWalkNext()) continue;
    uint8_t code = wpWalker.wk_code;
    if (!code) return 0;
    // Cursor markers, window anchors and position marks share the one LK_MARKER flag, so removing
    // one kind may not clear it while another remains.
    if (code == TK_CODE && (wpCtx.cx_w1Type == C1_MARKER || wpCtx.cx_w1Type == C1_ANCHOR)) return 1;
    if (code == TK_MARK && wpCtx.cx_w3Type == MK_DOCPOS) return 1;
  }
}

void wpWinAnchorSet(int number, WpLineNode* line) {
  // An anchor code has one byte for the number, so only low bytes are compared: 257 matches 1.
  number &= 0xFF;
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if ((w->wr_number & 0xFF) == number) w->wr_anchor = line;
  // The working copy must change too, or storing it later would bring the old anchor back.
  if (wpCtx.cx_win && (wpCtx.cx_winCopy.wr_number & 0xFF) == number) wpCtx.cx_winCopy.wr_anchor = line;
}

void wpWinMarkDrop() {
  WpLineNode* line = wpCtx.cx_winCopy.wr_anchor;
  if (!line) return;
  wpMarkFind(line, C1_ANCHOR, wpCtx.cx_winCopy.wr_number & 0xFF, 1);
  wpChunkPack(line);
  wpCtx.cx_winCopy.wr_anchor = nullptr;
  if (wpCtx.cx_win) wpCtx.cx_win->wr_anchor = nullptr;
}

uint8_t* wpPosMarkFind(WpDocRec* doc, int remove) {
  WpLineNode* line = doc->dc_posLine;
  if (!line) return nullptr;
  wpWalkStart(line);
  uint8_t font = 0;
  uint8_t* mark = nullptr;
  while (uint8_t* data = wpWalkFindMark(MK_DOCPOS, &font)) {
    // The length is tested before the four id bytes are read, and the id tells this document's
    // mark from another's.
    if (wpCtx.cx_w3Len >= 4 && memGetULong(data) == doc->dc_id) {
      mark = wpWalker.wk_last;
      break;
    }
  }
  if (mark && remove) {
    wpCodeBlank(mark);
    doc->dc_posLine = nullptr;
    if (!wpLineHasMarker(line)) line->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
  }
  return mark;
}

// ---- lines and blocks ------------------------------------------------------------------

int wpIsTextLine(const WpLineNode* line) {
  return !(line->ln_flags & LN_NOT_TEXT) && !(line->ln_kind & LK_NOT_TEXT);
}

void wpBlockFlag() {
  WpLineNode* p = wpSel.sl_start;
  if (!p) return;
  int table = p->ln_kind & LK_TABLE;
  while (p != wpSel.sl_end) {
    if (wpIsTextLine(p)) p->ln_kind |= LK_BLOCK;
    // The first line alone decides how the whole block is stepped. A failed step ends the loop
    // early, and the line reached is still flagged below.
    if (!(table ? wpLineStep(&p, 0) : wpNodeStep(&p, 0))) break;
  }
  p->ln_kind |= LK_BLOCK;
}

void wpBlockUnflag(WpLineNode* start, WpLineNode* end) {
  for (WpLineNode* p = start; p; p = p->ln_next) {
    p->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
    // The walk also stops before the head node, so an end that is never met cannot carry it round
    // the list. It clears lines that the flagging pass left out as well.
    if (p == end || (p->ln_next->ln_kind & LK_HEAD)) break;
  }
}

// ---- records ------------------------------------------------------------------------------

WpNoteRec* wpNoteFind(int key) {
  if (!wpCtx.cx_doc) return nullptr;
  for (WpNoteRec* n = wpCtx.cx_doc->dc_notes; n; n = n->nr_next)
    if (n->nr_key == key) return n;
  return nullptr;
}

int wpNoteNextNum(const WpDocRec* doc) {
  // One above the largest key (a loaded list need not be in key order); no
  // key is left once 65535 is in use.
  int largest = 0;
  for (const WpNoteRec* n = doc->dc_notes; n; n = n->nr_next)
    if (n->nr_key > largest) largest = n->nr_key;
  // Keys 7 and 3 give 8; gaps below the largest key are not refilled.
  return largest >= 0xFFFF ? 0 : largest + 1;
}

int wpNoteAdd(WpNoteRec* note, WpDocRec* doc) {
  note->nr_key = static_cast<uint16_t>(wpNoteNextNum(doc));
  // With key 0 the note is not linked and stays the caller's to free.
  if (note->nr_key) {
    note->nr_next = doc->dc_notes;
    doc->dc_notes = note;
  }
  return note->nr_key;
}

int wpNoteRemove(int key) {
  if (!wpCtx.cx_doc) return 0;
  // Holding the address of the link lets the first note be unlinked like any other.
  for (WpNoteRec** link = &wpCtx.cx_doc->dc_notes; *link; link = &(*link)->nr_next) {
    if ((*link)->nr_key == key) {
      WpNoteRec* n = *link;
      *link = n->nr_next;
      wpNoteFree(n);
      return 1;
    }
  }
  return 0;
}

WpGraphRec* wpGraphFind(int number) {
  if (!wpCtx.cx_doc) return nullptr;
  for (WpGraphRec* g = wpCtx.cx_doc->dc_graphs; g; g = g->gr_next)
    if (g->gr_number == number) return g;
  return nullptr;
}

WpMarkRec* wpMarkFindByName(const char* name) {
  if (!wpCtx.cx_doc) return nullptr;
  for (WpMarkRec* m = wpCtx.cx_doc->dc_marks; m; m = m->mk_next)
    if (std::strcmp(m->mk_name, name) == 0) return m;
  return nullptr;
}

WpDocRec* wpDocFindByName(const char* name) {
  FileRec f;
  // Only the stem is compared, so the first listed document with that stem is returned whatever
  // its folder.
  if (!fileBuildName(name, 3, "", &f)) return nullptr;
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, &f);
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    if (d == wpDocMade) {
      if (strCompareNoCase(stem, msgGetText(WP_MSG_UNTITLED, nullptr)) == 0) return d;
      // The made document answers only to the untitled text, never to its file record.
      continue;
    }
    char own[FILE_PATH_MAX];
    if (strCompareNoCase(stem, fileGetStem(own, &d->dc_file)) == 0) return d;
  }
  return nullptr;
}

void wpDocTakeViewOpts(WpDocRec* doc) {
  if (wpCtx.cx_prefs) doc->dc_opts.op_settings = wpCtx.cx_prefs->pf_viewOpts;
}

// Gaps, rules and header and footer lines count as lines of h twips. Portrait paper 11 inches high
// is 15840 twips; with 1440 margins at both ends and 6 such lines of 240, 11520 remain, giving 48.
// A part line is dropped, and the result can be negative.
int wpSectLinesPerPage(const WpSectRec* s) {
  int h = s->lineDensity == 1 ? 240 : 180;
  double inches = s->paper.pp_orient == PAPER_PORTRAIT ? s->paper.pp_height : s->paper.pp_width;
  long length = static_cast<long>(1440.0 * inches);
  int fixed = s->hdrGap + s->ftrGap + (s->ruleStyle ? s->hdrRuleGap + s->ftrRuleGap + 2 : 0);
  int lines = fixed + hf_count(s->hdrLines(), 5) + hf_count(s->ftrLines(), 5);
  return static_cast<int>((length - s->topMargin - s->bottomMargin - static_cast<long>(lines) * h) / h);
}

void wpSectLinesSet(WpSectRec* s) {
  const int lines = wpSectLinesPerPage(s);
  // The limit is applied while the count is still signed; -3 stored directly would become 65533.
  s->linesPerPage = static_cast<uint16_t>(lines < 4 ? 4 : lines);
}

void wpSectLinesDerive(WpDocRec* doc) {
  // Sections are numbered from 1, and empty slots are skipped.
  for (int i = 1; doc && i < doc->dc_sectCount; ++i)
    if (doc->dc_sects[i]) wpSectLinesSet(doc->dc_sects[i]);
}

// ---- window records ----------------------------------------------------------------------

void wpWinStore(WpWinRec* rec, const WpWinRec& from) {
  if (!rec) return;
  // The copy's own link may date from before other windows were linked or freed.
  WpWinRec* next = rec->wr_next;
  *rec = from;
  rec->wr_next = next;
}

WpWinRec* wpWinRecNew() {
  WpWinRec* w = static_cast<WpWinRec*>(wpAlloc(sizeof(WpWinRec)));
  // The copy brings the current window's number, anchor and link with it, and wpWinCount is not
  // raised here.
  if (w) *w = wpCtx.cx_winCopy;
  return w;
}

void wpWinRecFree(WpWinRec* win) {
  if (!win) return;
  if (wpCtx.cx_win == win) {
    wpCtx.cx_win = nullptr;
    wpCtx.cx_winCopy.wr_anchor = nullptr;
  }
  for (WpWinRec** link = &wpCtx.cx_wins; *link; link = &(*link)->wr_next) {
    if (*link == win) {
      *link = win->wr_next;
      break;
    }
  }
  // The anchor's line must still exist at this point, so a window is freed before the lines of its
  // document.
  if (win->wr_anchor) wpMarkFind(win->wr_anchor, C1_ANCHOR, win->wr_number & 0xFF, 1);
  std::free(win);
  --wpWinCount;
}

// ---- conversions ----------------------------------------------------------------------------

int wpParseUint() {
  // Without a digit the result is 0 and the cursor stays put; "12ab" gives 12 and leaves it on the
  // a. Unsigned arithmetic makes too long a number wrap round.
  unsigned v = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(strScanCursor);
  for (;; ++p) {
    int digit = chrClassTable ? (chrClassTable[*p] & CHR_DIGIT) != 0 : (*p >= '0' && *p <= '9');
    if (!digit) break;
    v = v * 10 + (chrDigitValue ? chrDigitValue[*p] : *p - '0');
  }
  strScanCursor = reinterpret_cast<const char*>(p);
  return static_cast<int>(v);
}

int wpInchesToTwips(char* text) {
  double t = mathParseNumber(text) * 1440.0 + 0.5;
  // Converting a double outside the range of int is undefined, so it is limited first. The negated
  // test also catches a NaN, which takes the lower limit.
  if (!(t > -2e9 && t < 2e9)) return t > 0 ? 2000000000 : -2000000000;  // far outside any page
  return static_cast<int>(t);
}

// ---- messages ------------------------------------------------------------------------------

void wpMsgErrorf(int number, ...) {
  // The values passed must match the conversions in the message text, which the compiler cannot
  // check. Longer text is cut at 255 characters for the format and 511 for the result.
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  char text[512];
  va_list ap;
  va_start(ap, number);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Passing the finished text as a value keeps a percent sign in it from being read as a
  // conversion.
  msgErrorf("%s", text);
}
