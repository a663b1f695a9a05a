// Paragraph numbers: the text of a mark in the document's style, placing a
// mark, and the per-line steps of the renumbering walks (whether a line is
// where its paragraph is counted, and the renumbering of its first mark).
// Every reader of a mark bounds the level by the counters its payload really
// holds, so a damaged file never makes a read run past the mark.
#include "wp/output/paranum.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/mem.h"
#include "core/str.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

// Turns the counters held in paragraph-number marks into text, writes marks through the shared
// walker and brings their counters into step with the running ones a caller passes in. Lookups go
// through wpWalker and wpCtx.cx_w3Data, so each new walk overwrites what the last one found.
// wpParaNumLine first lets wpParaNumLevelFix correct the level, which may rewrite the mark with
// wpParaNumMarkPut, then counts, stores and, if the line is flagged, calls wpReformatFromHook and
// counts again. The fallback hook only clears LN_REFORMAT, which is enough to end that loop.
static void wpReformatFromFallback(WpLineNode* line) { line->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT); }
void (*wpReformatFromHook)(WpLineNode* line) = wpReformatFromFallback;
void wpReformatFromHookReset() { wpReformatFromHook = wpReformatFromFallback; }

// ---- the text of a number -------------------------------------------------------------

namespace {
enum NumKind : uint8_t { NK_ARABIC, NK_LETTER, NK_ULETTER, NK_ROMAN, NK_UROMAN, NK_TAB, NK_HYPHEN };
// The order must match the frames array in wpParaNumTextN, which is indexed by these values.
enum Frame : uint8_t { FR_BARE, FR_POINT, FR_PAREN, FR_BOTH };  // "%s", "%s.", "%s)", "(%s)"
struct NumStyle {
  NumKind kind;
  Frame frame;
};
// Levels 1..15 of the two style tables.
const NumStyle wpStyleA[WP_PARANUM_LEVELS] = {
    {NK_ARABIC, FR_POINT}, {NK_LETTER, FR_POINT}, {NK_ROMAN, FR_BARE}, {NK_ARABIC, FR_BOTH},
    {NK_LETTER, FR_BOTH},  {NK_ROMAN, FR_BOTH},   {NK_ARABIC, FR_PAREN}, {NK_LETTER, FR_PAREN},
    {NK_ROMAN, FR_PAREN},  {NK_ROMAN, FR_PAREN},  {NK_ROMAN, FR_PAREN}, {NK_ROMAN, FR_PAREN},
    {NK_ROMAN, FR_PAREN},  {NK_ROMAN, FR_PAREN},  {NK_ROMAN, FR_PAREN},
};
// Level 10 shows a tab and levels 11 to 15 a hyphen, so their counters are kept but not seen.
// Level 1 with counter 4 reads IV followed by a point.
const NumStyle wpStyleB[WP_PARANUM_LEVELS] = {
    {NK_UROMAN, FR_POINT}, {NK_ULETTER, FR_POINT}, {NK_ARABIC, FR_POINT}, {NK_LETTER, FR_PAREN},
    {NK_ARABIC, FR_BOTH},  {NK_LETTER, FR_BOTH},   {NK_ROMAN, FR_PAREN},  {NK_LETTER, FR_POINT},
    {NK_ROMAN, FR_POINT},  {NK_TAB, FR_BARE},      {NK_HYPHEN, FR_BARE},  {NK_HYPHEN, FR_BARE},
    {NK_HYPHEN, FR_BARE},  {NK_HYPHEN, FR_BARE},   {NK_HYPHEN, FR_BARE},
};

// Counters are numbered from 1: counter 1 is at payload offset 4, counter 3 at offset 8. There is
// no range check here, so i must not exceed what wpParaNumLevel returned.
unsigned wpCounter(const uint8_t* payload, int i) { return memGetUShort(payload + PN_COUNTERS + 2 * (i - 1)); }
}  // namespace

// Returns 0 when the payload is too short to hold even the fixed bytes. A payload of 10 bytes has
// room for (10 - 4) / 2 = 3 counters, so a stored level of 5 is read as 3.
int wpParaNumLevel(const uint8_t* payload, int len) {
  if (len < PN_COUNTERS) return 0;
  int level = payload[PN_LEVEL];
  if (level > WP_PARANUM_LEVELS) level = WP_PARANUM_LEVELS;
  if (level > payload[PN_ROOM]) level = payload[PN_ROOM];
  if (level > (len - PN_COUNTERS) / 2) level = (len - PN_COUNTERS) / 2;
  return level;
}

char* wpParaNumTextN(const uint8_t* payload, int len, char* out) {
  // The result is a valid empty string when no level can be read.
  out[0] = '\0';
  const int level = wpParaNumLevel(payload, len);
  if (level < 1) return out;
  const WpDocRec* doc = wpCtx.cx_doc;
  const int style = doc ? doc->dc_opts.op_paraNumStyle : 1;
  if (style == 3 || style == 4) {
    // At most 15 counters of five digits and a point make 90 characters, so n stays well inside
    // WP_PARANUM_TEXT.
    size_t n = 0;
    for (int i = 1; i <= level; ++i)
      n += static_cast<size_t>(std::snprintf(out + n, WP_PARANUM_TEXT - n, "%u.", wpCounter(payload, i)));
    // The last point is dropped, so counters 2, 1, 3 read 2.1.3; only a level 1 number in style 3
    // keeps it, as in "2.".
    if (!(level == 1 && style == 3) && n) out[n - 1] = '\0';
    return out;
  }
  // Every style other than 1, 3 and 4 falls to the second table.
  const NumStyle e = (style == 1 ? wpStyleA : wpStyleB)[level - 1];
  const unsigned n = wpCounter(payload, level);
  char num[32];
  switch (e.kind) {
    case NK_ARABIC: std::snprintf(num, sizeof num, "%u", n); break;
    case NK_LETTER:
    case NK_ULETTER:
      // Letters wrap after 26: counter 26 gives z, 27 gives a again, and 0 gives z.
      num[0] = static_cast<char>('a' + (n ? (n - 1) % 26 : 25));
      num[1] = '\0';
      break;
    case NK_ROMAN:
    case NK_UROMAN: roman(num, static_cast<int>(n)); break;
    case NK_TAB: std::snprintf(num, sizeof num, "\t"); break;
    case NK_HYPHEN: std::snprintf(num, sizeof num, "-"); break;
  }
  if (e.kind == NK_ULETTER || e.kind == NK_UROMAN) strUpper(num);
  static const char* const frames[] = {"%s", "%s.", "%s)", "(%s)"};
  std::snprintf(out, WP_PARANUM_TEXT, frames[e.frame], num);
  return out;
}

char* wpParaNumText(const uint8_t* payload, char* out) {
  // The payload follows 243, length, sub-type: its length byte is two before it.
  return wpParaNumTextN(payload, payload[-2], out);
}

// ---- placing a mark ---------------------------------------------------------------------

// Walks line from its start to its first paragraph-number mark; with at set
// the walker is left standing on the mark. Its payload, or null.
static uint8_t* wpParaNumFind(WpLineNode* line, int at, uint8_t* font) {
  // The font argument follows each font code passed, so on success it holds the font in force at
  // the mark; it must start with the line's own font.
  wpWalkStart(line);
  for (;;) {
    // Each step moves the walker past what it read, so a copy from before the step is needed to
    // stand on the mark again.
    const WpTextWalker keep = wpWalker;
    const int c = wpWalkNext();
    if (c) continue;
    const uint8_t code = wpWalker.wk_code;
    if (code == TK_MARK && wpCtx.cx_w3Type == MK_PARANUM) {
      uint8_t* data = wpCtx.cx_w3Data;
      if (at) wpWalker = keep;
      return data;
    }
    if (code == TK_CODE && wpCtx.cx_w1Type == C1_FONT && font) *font = wpCtx.cx_w1Value;
    if (code == 0 || code == TK_EOD) return nullptr;
    // A line end directly followed by a mark does not stop the search, so a mark behind it is
    // still found.
    if (code == TK_EOL && *wpWalker.wk_pos != TK_MARK) return nullptr;
  }
}

// The walker must already stand at the wanted place in line. A mark found there is reused when it
// has room for level; otherwise it is blanked and a new one inserted.
int wpParaNumMarkPut(int level, WpLineNode* line, const uint8_t* codes, int n, int kind) {
  if (level < 1) level = 1;
  if (level > WP_PARANUM_LEVELS) level = WP_PARANUM_LEVELS;
  if (n < 0) n = 0;
  uint8_t* p = wpWalker.wk_pos;
  int reuse = 0;
  if (wpWalker.wk_chunk && p[0] == TK_MARK && p[2] == MK_PARANUM) {
    const int len = p[1];
    if (len < PN_COUNTERS || p[3 + PN_ROOM] < level || (len - PN_COUNTERS) / 2 < level) {
      // The whole mark is its data plus five bytes: two mark codes, two lengths and the type.
      // Filling it keeps the positions of the text around it.
      std::memset(p, TK_FILL, static_cast<size_t>(len + 5));
    } else {
      reuse = 1;
      p[3 + PN_KIND] = static_cast<uint8_t>(kind);
      // The old counters belong to another place in the numbering; zeroed, they differ from the
      // running ones and wpParaNumLine writes them anew.
      std::memset(p + 3 + PN_COUNTERS, 0, static_cast<size_t>(2 * level));
      if (n && !wpWalkInsert(codes, n, line)) return 0;
    }
  }
  if (!reuse) {
    // Level 3 needs 2 * 3 + 4 = 10 payload bytes, and 15 bytes with the framing.
    const int len = 2 * level + PN_COUNTERS;
    const int total = n + len + 5;
    // Codes and mark go in with one insertion. The zeroed memory also supplies the reserved byte
    // and the counters.
    auto* bytes = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(total)));
    if (!bytes) return 0;
    if (n) std::memcpy(bytes, codes, static_cast<size_t>(n));
    uint8_t* m = bytes + n;
    m[0] = TK_MARK;
    m[1] = static_cast<uint8_t>(len);
    m[2] = MK_PARANUM;
    m[3 + PN_KIND] = static_cast<uint8_t>(kind);
    m[3 + PN_LEVEL] = static_cast<uint8_t>(level);
    m[3 + PN_ROOM] = static_cast<uint8_t>(level);
    m[3 + len] = static_cast<uint8_t>(len);
    m[4 + len] = TK_MARK;
    const int ok = wpWalkInsert(bytes, total, line);
    memFree(&bytes);
    if (!ok) return 0;
  }
  // The insertion may have moved the text, so the mark is looked up again instead of using p. A
  // reused mark gets its new level only here.
  if (uint8_t* d = wpParaNumFind(line, 0, nullptr)) d[PN_LEVEL] = static_cast<uint8_t>(level);
  line->ln_kind |= LK_PARANUM;
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_optBits |= WP_OPT_PARANUM;
  return 1;
}

// ---- the renumbering steps ----------------------------------------------------------------

static int wpStartsSection(const WpLineNode* line) {
  return (line->ln_kind & (LK_PAGE_ANY | LK_HEAD)) && (wpPageWord(line, PB_FLAGS) & PB_F_SECTION);
}

// Goes back to the paragraph's first line and answers 0 only when an earlier line there already
// carries a number. A section start, a page line before a table line or a change of cell ends the
// search with 1.
int wpParaNumCounts(WpLineNode* line) {
  WpMaskScope scope;
  // Page lines must not be skipped on the way back, or the section and table tests below would not
  // see them.
  wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
  const WpDocRec* doc = wpCtx.cx_doc;
  const int restart = doc && doc->dc_opts.op_paraNumRestart;
  if (wpStartsSection(line) && (restart || (line->ln_kind & LK_HEAD))) return 1;
  WpLineNode* l = line;
  while (!(l->ln_flags & LN_PARA_FIRST)) {
    WpLineNode* p = l;
    if (!wpLayoutPrev(&p)) return 1;
    if ((p->ln_kind & LK_PAGE_HARD) && restart && wpStartsSection(p)) return 1;
    if ((p->ln_kind & LK_PAGE_ANY) && (l->ln_kind & LK_TABLE)) return 1;
    if ((p->ln_kind & LK_TABLE) && (l->ln_kind & LK_TABLE) && !wpTblSameCell(p, l)) return 1;
    if (wpIsTextLine(p) && (p->ln_kind & LK_PARANUM)) return 0;
    l = p;
  }
  return 1;
}

void wpParaNumLevelFix(WpLineNode* line) {
  if (!(line->ln_flags & LN_PARA_FIRST)) return;
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  if (!f || f->fm_align > 1) return;
  int tabs = 0;
  uint8_t* mark = nullptr;
  wpWalkStart(line);
  for (;;) {
    if (wpWalkNext()) continue;
    const uint8_t code = wpWalker.wk_code;
    // The limit of 14 tabs keeps the level, tabs plus one, within 15.
    if (code == TK_INDENTTAB && tabs < 14) ++tabs;
    if (code == TK_MARK && wpCtx.cx_w3Type == MK_PARANUM) {
      mark = wpCtx.cx_w3Data;
      break;
    }
    if (code == 0 || code == TK_EOL || code == TK_EOD) break;
  }
  // Kind 0 marks were given their level outright and keep it. For the others two leading tabs mean
  // level 3.
  if (!mark || mark[PN_KIND] == 0 || mark[PN_LEVEL] == 1 + tabs) return;
  int slot = 0;
  // Rewriting the mark can move text under the cursor, so its place is saved first; without a slot
  // the level is left as it is.
  if (line == wpCtx.cx_cur.cu_line && !(wpCtx.cx_state & WP_ST_RENUMBERING)) {
    slot = wpMarkSave();
    if (!slot) return;
  }
  // The loop above left the walker past the mark, and wpParaNumMarkPut needs it standing on the
  // mark to reuse it.
  if (wpParaNumFind(line, 1, nullptr)) wpParaNumMarkPut(1 + tabs, line, nullptr, 0, 1);
  if (slot) wpMarkRestore(slot);
  // The paragraph from here to its last line is laid out again.
  WpMaskScope scope;
  wpHideFlags = WP_HIDE_FLAGS_START;
  wpHideKinds = WP_HIDE_KINDS_START;
  for (WpLineNode* l = line;;) {
    l->ln_flags |= LN_REFORMAT;
    if ((l->ln_flags & LN_PARA_END) || !wpLineStep(&l, 0)) break;
  }
}

int wpParaNumLine(WpLineNode* line, uint8_t* level, uint16_t c[WP_PARANUM_LEVELS + 1], int* noMark) {
  const uint8_t savedLevel = *level;
  uint16_t saved[WP_PARANUM_LEVELS + 1];
  // Each further pass starts from these values; otherwise the same mark would be counted twice.
  std::memcpy(saved, c, sizeof saved);
  *noMark = 0;
  wpParaNumLevelFix(line);
  int result = 0;
  // A reformat that leaves its flag set would repeat for ever; the line is
  // counted again a bounded number of times.
  for (int pass = 0; pass < 4; ++pass) {
    uint8_t font = line->ln_font;
    uint8_t* d = wpParaNumFind(line, 0, &font);
    result = 0;
    if (!d) {
      line->ln_kind &= static_cast<uint16_t>(~LK_PARANUM);
      *noMark = 1;
    } else {
      // A mark whose level reads as 0 is left alone and moves no counter.
      const int L = wpParaNumLevel(d, d[-2]);
      if (L >= 1) {
        // With level 1 at 2, a level 3 mark sets counter 3 to 1 and the skipped counter 2 to 1,
        // giving 2.1.1. A following level 1 mark gives 3 and clears all deeper counters.
        c[L] = static_cast<uint16_t>(c[L] + 1);
        if (L < *level)
          for (int i = L + 1; i <= WP_PARANUM_LEVELS; ++i) c[i] = 0;
        if (L > *level)
          for (int i = *level + 1; i < L; ++i) c[i] = 1;
        int same = 1;
        for (int i = 1; i <= L; ++i) same = same && wpCounter(d, i) == c[i];
        if (!same) {
          // The line is laid out again only if the number's text takes a different width.
          const int before = wpMarkTextWidth(d, font);
          for (int i = 1; i <= L; ++i) memPutShort(d + PN_COUNTERS + 2 * (i - 1), c[i]);
          if (wpMarkTextWidth(d, font) != before) line->ln_flags |= LN_REFORMAT;
        } else if (pass == 0) {
          // Only the first pass can answer 1; later passes would be comparing with counters
          // written here.
          result = 1;
        }
        *level = static_cast<uint8_t>(L);
      }
    }
    if (!(line->ln_flags & LN_REFORMAT) || pass == 3) return result;
    wpReformatFromHook(line);
    *level = savedLevel;
    std::memcpy(c, saved, sizeof saved);
  }
  return result;
}
