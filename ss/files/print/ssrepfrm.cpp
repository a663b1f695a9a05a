// The report's page frame: where headers, rules, footers and the body stand
// on a page (worked once per run), and the header and footer lines with their
// codes (page number, date, time, file name, alignment sections, font
// changes), each line cut into runs of one font and sent as text runs.
// Every code reads the character after "%"; a "%" that ends a line prints
// itself. A driver failure here ends the run (the caller closes the job).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/functions/fn_calendar.h"
#include "print/base/fontid.h"
#include "ss/core/sheet.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssreport.h"
#include "ss/files/print/ssrepint.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"

namespace {

// Works out once per run where the headers, rules, footers and body stand, and then prints
// everything but the body on each page. ssReportPageSetup has to run first, because
// ssReportHeadFoot and the codes in a line read their positions and texts from R.frame. Heights
// stay in 1/720 inch until dotsDown turns them into printer dots, while widths and edges are dots
// from the start. A line is gathered as runs of one font and sent segment by segment, since a
// right or centred segment can only be placed once its whole width is known. A return of 0 means
// that the driver failed, and it is passed straight up.
enum : int { RUNS_MAX = 50, ALIGN_LEFT = 5, ALIGN_RIGHT = 6, ALIGN_CENTRE = 7 };

// The code letters of message 1205 by position.
char letterAt(int pos) {
  const char* t = msgGetText(RPT_MSG_CODES, nullptr);
  static const char fallback[] = "PDTFLRC[-]BI";
  // A message shorter than twelve letters is dropped as a whole, so positions 1 to 12 can be read
  // without a further check.
  if (!t || static_cast<int>(std::strlen(t)) < 12) t = fallback;
  return t[pos - 1];
}

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The position (1 to 8) of a code letter, 0 for none.
int codeOf(int c) {
  // Only the first eight letters may follow a "%". Positions 10 to 12 count only inside a font
  // change, as its closing letter and its two attributes.
  for (int pos = 1; pos <= 8; ++pos)
    if (lower(static_cast<unsigned char>(letterAt(pos))) == lower(c)) return pos;
  return 0;
}

struct Run {
  std::string text;
  long width = 0;
  // The font slot sits in the low byte, with the attribute bits 0x400 and 0x2000 above it.
  int code = 0;
  int font = 0;  // printer font number; 0 until the first character
};

struct Line {
  std::vector<Run> runs;  // of the current segment
  int align = ALIGN_LEFT;
  // Counts across all segments of the line, so an alignment code does not reset the limit that
  // fontChange checks.
  int made = 0;           // runs made in this line
  int y = 0;
  bool failed = false;
};

int curCode;  // carries over from line to line within one header or footer

// One shared buffer for the text run being sent. The 4096 bytes behind the structure hold the 4000
// characters segmentPrint allows and the closing zero.
alignas(PrTextRun) unsigned char frameRunBuf[sizeof(PrTextRun) + 4096];

// A segment begins with one empty run in the font reached so far, so addChar and fontChange can
// rely on there being a last run.
void segmentStart(Line& l, int align) {
  l.runs.clear();
  l.runs.push_back(Run{});
  l.runs.back().code = curCode;
  l.align = align;
  ++l.made;
}

void addChar(Line& l, char ch) {
  Run& r = l.runs.back();
  // The font is asked for at the first character only, so a run that stays empty does not ask for
  // one.
  if (r.text.empty()) r.font = ssReportFont(nullptr, r.code & 0xFF, 1, r.code & 0x2400);
  r.text += ch;
  r.width += rptCharWidth(r.font, static_cast<unsigned char>(ch));
}

void addText(Line& l, const char* t) {
  for (; t && *t; ++t) addChar(l, *t);
}

// Sends the segment at its alignment; 0 when the driver failed.
int segmentPrint(Line& l) {
  std::vector<Run>& runs = l.runs;
  // Only the last run can be empty, after a font change with no text behind it. It has to go,
  // because the last run is the one sent with length 0, and an empty one is skipped below.
  if (runs.size() > 1 && runs.back().text.empty()) runs.pop_back();
  long W = 0;
  size_t chars = 0;
  for (const Run& r : runs) {
    W += r.width;
    chars += r.text.size();
  }
  if (chars == 0) return 1;
  const int odd = R.pageNumber & 1;
  // Index 1 holds the edges of odd pages and index 0 those of even pages.
  const long left = R.frame.leftEdge[odd], right = R.frame.rightEdge[odd];
  long x = left;
  // With edges 300 and 2250 and a width of 400, a right segment starts at 1850 and a centred one
  // at 300 + (1950 - 400) / 2 = 1075. A centred segment too wide for the page starts at the left
  // edge.
  if (l.align == ALIGN_RIGHT) x = right - W;
  else if (l.align == ALIGN_CENTRE && W < right - left) x = left + (right - left - W) / 2;
  PrTextRun* tr = reinterpret_cast<PrTextRun*>(frameRunBuf);
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    if (r.text.empty()) continue;
    size_t n = r.text.size() < 4000 ? r.text.size() : 4000;
    std::memcpy(tr->text, r.text.data(), n);
    tr->text[n] = 0;
    tr->length = static_cast<uint16_t>(i + 1 < runs.size() ? n : 0);
    tr->x = static_cast<uint16_t>(x < 0 ? 0 : x);
    tr->y = static_cast<uint16_t>(l.y);
    tr->slot = static_cast<uint16_t>(r.font ? r.font : 1);
    if (moduleHooks.printer(PRQ_TEXT_AT, tr) < 0) return 0;
    x += r.width;
  }
  return 1;
}

void pageText(char* out, size_t size) {
  out[0] = 0;
  switch (R.rec.pageStyle) {
    case 0: std::snprintf(out, size, "%u", static_cast<unsigned>(R.pageNumber)); break;
    case 1: roman(out, R.pageNumber); break;
    case 2:
      roman(out, R.pageNumber);
      for (char* p = out; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
      break;
    default: break;
  }
}

void noticeAgain() { msgInfo(SSP_MSG_PRINTING); }

// A font change: text from the code letter at `at`; returns where reading
// goes on.
size_t fontChange(Line& l, const char* text, size_t at) {
  // `at` is the index of the opening letter, so the slot number and attributes start one further
  // on.
  const char* end = std::strchr(text + at + 1, letterAt(10));
  if (!end) {
    // The flag keeps this message to one per run; ssReportPageSetup clears it.
    if (!R.headEndMsg) {
      R.headEndMsg = 1;
      ssCoreCalls.error(RPT_MSG_FONT_END);
      noticeAgain();
    }
    return at + 1;  // the characters after the letter print as they are
  }
  std::string inner(text + at + 1, end);
  long slot = 0;
  bool digits = false;
  int attr = 0;
  for (char c : inner) {
    if (c >= '0' && c <= '9') {
      // The cap keeps a long row of digits from overflowing; anything above 63 is refused below in
      // any case. With the fallback letters, "%[12B]" gives slot 12 and attribute 0x400, so the
      // code is 0x40C.
      if (slot < 100000) slot = slot * 10 + (c - '0');
      digits = true;
    } else if (lower(c) == lower(letterAt(11))) {
      attr |= 0x400;
    } else if (lower(c) == lower(letterAt(12))) {
      attr |= 0x2000;
    }
  }
  (void)digits;
  int code = static_cast<int>(slot) | attr;
  // A slot outside the 64 entries is a font that cannot be found.
  if (slot > 63 || !ssReportFont(nullptr, static_cast<int>(slot), 0, attr)) {
    if (!R.headFontMsg) {
      R.headFontMsg = 1;
      ssCoreCalls.error(RPT_MSG_HEAD_FONT);
      noticeAgain();
    }
    code = 0;
  }
  Run& cur = l.runs.back();
  // An empty run simply takes the new font. This keeps empty runs out of the middle of a segment
  // and does not count towards the limit.
  if (!cur.text.empty()) {
    // At the limit the change is dropped and the text goes on in the font it had.
    if (l.made >= RUNS_MAX) {
      ssCoreCalls.error(RPT_MSG_RUNS);
      return static_cast<size_t>(end - text) + 1;
    }
    l.runs.push_back(Run{});
    ++l.made;
  }
  l.runs.back().code = code;
  curCode = code;
  return static_cast<size_t>(end - text) + 1;
}

}  // namespace

// Expects a text that is not null. With the fallback letters, "Page %P%R%D" prints the page number
// at the left edge and the date against the right edge of the same line.
int ssReportHeadLine(const char* text, int y) {
  Line l;
  l.y = y;
  segmentStart(l, ALIGN_LEFT);
  const size_t len = std::strlen(text);
  for (size_t i = 0; i < len;) {
    char ch = text[i];
    if (ch != '%') {
      addChar(l, ch);
      ++i;
      continue;
    }
    if (i + 1 >= len) {  // a lone "%" at the end prints itself
      addChar(l, '%');
      break;
    }
    char c = text[i + 1];
    int pos = codeOf(static_cast<unsigned char>(c));
    char buf[64];
    switch (pos) {
      case 1: pageText(buf, sizeof buf); addText(l, buf); i += 2; break;
      case 2: addText(l, R.frame.dateText); i += 2; break;
      case 3: addText(l, R.frame.timeText); i += 2; break;
      case 4: addText(l, R.frame.fileText); i += 2; break;
      case ALIGN_LEFT:
      case ALIGN_RIGHT:
      case ALIGN_CENTRE:
        if (!segmentPrint(l)) return 0;
        segmentStart(l, pos);
        i += 2;
        break;
      case 8: i = fontChange(l, text, i + 1); break;
      // Any other character after "%" prints as itself, which is how "%%" gives a single "%".
      default: addChar(l, c); i += 2; break;
    }
  }
  return segmentPrint(l);
}

namespace {

int printLines(int mode, char* const* lines, char* const* alt, int32_t top) {
  // 1 prints on the run's first page only, 2 on all but the first, other values on every page. Bit
  // 0x10 takes the alternate lines on even pages.
  const int which = mode & 3;
  const bool first = R.pageNumber == R.rec.firstPage;
  if ((which == 1 && !first) || (which == 2 && first)) return 1;
  char* const* use = (mode & 0x10) && !(R.pageNumber & 1) ? alt : lines;
  curCode = 0;
  long y = top;
  for (int i = 0; i < 5; ++i) {
    if (use[i] && *use[i] && !ssReportHeadLine(use[i], static_cast<int>(dotsDown(y)))) return 0;
    // An empty line still takes its height, so the lines below keep their place.
    y += R.lineHeight;
  }
  return 1;
}

int rule(int y, int odd) {
  PrRule r{};
  r.y0 = r.y1 = static_cast<uint16_t>(y);
  r.x0 = R.frame.leftEdge[odd];
  r.x1 = R.frame.rightEdge[odd];
  r.colour = 0;
  return moduleHooks.printer(PRQ_RULE, &r) >= 0;
}

}  // namespace

int ssReportHeadFoot() {
  const ReportRec& rec = R.rec;
  const PageFrame& f = R.frame;
  if (!printLines(rec.headMode, rec.headLines, rec.altHeadLines, f.headTop)) return 0;
  if (rec.rules == 1 || rec.rules == 2) {
    const int odd = R.pageNumber & 1;
    if (!rule(f.headRuleY, odd) || !rule(f.footRuleY, odd)) return 0;
    if (rec.rules == 2 && (!rule(f.headRuleY + f.ruleGap, odd) || !rule(f.footRuleY + f.ruleGap, odd))) return 0;
  }
  return printLines(rec.footMode, rec.footLines, rec.altFootLines, f.footTop);
}

int ssReportPageSetup() {
  ReportRec& rec = R.rec;
  PageFrame& f = R.frame;
  const long lh = R.lineHeight;
  const int a = hf_count(rec.headLines, 5), b = hf_count(rec.altHeadLines, 5);
  int c = hf_count(rec.footLines, 5);
  const int d = hf_count(rec.altFootLines, 5);
  char today[64];
  calcTodayText(today);
  if (rec.dateFormat == 2) calcFormatDatePref2(f.dateText);
  else if (rec.dateFormat == 3) calcFormatDatePref3(f.dateText);
  else calcFormatDatePref1(f.dateText);
  calcNowTimeText(f.timeText);
  f.fileText[0] = 0;
  if (ssCurSheet) {
    if (ssCurSheet->file.path[0]) fileGetName(f.fileText, &ssCurSheet->file);
    else strCopyN(f.fileText, ssCurSheet->name, sizeof f.fileText - 1);
  }
  // Lets each of the two font messages appear once more in the new run.
  R.headFontMsg = R.headEndMsg = 0;
  const PaperRec& p = rec.paper;
  const bool turned = p.pp_orient == PAPER_LANDSCAPE;
  // The paper is measured upright, so landscape swaps the sides: 8.5 by 11 inches becomes 8.5 high
  // and 11 wide.
  const double H = turned ? p.pp_width : p.pp_height, W = turned ? p.pp_height : p.pp_width;
  auto back = [](int dots, long res) { return static_cast<long>(dots * 720.0 / res + 0.5); };
  long top = static_cast<long>(rec.marginTop * 720);
  long unTop = back(p.pp_top, R.vertRes);
  // The larger of margin and unprintable strip counts, plus one line. A margin of 1 inch and a
  // line height of 120 give 720 + 120 = 840.
  f.headTop = static_cast<int32_t>((top > unTop ? top : unTop) + lh);
  long j1 = static_cast<long>((H - rec.marginBottom) * 720);
  long j2 = static_cast<long>(H * 720 - back(p.pp_bottom, R.vertRes));
  const long J = j1 < j2 ? j1 : j2;
  const bool altFoot = rec.footMode & 0x10, altHead = rec.headMode & 0x10;
  // A footer for the first page only, on an even first page, uses just the alternate lines, so
  // their number alone counts.
  if (altFoot && (rec.footMode & 3) == 1 && !(rec.firstPage & 1)) c = d;
  long footTop = J - c * lh;
  // Otherwise the longer footer sets the start for odd and even pages alike. With J 7200, line
  // height 120 and 1 and 3 lines, 7080 gives way to 6840.
  if (altFoot && (rec.footMode & 3) != 1 && J - d * lh < footTop) footTop = J - d * lh;
  if (!rec.singleSpacing) footTop += lh / 2;
  f.footTop = static_cast<int32_t>(footTop);
  f.ruleGap = static_cast<uint16_t>(rec.rules == 2 ? std::lround(R.horzRes * 23 / 720.0) : 0);
  if (rec.rules) {
    // Half a line above the gap's end: headTop 840, line height 120, two lines and a gap of 1 put
    // the rule at 840 - 60 + 360 = 1140.
    long y = f.headTop - lh / 2 + (a + rec.headGap) * lh;
    long yb = f.headTop - lh / 2 + (b + rec.headGap) * lh;
    if (altHead && yb > y) y = yb;
    f.headRuleY = static_cast<uint16_t>(dotsDown(y));
    f.footRuleY = static_cast<uint16_t>(dotsDown(f.footTop - lh - rec.footGap * lh - lh / 2));
  }
  auto edge = [&](double inches, int unprintable) {
    long v = std::lround(inches * R.horzRes);
    return v > unprintable ? v : static_cast<long>(unprintable);
  };
  const long paperDots = std::lround(W * R.horzRes);
  f.leftEdge[1] = static_cast<uint16_t>(edge(rec.marginLeft, p.pp_left));
  // Even pages share the odd pages' edges unless separate even margins are switched on.
  f.leftEdge[0] = rec.evenMargins == 1 ? static_cast<uint16_t>(edge(rec.marginLeftEven, p.pp_left)) : f.leftEdge[1];
  f.rightEdge[1] = static_cast<uint16_t>(paperDots - edge(rec.marginRight, p.pp_right));
  f.rightEdge[0] = rec.evenMargins == 1 ? static_cast<uint16_t>(paperDots - edge(rec.marginRightEven, p.pp_right))
                                        : f.rightEdge[1];
  int aa = a;
  if (altHead && (rec.headMode & 3) == 1 && !(rec.firstPage & 1)) aa = b;
  long bodyTop = f.headTop + (aa + rec.headGap) * lh;
  if (altHead && (rec.headMode & 3) != 1 && f.headTop + (b + rec.headGap) * lh > bodyTop)
    bodyTop = f.headTop + (b + rec.headGap) * lh;
  long bodyBottom = f.footTop - rec.footGap * lh;
  if (rec.rules) {
    bodyTop += lh;
    bodyBottom -= lh;
  }
  f.bodyTop = static_cast<int32_t>(bodyTop);
  f.bodyBottom = static_cast<int32_t>(bodyBottom);
  for (int i = 0; i < 2; ++i) {
    // Back to 1/720 inch for the body: edges 300 and 2250 at 300 dots per inch give a width of
    // 4680.
    f.usableWidth[i] = static_cast<int32_t>(std::lround((f.rightEdge[i] - f.leftEdge[i]) * 720.0 / R.horzRes));
    f.leftOffset[i] = static_cast<int32_t>(std::lround(f.leftEdge[i] * 720.0 / R.horzRes));
  }
  return 1;
}
