// Rulers and the ruler command (code 43): parsing a ruler text into the
// editing state, building the ruler record and the line format, giving the
// format to a run of lines, a paragraph, a block, the defaults or a name, and
// taking a change back.
// What a reader must not get wrong: a syntax error refuses the whole text
// (nothing applied); a refused value skips its item only. A built ruler is
// owned by the caller until wpRulerFmtMake or dc_ruler takes it.
#include "wp/edit/ruler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/chartab.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

// Turns ruler text into line formats and puts them on lines, on the document defaults or under a
// name. wpCmdRuler reads an action byte and hands over to one of the rc functions; these set the
// table flag in the shared state wpRulerEd, fill it with wpRulerLoad and change it with
// wpRulerParse. wpRulerBuild and wpRulerFmtMake then turn the state into a format index, which
// wpRulerApply writes into a run of lines. The order matters: the table flag comes before the
// load, which keeps it, and before the parse, which refuses some items by it. Changed lines are
// reformatted once, at the end of the command.
WpRulerEdit wpRulerEd;
int16_t wpRulerIndentNote = 1;

namespace {

WpRulerEdit& ed() { return wpRulerEd; }
WpCursor& rcur() { return wpCtx.cx_cur; }

// 30 * 1440 = 43200, which still fits the 16-bit stop lists and margin fields.
constexpr int kMaxTwips = 43200;  // 30 inches

const char* rtText(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}
int rtLower(int c) {
  // The mask turns a negative char into 0 to 255, so that it can index the map.
  c &= 0xFF;
  if (chrLowerMap) return chrLowerMap[c];
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
int rtUpper(int c) {
  c &= 0xFF;
  if (chrUpperMap) return chrUpperMap[c];
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}
bool rtDigit(int c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, so an accented letter in a ruler name is refused.
bool rtAlnum(int c) { return rtDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char rtSep() { return mathDecimalSep ? mathDecimalSep : '.'; }

// A decimal number at p (digits, the decimal separator, digits): 1 with the
// value and p moved past it, 0 when no digit stands there.
int rtNumber(const char*& p, double* v) {
  const char* q = p;
  double x = 0;
  int digits = 0;
  while (rtDigit(*q)) x = x * 10 + (*q++ - '0'), ++digits;
  // A separator counts only with a digit after it: "5." stops before the point, and wpRulerParse
  // then finds an item not followed by a space and refuses the text. ".5" is read as 0.5.
  if (*q == rtSep() && rtDigit(q[1])) {
    ++q;
    double f = 0.1;
    while (rtDigit(*q)) x += (*q++ - '0') * f, f /= 10, ++digits;
  }
  if (!digits) return 0;
  p = q;
  *v = x;
  return 1;
}
// Inches to twips, rounded; far values stay far without overflowing.
long rtTwips(double inches) {
  // For example 1.25 inches give 1800.5, cut to 1800. The cap of 10000000 lies far above
  // kMaxTwips, so the callers' range checks still refuse such a value.
  const double t = inches * kInch + 0.5;
  return t > 1e7 ? 10000000L : static_cast<long>(t);
}
// An optional '-' and a measurement.
int rtSigned(const char*& p, int* neg, long* twips) {
  *neg = *p == '-';
  if (*neg) ++p;
  double v;
  if (!rtNumber(p, &v)) return 0;
  *twips = rtTwips(v);
  return 1;
}

void rtShow(int n, int show) {
  if (show) msgError(n);
}

// Settles the margins the text gave (at the end, and before a series).
void rtSettleMargins(int show) {
  WpRulerEdit& e = ed();
  // Two given margins are checked against each other, not against the old ones. With old margins
  // 1440 and 9360, a new pair 10080 and 11520 passes (exactly one inch apart), although the new
  // left margin alone would fail against the old right one.
  if (e.leftGiven && e.rightGiven) {
    if (e.givenRight - e.givenLeft >= kInch) {
      e.left = e.givenLeft, e.right = e.givenRight;
      e.marginChange = e.changed = 1;
    } else {
      rtShow(WP_MSG_RULER_MARGINS_CLOSE, show);
    }
  } else if (e.leftGiven) {
    if (e.right - e.givenLeft >= kInch) e.left = e.givenLeft, e.marginChange = e.changed = 1;
    else rtShow(WP_MSG_RULER_LEFT, show);
  } else if (e.rightGiven) {
    if (e.givenRight - e.left >= kInch) e.right = e.givenRight, e.marginChange = e.changed = 1;
    else rtShow(WP_MSG_RULER_RIGHT, show);
  }
  // Cleared so that the call at the end of the parse does not settle again what a series item has
  // already settled.
  e.leftGiven = e.rightGiven = 0;
}

// Must run after rtSettleMargins, because an indent is judged against the final margins. A
// positive indent has to end left of the right margin; a negative one may not reach past position
// 0.
void rtSettleIndent(int show) {
  WpRulerEdit& e = ed();
  if (!e.indentGiven) {
    // No indent in the text: the existing one may no longer fit the new margins and is then
    // dropped. With left moved to 360, an indent of -720 becomes 0.
    if ((e.indent > 0 && e.right <= e.left + e.indent) || (e.indent < 0 && e.left < -e.indent)) {
      e.indent = 0;
      e.changed = 1;
      // The flag is cleared with the first message and set again at the end of wpCmdRuler, so the
      // note appears at most once per command.
      if (show && wpRulerIndentNote) {
        wpRulerIndentNote = 0;
        msgError(WP_MSG_INDENT_DROPPED);
      }
    }
  } else {
    const int gi = e.givenIndent;
    const bool fits = (gi < 1 || e.left + gi < e.right) && (gi >= 0 || -gi <= e.left);
    if (!fits) {
      rtShow(WP_MSG_RULER_INDENT, show);
    } else if (e.align < 2) {
      e.indent = gi;
      e.changed = 1;
    } else {
      // Alignments 2 and 3 carry no indent; the value waits in parked until the alignment goes
      // back below 2.
      e.parked = gi;
      e.indent = 0;
    }
  }
  e.indentGiven = 0;
  if (e.alignGiven) {
    if (e.align >= 2) {
      if (e.indent) e.parked = e.indent, e.indent = 0;
    } else {
      // A parked positive indent comes back only if it still fits between the margins as they are
      // now.
      if (e.parked > 0 && e.left + e.parked < e.right) e.indent = e.parked;
      e.parked = 0;
    }
  }
  e.alignGiven = 0;
}

// Keeps a position in one list at a time: adding a stop of one kind takes a stop of the other kind
// away at the same place.
void rtStopAdd(int kind, long pos, int show) {
  WpRulerEdit& e = ed();
  if (pos <= 0 || pos > kMaxTwips) {
    rtShow(WP_MSG_RULER_STOP, show);
    return;
  }
  wpRulerStopAdd(e.stops[kind], &e.count[kind], static_cast<int>(pos));
  wpRulerStopRemove(e.stops[1 - kind], &e.count[1 - kind], static_cast<int>(pos));
  e.changed = 1;
}

// Adds stops from the left margin up to and including the right one. With left 1440, right 4320
// and step 720 these are 1440, 2160, 2880, 3600 and 4320.
void rtSeries(int kind, long step, int show) {
  WpRulerEdit& e = ed();
  if (step <= 0 || step > kMaxTwips) {
    rtShow(WP_MSG_RULER_INTERVAL, show);
    return;
  }
  // With a left margin of 0 the series starts one step in, since rtStopAdd would refuse position 0
  // with a message.
  for (long pos = e.left ? e.left : step; pos <= e.right && pos <= kMaxTwips; pos += step)
    rtStopAdd(kind, pos, show);
}

// The order must match the consecutive messages from WP_MSG_RULER_KW_CLEAR, because rtKeyword adds
// the index to that number.
enum { KW_CLEAR, KW_STOPS1, KW_STOPS2, KW_SERIES1, KW_SERIES2, KW_PITCH, KW_NAME, KW_COUNT };

// The keyword the item at p starts with (its length in *len), else -1.
int rtKeyword(const char* p, int* len) {
  for (int k = 0; k < KW_COUNT; ++k) {
    const char* kw = rtText(WP_MSG_RULER_KW_CLEAR + k);
    int n = static_cast<int>(std::strlen(kw));
    // At most ten characters of a keyword are compared, so the rest of a longer one would be left
    // in the text.
    if (n > 10) n = 10;
    // An empty keyword text would match at every position.
    if (!n) continue;
    int i = 0;
    while (i < n && p[i] && rtLower(p[i]) == rtLower(kw[i])) ++i;
    if (i == n) {
      *len = n;
      return k;
    }
  }
  return -1;
}

// A list "(" measurements ")": each one handed to fn; clear takes "*". 0 on
// a syntax error.
template <typename Fn>
int rtList(const char*& p, int star, Fn fn) {
  if (*p != '(') return 0;
  ++p;
  // The comma separates values only while it is not the decimal separator. With a point as
  // separator "(1,2.5)" gives 1440 and 3600; with a comma "(1,5 2)" gives 2160 and 2880.
  const bool commaSep = rtSep() != ',';
  for (;;) {
    while (*p == ' ' || (commaSep && *p == ',')) ++p;
    if (*p == ')') {
      ++p;
      return 1;
    }
    if (star && *p == '*') {
      ++p;
      // -1 stands for the star. It cannot be mistaken for a measurement, as rtNumber accepts no
      // sign.
      fn(-1L);
      continue;
    }
    double v;
    // A missing ")" ends here too, at the end of the text. Values already handed to fn stay in the
    // state, so the caller must drop the state after a syntax error.
    if (!rtNumber(p, &v)) return 0;
    fn(rtTwips(v));
  }
}

// One item at p; 0 on a syntax error.
int rtItem(const char*& p, int show) {
  WpRulerEdit& e = ed();
  int len = 0;
  const int kw = rtKeyword(p, &len);
  if (kw >= 0) {
    p += len;
    switch (kw) {
      case KW_CLEAR:
        return rtList(p, 1, [&](long t) {
          if (t < 0) {
            e.count[0] = e.count[1] = 0;
            e.changed = 1;
          } else if (t <= 0 || t > kMaxTwips) {
            rtShow(WP_MSG_RULER_STOP, show);
          } else {
            wpRulerStopRemove(e.stops[0], &e.count[0], static_cast<int>(t));
            wpRulerStopRemove(e.stops[1], &e.count[1], static_cast<int>(t));
            e.changed = 1;
          }
        });
      case KW_STOPS1:
      case KW_STOPS2: {
        const int kind = kw == KW_STOPS1 ? 0 : 1;
        return rtList(p, 0, [&](long t) { rtStopAdd(kind, t, show); });
      }
      case KW_SERIES1:
      case KW_SERIES2: {
        const int kind = kw == KW_SERIES1 ? 0 : 1;
        // The series runs between the margins, so those given earlier in the text must take effect
        // now. A margin that follows the series is settled later and does not move its stops.
        rtSettleMargins(show);
        if (*p == '(') return rtList(p, 0, [&](long t) { rtSeries(kind, t, show); });
        double v;
        if (!rtNumber(p, &v)) return 0;
        rtSeries(kind, rtTwips(v), show);
        return 1;
      }
      case KW_PITCH: {
        if (!rtDigit(*p)) return 0;
        // Once n reaches 1000, further digits are passed over without being added, so a long
        // number cannot overflow and is still refused as out of range.
        long n = 0;
        while (rtDigit(*p)) n = n < 1000 ? n * 10 + (*p++ - '0') : (++p, n);
        // Set even when the pitch is refused: rcBlock uses it to tell the user that table lines
        // kept theirs.
        e.pitchItem = 1;
        if (e.table) rtShow(WP_MSG_RULER_PITCH_TABLE, show);
        else if (n < 4 || n > 24) rtShow(WP_MSG_RULER_PITCH, show);
        else e.pitch = static_cast<int>(n), e.pitchChange = e.changed = 1;
        return 1;
      }
      case KW_NAME: {
        if (*p != '(') return 0;
        const char* close = std::strchr(p, ')');
        if (!close) return 0;
        const int n = static_cast<int>(close - p - 1);
        // A wrong length or character is a refused value, not a syntax error. It also empties a
        // name given earlier in the same text.
        bool good = n >= 1 && n <= WP_RULER_NAME_MAX;
        for (int i = 0; good && i < n; ++i) good = rtAlnum(p[1 + i]);
        if (good) {
          // Stored in upper case because wpRulerNameFind compares exactly.
          for (int i = 0; i < n; ++i) e.name[i] = static_cast<char>(rtUpper(p[1 + i]));
          e.name[n] = '\0';
        } else {
          e.name[0] = '\0';
          rtShow(WP_MSG_RULER_NAME_BAD, show);
        }
        p = close + 1;
        return 1;
      }
      default: return 0;
    }
  }
  const char* letters = rtText(WP_MSG_RULER_LETTERS);
  int letter = -1;
  for (int i = 0; i < 5 && letters[i]; ++i)
    if (rtLower(letters[i]) == rtLower(*p)) letter = i;
  if (letter < 0) return 0;
  ++p;
  int neg = 0;
  long t = 0;
  if (letter < 2) e.marginItem = 1;
  switch (letter) {
    case 0:  // left margin
      // The sign is read although no margin may be negative, so that "-1" gets the margin message
      // instead of counting as a syntax error.
      if (!rtSigned(p, &neg, &t)) return 0;
      if (e.table) rtShow(WP_MSG_RULER_MARGIN_TABLE, show);
      else if (neg || t > kMaxTwips - 1) rtShow(WP_MSG_RULER_LEFT, show);
      else e.leftGiven = 1, e.givenLeft = static_cast<int>(t);
      return 1;
    case 1:  // right margin
      if (!rtSigned(p, &neg, &t)) return 0;
      if (e.table) rtShow(WP_MSG_RULER_MARGIN_TABLE, show);
      else if (neg || t < 1 || t > kMaxTwips) rtShow(WP_MSG_RULER_RIGHT, show);
      else e.rightGiven = 1, e.givenRight = static_cast<int>(t);
      return 1;
    case 2: {  // alignment
      if (!*p || *p == ' ') return 0;
      const char* al = rtText(WP_MSG_ALIGN_LETTERS);
      int a = -1;
      for (int i = 0; i < 4 && al[i]; ++i)
        if (rtLower(al[i]) == rtLower(*p)) a = i;
      ++p;
      if (a < 0) rtShow(WP_MSG_RULER_ALIGN, show);
      else e.align = a, e.alignGiven = e.changed = 1;
      return 1;
    }
    case 3: {  // spacing in lines
      double v;
      if (!rtNumber(p, &v)) return 0;
      // Works in tenths of a line, 0.5 to 9.5, then cuts down to half lines: 1.5 gives 15 and so
      // 3, and 1.7 gives 17 and also 3. The test against 1000 keeps the cast in range.
      const long tenths = v > 1000 ? 100000L : static_cast<long>(v * 10 + 0.5);
      if (tenths < 5 || tenths > 95) rtShow(WP_MSG_RULER_SPACING, show);
      else e.spacing = static_cast<int>(2 * tenths / 10), e.changed = 1;
      return 1;
    }
    default: {  // indent
      if (!rtSigned(p, &neg, &t)) return 0;
      // Ten inches is the outer limit either way, and table lines take no negative indent. Whether
      // the value fits the margins is left to rtSettleIndent.
      if (t > 10L * kInch || (neg && e.table)) rtShow(WP_MSG_RULER_INDENT, show);
      else e.indentGiven = 1, e.givenIndent = static_cast<int>(neg ? -t : t);
      return 1;
    }
  }
}

}  // namespace

// ---- stop lists ---------------------------------------------------------------------------

void wpRulerStopAdd(uint16_t* list, int* count, int pos) {
  int i = 0;
  while (i < *count && list[i] < pos) ++i;
  if (i < *count && list[i] == pos) return;
  if (*count >= WP_RULER_LIST_MAX) return;
  std::memmove(list + i + 1, list + i, static_cast<size_t>(*count - i) * sizeof *list);
  list[i] = static_cast<uint16_t>(pos);
  ++*count;
}

void wpRulerStopRemove(uint16_t* list, int* count, int pos) {
  for (int i = 0; i < *count; ++i)
    if (list[i] == pos) {
      std::memmove(list + i, list + i + 1, static_cast<size_t>(*count - i - 1) * sizeof *list);
      --*count;
      return;
    }
}

// ---- state, parse, build ------------------------------------------------------------------

void wpRulerLoad(const WpDocRec* doc, int fmt) {
  WpRulerEdit& e = ed();
  // The table flag belongs to the target lines and not to the format, so it outlives the reset.
  // Callers set it before the load.
  const int table = e.table;
  e = WpRulerEdit{};
  e.table = table;
  // Index 0, an index outside the table and an empty entry all fall back to the document defaults.
  const WpFmtRec* f = fmt > 0 && fmt < doc->dc_fmtCount ? doc->dc_fmts[fmt] : nullptr;
  if (f) {
    e.ruler = f->fm_ruler < doc->dc_rulerCount ? doc->dc_rulers[f->fm_ruler] : nullptr;
    e.pitch = f->fm_pitch, e.left = f->fm_left, e.right = f->fm_right;
    e.indent = f->fm_indent, e.align = f->fm_align, e.spacing = f->fm_spacing;
  } else {
    e.ruler = doc->dc_ruler;
    e.pitch = doc->dc_defPitch, e.left = doc->dc_defLeft, e.right = doc->dc_defRight;
    e.indent = doc->dc_defIndent, e.align = doc->dc_defAlign, e.spacing = doc->dc_defSpacing;
  }
  if (e.pitch < 4 || e.pitch > 24) e.pitch = 10;
  if (e.ruler)
    for (int i = 0; i < e.ruler->rl_count; ++i) {
      // Kind 1 goes to list 0, any other kind to list 1. wpRulerStopAdd sorts, so the order in the
      // record does not matter.
      const int kind = e.ruler->rl_stops[i].rs_kind == 1 ? 0 : 1;
      wpRulerStopAdd(e.stops[kind], &e.count[kind], e.ruler->rl_stops[i].rs_pos);
    }
}

// Items change the state as they are read, so after a 0 it may be half changed and must not be
// built; the command functions here return without touching the document. The changed and item
// flags are not reset, so they add up from the last wpRulerLoad.
int wpRulerParse(const char* text, int show) {
  WpRulerEdit& e = ed();
  e.leftGiven = e.rightGiven = e.indentGiven = e.alignGiven = 0;
  e.name[0] = '\0';
  const char* p = text ? text : "";
  for (;;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    // An item must end at a space or at the end of the text; items run together are a syntax
    // error.
    if (!rtItem(p, show) || (*p && *p != ' ')) {
      if (show) msgBadCommand();
      return 0;
    }
  }
  rtSettleMargins(show);
  rtSettleIndent(show);
  return 1;
}

WpRulerRec* wpRulerBuild() {
  const WpRulerEdit& e = ed();
  // 1035360 is 719 * 1440, so the quotient is the position of cell 719. At pitch 24 that is 43140
  // and cuts in before the 30 inches; at pitch 10 it is 103536 and kMaxTwips holds.
  const int limit = e.pitch > 0 && 1035360 / e.pitch < kMaxTwips ? 1035360 / e.pitch : kMaxTwips;
  const int n = e.count[0] + e.count[1];
  // Sized for all stops in both lists; rl_count later gives the number really stored, which is
  // smaller when stops lie beyond the limit.
  auto* r = static_cast<WpRulerRec*>(wpAlloc(wpRulerSize(n)));
  if (!r) return nullptr;
  int i = 0, j = 0, m = 0;
  // Merges the two sorted lists into one ascending record, marking each stop with the kind of the
  // list it came from.
  while (i < e.count[0] || j < e.count[1]) {
    const bool first = j >= e.count[1] || (i < e.count[0] && e.stops[0][i] < e.stops[1][j]);
    const int pos = first ? e.stops[0][i++] : e.stops[1][j++];
    if (pos > limit) continue;
    r->rl_stops[m].rs_kind = static_cast<uint8_t>(first ? 1 : 2);
    r->rl_stops[m].rs_pos = static_cast<uint16_t>(pos);
    ++m;
  }
  r->rl_count = static_cast<uint16_t>(m);
  return r;
}

int wpRulerFmtMake(WpRulerRec* ruler, WpDocRec* doc) {
  // Lets callers pass the result of wpRulerBuild straight in and test for failure once.
  if (!ruler) return 0;
  int ri = wpRulerFind(ruler, doc);
  if (ri) {
    // An equal ruler is already in the document's table, so the new one is freed and the existing
    // index shared.
    std::free(ruler);
  } else {
    ri = wpRulerAdd(ruler, doc, 0);
    if (!ri) {
      std::free(ruler);
      return 0;
    }
  }
  const WpRulerEdit& e = ed();
  WpFmtRec f{};
  f.fm_ruler = static_cast<uint16_t>(ri);
  f.fm_indent = static_cast<int16_t>(e.indent);
  f.fm_right = static_cast<uint16_t>(e.right);
  f.fm_left = static_cast<uint16_t>(e.left);
  f.fm_pitch = static_cast<uint16_t>(e.pitch);
  f.fm_align = static_cast<uint8_t>(e.align);
  f.fm_spacing = static_cast<uint8_t>(e.spacing);
  const int fi = wpFmtFind(&f, doc);
  return fi ? fi : wpFmtAdd(&f, doc);
}

int wpRulerNameFind(const char* name, const WpDocRec* doc) {
  if (!name || !*name) return 0;
  // Entry 0 is skipped because 0 means "none", and deleted names leave null entries behind.
  for (int i = 1; i < doc->dc_rulerNameCount; ++i)
    if (doc->dc_rulerNames[i] && std::strcmp(doc->dc_rulerNames[i]->rn_name, name) == 0) return i;
  return 0;
}

// ---- applying -----------------------------------------------------------------------------

namespace {
int rcBlockDone;  // set when wpRulerApply in block mode reached the block's end

// Whether the marked block ends at the first code of line (and that code is
// not the document's end).
bool rcEndsAtFirstCode(WpLineNode* line) {
  WpCursor& cu = rcur();
  const WpCursor keep = cu;
  cu.cu_line = line;
  wpCursorLineStart();
  wpCursorToColumn(wpSel.sl_endCol);
  // Stepping back either fails or leaves the line when the block's end stands at the line's first
  // code.
  const bool first = (!wpCursorPrevChar() || cu.cu_line != line);
  cu.cu_line = line;
  // wpCursorPrevChar may have moved the cursor, so the end column is sought again before looking
  // at the code there.
  wpCursorLineStart();
  wpCursorToColumn(wpSel.sl_endCol);
  const bool eod = cu.cu_pos && *cu.cu_pos == TK_EOD;
  wpPosRestore(&keep);
  return first && !eod;
}

}  // namespace

WpLineNode* wpRulerParaFirst(WpLineNode* l) {
  while (l && !(l->ln_flags & LN_PARA_FIRST)) {
    WpLineNode* p = l;
    // Stops at the topmost line that can be reached when no paragraph start is found.
    if (!wpLineStep(&p, 1) || p == l) break;
    l = p;
  }
  return l;
}

// The line must be at or above the cursor; otherwise the walk goes on until the cursor stops
// moving or the guard runs out.
void wpRulerCursorUpTo(const WpLineNode* line) {
  WpCursor& cu = rcur();
  for (int guard = 0; cu.cu_line != line && guard < 1000000; ++guard) {
    const WpLineNode* at = cu.cu_line;
    wpCursorUp();
    if (cu.cu_line == at) break;
  }
}

// Changes a run of lines that share the first one's format and table. With formats 5, 5, 5, 7 and
// fmt 9, the first three become 9 and the line with 7 is returned. Block mode changes whole
// paragraphs, so it goes on to the end of the paragraph holding the block's end and then sets
// rcBlockDone; the caller calls again for each further run.
WpLineNode* wpRulerApply(WpLineNode* first, int fmt, int paraMode, int blockMode) {
  if (!first) return nullptr;
  // Kept before the loop, which overwrites the first line's format.
  const int oldFmt = first->ln_fmt;
  const int tbl = wpTblNumber(first);
  WpLineNode* endPara = blockMode && wpSel.sl_end ? wpRulerParaFirst(wpSel.sl_end) : nullptr;
  int last = 0;
  WpLineNode* l = first;
  for (;;) {
    if (blockMode && l == endPara) {
      // The block ends before the first code of this paragraph and so contains none of it; the
      // paragraph stays as it is.
      if (l == wpSel.sl_end && rcEndsAtFirstCode(l)) {
        rcBlockDone = 1;
        return l;
      }
      last = 1;
    }
    l->ln_fmt = static_cast<uint16_t>(fmt);
    l->ln_flags |= LN_REFORMAT;
    // Worked out before the step, which moves l to the next line.
    const bool stop = (paraMode || last) && (l->ln_flags & LN_PARA_END);
    if (!wpLineStep(&l, 0)) {
      if (last) rcBlockDone = 1;
      return nullptr;
    }
    if (stop) {
      if (last) rcBlockDone = 1;
      return l;
    }
    if (l->ln_fmt != oldFmt || wpTblNumber(l) != tbl) return l;
  }
}

// ---- the command --------------------------------------------------------------------------

namespace {

struct RcRun {
  int changedLines;   // lines were given a new format
  int tableMet;       // block mode met table rows
};
RcRun rcRun;

// Takes the next parameter byte of the command. The reads must follow the order of the parameters:
// action, source, name if any, text flag, text.
int rcByte() { return cmdCursor ? *cmdCursor++ : 0; }


// The first line of the run of lines above and at line with its format in
// the same table.
WpLineNode* rcRunFirst(WpLineNode* line) {
  const int fmt = line->ln_fmt, tbl = wpTblNumber(line);
  for (;;) {
    WpLineNode* p = line;
    if (!wpLineStep(&p, 1) || p == line || (p->ln_kind & LK_HEAD)) return line;
    if (p->ln_fmt != fmt || wpTblNumber(p) != tbl) return line;
    line = p;
  }
}

void rcNameFormat(int fmt) {
  WpDocRec* doc = wpCtx.cx_doc;
  // By now the format has been made and, where lines were the target, applied. A name already in
  // use therefore costs only the naming, not the ruler change.
  if (wpRulerNameFind(ed().name, doc)) {
    msgError(WP_MSG_RULER_NAME_EXISTS);
    return;
  }
  WpRulerName n{};
  std::memcpy(n.rn_name, ed().name, strnlen(ed().name, sizeof n.rn_name - 1));
  n.rn_fmt = static_cast<uint16_t>(fmt);
  if (!wpRulerNameAdd(&n, doc)) msgError(WP_MSG_RULER_NAME_FULL);
}

// Reads the name parameter and upper-cases it: the entry, 0 with 2136.
int rcReadName() {
  const char* t = prmText();
  char name[WP_RULER_NAME_MAX + 1];
  const int n = t ? static_cast<int>(std::strlen(t)) : 0;
  if (n < 1 || n > WP_RULER_NAME_MAX) {
    msgError(WP_MSG_RULER_NAME_BAD);
    return 0;
  }
  // Runs to n inclusive to copy the terminating zero too.
  for (int i = 0; i <= n; ++i) name[i] = static_cast<char>(rtUpper(t[i]));
  const int e = wpRulerNameFind(name, wpCtx.cx_doc);
  if (!e) msgError(WP_MSG_RULER_NAME_BAD);
  return e;
}

// Reads u and, when it is not 0, the ruler text, parsed with messages: 1
// when it was read; 0 on a syntax error. *given: u.
int rcReadText(int* given, char* out, size_t cap) {
  out[0] = '\0';
  *given = rcByte();
  // No text is a success, which callers tell apart by *given.
  if (!*given) return 1;
  const char* t = prmText();
  std::snprintf(out, cap, "%s", t ? t : "");
  return wpRulerParse(out, 1);
}

// With use 0 it defines: the text changes the cursor's run of lines, the defaults or a named
// ruler. With use 1 it gives the cursor's paragraph the chosen ruler, altered by the text if there
// is one. t picks the source: 0 the line's own format, 1 the defaults, anything else a name.
void rcDefineUse(int use) {
  WpCursor& cu = rcur();
  WpDocRec* doc = wpCtx.cx_doc;
  const int t = rcByte();
  WpLineNode* line = cu.cu_line;
  int named = 0;
  ed().table = (line->ln_kind & LK_TABLE) != 0;
  if (t == 0) {
    wpRulerLoad(doc, line->ln_fmt);
  } else if (t == 1) {
    if (use && ed().table) return (void)msgError(WP_MSG_RULER_DEFAULT_TABLE);
    wpRulerLoad(doc, 0);
  } else {
    if (use && ed().table) return (void)msgError(WP_MSG_RULER_NAMED_TABLE);
    named = rcReadName();
    if (!named) return;
    wpRulerLoad(doc, doc->dc_rulerNames[named]->rn_fmt);
  }
  msgPromptLine("");
  int given = 0;
  char text[CMD_TEXT_BUF];
  if (!rcReadText(&given, text, sizeof text)) return;
  // Without text there is nothing to define, and using the line's own format would change nothing
  // either. Using the defaults or a named ruler unaltered goes on.
  if (!given && (!use || t == 0)) return;
  const bool hasName = ed().name[0] != '\0';
  if (!use) {
    if (t == 0) {
      const int fmt = wpRulerFmtMake(wpRulerBuild(), doc);
      if (!fmt) return (void)msgError(WP_MSG_RULER_NO_MEMORY);
      WpLineNode* first = rcRunFirst(line);
      // Brings the cursor to the first changed line before wpCmdRuler calls wpReformatAtCursor.
      wpRulerCursorUpTo(first);
      wpRulerApply(first, fmt, 0, 0);
      rcRun.changedLines = 1;
      doc->dc_changed = 3;
      if (hasName && !ed().table) rcNameFormat(fmt);
    } else if (t == 1) {
      WpRulerRec* r = wpRulerBuild();
      if (!r) return (void)msgError(WP_MSG_RULER_NO_MEMORY);
      // A name in the text leaves the defaults alone: the defaults plus the text become a new
      // named format instead.
      if (!hasName) {
        // The new ruler was built first, so running out of memory leaves the old default in place.
        // From here dc_ruler owns the new one.
        std::free(doc->dc_ruler);
        doc->dc_ruler = r;
        doc->dc_defLeft = static_cast<uint16_t>(ed().left);
        doc->dc_defRight = static_cast<uint16_t>(ed().right);
        doc->dc_defIndent = static_cast<int16_t>(ed().indent);
        doc->dc_defAlign = static_cast<int16_t>(ed().align);
        doc->dc_defSpacing = static_cast<uint8_t>(ed().spacing);
      } else {
        const int fmt = wpRulerFmtMake(r, doc);
        if (!fmt) return (void)msgError(WP_MSG_RULER_NO_MEMORY);
        rcNameFormat(fmt);
      }
      doc->dc_changed = 3;
    } else {
      const int fmt = wpRulerFmtMake(wpRulerBuild(), doc);
      if (!fmt) return (void)msgError(WP_MSG_RULER_NO_MEMORY);
      // Only the name now points to the new format. Lines hold a format index of their own, so
      // those given the ruler earlier keep the old one.
      if (!hasName) doc->dc_rulerNames[named]->rn_fmt = static_cast<uint16_t>(fmt);
      else rcNameFormat(fmt);
      doc->dc_changed = 3;
    }
    return;
  }
  // use: the paragraph at the cursor
  WpLineNode* first = wpRulerParaFirst(line);
  wpRulerCursorUpTo(first);
  int fmt;
  // When the text changed nothing, the existing format index can be used again. The defaults are
  // not an entry in the format table, so they always need building.
  if (!ed().changed && t != 1) {
    fmt = t == 0 ? line->ln_fmt : doc->dc_rulerNames[named]->rn_fmt;
  } else {
    fmt = wpRulerFmtMake(wpRulerBuild(), doc);
    if (!fmt) return (void)msgError(WP_MSG_RULER_NO_MEMORY);
  }
  if (fmt != first->ln_fmt) {
    wpRulerApply(first, fmt, 1, 0);
    rcRun.changedLines = 1;
  }
  doc->dc_changed = 3;
  if (t == 0 && hasName && !ed().table) rcNameFormat(fmt);
}

void rcBlock() {
  WpCursor& cu = rcur();
  WpDocRec* doc = wpCtx.cx_doc;
  if (!wpRangeResolve(WP_RANGE_CHARS, 0)) return;
  if (wpSelKind != WP_SEL_CHAR) return (void)msgError(WP_MSG_KIND_REFUSED);
  WpLineNode* start = wpSel.sl_start;
  if (!start) return;
  ed().table = (start->ln_kind & LK_TABLE) != 0;
  wpRulerLoad(doc, start->ln_fmt);
  int given = 0;
  char text[CMD_TEXT_BUF];  // parsed again for every run
  // This first parse, against the block's first line, is the one that shows messages. The parses
  // per run are silent, so a refused value is not reported again for each run.
  if (!rcReadText(&given, text, sizeof text) || !given) return;
  // Saved now because each run's wpRulerLoad clears the state.
  const int marginItem = ed().marginItem, pitchItem = ed().pitchItem;
  cu.cu_line = start;
  wpCursorLineStart();
  WpLineNode* l = wpRulerParaFirst(start);
  wpRulerCursorUpTo(l);
  int marginsOrPitch = 0;
  rcBlockDone = 0;
  const bool fromTable = ed().table != 0;
  if (fromTable) {
    // A block starting in a table is worked from the table's start, since the columns are taken
    // one after another.
    wpTblStart(&l);
    wpRulerCursorUpTo(l);
  }
  // One run of lines of one format: its own format changed by the text.
  auto applyRun = [&](WpLineNode* at) -> WpLineNode* {
    const int inTable = (at->ln_kind & LK_TABLE) != 0;
    ed().table = inTable;
    // Loading each run's own format and parsing the text onto it keeps whatever the text does not
    // mention, so runs with different rulers stay different.
    wpRulerLoad(doc, at->ln_fmt);
    wpRulerParse(text, 0);
    if (inTable) rcRun.tableMet = 1;
    const int fmt = wpRulerFmtMake(wpRulerBuild(), doc);
    if (!fmt) {
      msgError(WP_MSG_RULER_BLOCK_MEMORY);
      // The abort flag ends the loops here and makes wpCmdRuler skip the reformatting.
      wpCtx.cx_abort = 1;
      return nullptr;
    }
    rcRun.changedLines = 1;
    return wpRulerApply(at, fmt, 0, 1);
  };
  while (l && !rcBlockDone && !wpCtx.cx_abort) {
    if (!fromTable || !(l->ln_kind & LK_TABLE)) {
      l = applyRun(l);
      continue;
    }
    // A table met from a table block: column by column, each column's runs
    // down the table; the block's end ends its column only.
    const int tbl = wpTblNumber(l);
    WpLineNode* column = l;
    int endMet = 0;
    for (;;) {
      // Cleared for each column, or the block's end in one column would keep the next ones from
      // being changed; endMet remembers that it was met.
      rcBlockDone = 0;
      WpLineNode* x = column;
      while (x && (x->ln_kind & LK_TABLE) && wpTblNumber(x) == tbl && !rcBlockDone && !wpCtx.cx_abort) x = applyRun(x);
      endMet |= rcBlockDone;
      if (wpCtx.cx_abort || !wpTblNextCol(&column)) break;
    }
    rcBlockDone = endMet;
    // On with the first shown line after the table.
    for (WpLineNode* n = l;;) {
      if (!wpLineStep(&n, 0)) {
        l = nullptr;
        break;
      }
      if (!(n->ln_kind & LK_TABLE) || wpTblNumber(n) != tbl) {
        l = n;
        break;
      }
    }
  }
  doc->dc_changed = 3;
  // What table lines kept: the margins and the pitch the text gave.
  if (rcRun.tableMet) {
    // Bit 1 is for margins and bit 2 for pitch, so 3 selects the message for both. The silent
    // parses refused these items on table lines without a word.
    marginsOrPitch = (marginItem ? 1 : 0) | (pitchItem ? 2 : 0);
    if (marginsOrPitch) {
      const int m = marginsOrPitch == 1 ? WP_MSG_RULER_MARGINS_KEPT
                    : marginsOrPitch == 2 ? WP_MSG_RULER_PITCH_KEPT : WP_MSG_RULER_BOTH_KEPT;
      msgShowWaitNum(m);
      msgPromptLine("");
    }
  }
}

// Gives the cursor's run of lines the format of the line just above it. With formats 4, 7, 7, 7
// and the cursor on the last line, all three 7s become 4. It refuses when the run reaches the top
// or when the line above lies across a table's edge.
void rcTakeBack() {
  WpCursor& cu = rcur();
  WpDocRec* doc = wpCtx.cx_doc;
  WpLineNode* line = cu.cu_line;
  const int fmt = line->ln_fmt, tbl = wpTblNumber(line);
  const bool table = (line->ln_kind & LK_TABLE) != 0;
  WpLineNode* first = line;
  int above = 0;
  for (;;) {
    WpLineNode* p = first;
    if (!wpLineStep(&p, 1) || p == first || (p->ln_kind & LK_HEAD)) return (void)msgError(WP_MSG_RULER_TOP);
    if (p->ln_fmt == fmt && wpTblNumber(p) == tbl) {
      first = p;
      continue;
    }
    if (table && wpTblNumber(p) != tbl) return (void)msgError(WP_MSG_RULER_LEAVES_TABLE);
    if (!table && (p->ln_kind & LK_TABLE)) return (void)msgError(WP_MSG_RULER_ENTERS_TABLE);
    above = p->ln_fmt;
    break;
  }
  // Switches the rulers in the text on while the question stands; wpCmdRuler puts this setting and
  // the left column back afterwards.
  if (!wpCtx.cx_rulerInText) {
    wpCtx.cx_rulerInText = 1;
    cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol - 3);
    wpWinSync();
    wpCoreUp.redisplay(1, 0);
  }
  if (askMsg(WP_MSG_RULER_TAKEBACK_Q) != 1) return;
  wpRulerCursorUpTo(first);
  wpRulerApply(first, above, 0, 0);
  rcRun.changedLines = 1;
  doc->dc_changed = 3;
}

void rcDeleteName() {
  WpDocRec* doc = wpCtx.cx_doc;
  const int e = rcReadName();
  if (!e) return;
  std::free(doc->dc_rulerNames[e]);
  // The entry is emptied but not closed up, so the indexes of the other names stay valid. The
  // format itself remains, and lines using it do not change.
  doc->dc_rulerNames[e] = nullptr;
}

}  // namespace

// Saves the cursor's place, runs the action and puts the view back. Reformatting happens after the
// action and before wpMarkRestore, and is left out when no line changed or the command was
// aborted.
void wpCmdRuler() {
  WpCursor& cu = rcur();
  rcRun = RcRun{};
  if (!wpCtx.cx_doc || !cu.cu_line) return;
  const int slot = wpMarkSave();
  if (slot) {
    const int row = cu.cu_row;
    const int16_t leftCol = cu.cu_leftCol, inText = wpCtx.cx_rulerInText;
    const int b0 = rcByte();
    const int shape = b0 == 3 ? 0 : 2;
    scrCursorPush(shape);
    switch (b0) {
      case 0: rcDefineUse(0); break;
      case 1: rcDefineUse(1); break;
      case 2: rcBlock(); break;
      case 3:
        if (rcByte() == 0) rcTakeBack();
        else rcDeleteName();
        break;
      default: break;
    }
    wpCursorSetRow(row);
    if (rcRun.changedLines && !wpCtx.cx_abort) {
      wpSel.sl_start = wpSel.sl_end = nullptr;
      wpReformatAtCursor(0);
      if (!wpAutoPaginate) wpRenumber(cu.cu_line, 5);
    }
    cu.cu_leftCol = leftCol;
    wpCtx.cx_rulerInText = inText;
    scrCursorPop();
    wpMarkRestore(slot);
    wpCursorSetRow(row);
    wpWinSync();
    if (rcRun.changedLines) wpCoreUp.redisplay(0, 0);
    wpStatusLine();
    wpCtx.cx_scrollReq = 0;
  }
  // Done even when no mark could be saved, so the next command starts without a leftover selection
  // and with the indent note armed again.
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = wpSel.sl_noRepaint = wpSel.sl_silent = 0;
  wpSelKind = WP_SEL_CHAR;
  wpRulerIndentNote = 1;
}

void wpRulerInstall() {
  // The table starts at command WP_CMD_FIRST, so the code has to be offset by it.
  wpCmdTable[43 - WP_CMD_FIRST] = wpCmdRuler;
  wpRequests.rulerPrompt = wpRulerEditRequest;
  wpRequests.formatName = wpFormatNameRequest;
}
