// Spreadsheet reports over the recording printer driver (300 dots an inch,
// letter paper): the page frame's positions, header and footer codes, bands
// and cells, refusals, the graphic report's fonts and shapes; the definition
// files: the template's keys, loading, conversion of older definitions, the
// band keys of the editor, the edit and delete commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../print/prrec_support.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/event.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssreport.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "widgets/optlist.h"
#include "ws_support.h"

namespace {

// One text run as the driver received it: position in printer dots, the driver's font slot and the
// characters.
struct RptSent {
  int x, y, slot;
  std::string text;
};

// Reads a little-endian 16-bit value; a read that would run past the end of the record gives 0, so
// a short record yields zeros instead of an overrun.
uint16_t rptU16(const std::vector<uint8_t>& b, size_t at) {
  return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

std::string rptTemplatePath() { return KORVE_BUILD_ROOT "/zqsys/ssreport.def"; }

// A file that cannot be opened yields an empty string, so callers compare or search the contents
// without a separate check.
std::string rptSlurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The template with some values replaced, by key (texts, numbers, choices).
std::string rptDefinition(const std::map<int, std::string>& values) {
  // The replacement works on whole lines. A record opens with a line such as m[20], a kind letter
  // and the key in brackets, and its value sits at a fixed distance below. Every other line is
  // passed through unchanged, so the result stays a full definition.
  std::vector<std::string> lines;
  std::stringstream in(rptSlurp(rptTemplatePath()));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // Only a line with a bracket as its second character opens a record. The atoi below stops at
    // the closing bracket, so m[20]label gives key 20.
    if (l.size() < 4 || l[1] != '[') continue;
    int key = std::atoi(l.c_str() + 2);
    auto v = values.find(key);
    if (v == values.end()) continue;
    // A choice record (m) has its value on the next line; a prompt record (p) has a format line
    // first, so its value is two lines down. A key that the template lacks is ignored without
    // notice, and a key that occurs twice is replaced in both places.
    if (l[0] == 'm') {
      lines[i + 1] = v->second;
    } else if (l[0] == 'p') {
      lines[i + 2] = v->second;
    }
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Request 4 turns a paper record into its text form, left in the supervisor's reply; request 3,
// used in the conversion test, goes the other way. Asking for the text here keeps the tests free
// of its exact spelling. A refused request gives an empty text.
std::string rptLetterPaper() {
  PaperRec p{};
  p.pp_bin = 4;
  p.pp_size = 1;
  return paperDispatch(4, &p, nullptr) ? superReplyText() : "";
}

// Adapts fileBuildName to the hook's signature: the record arrives untyped and the returned
// pointer becomes 1 or 0.
int rptBuildName(const char* text, int folder, const char* rule, void* rec) {
  return fileBuildName(text, folder, rule, static_cast<FileRec*>(rec)) != nullptr;
}

}  // namespace

// Fixture that sends print requests to a recording driver. A test fills cells, writes a definition
// with write(), prints it with runReport() and then reads the recorded calls back through texts(),
// page() and count().
class SsReport : public WsFileTest {
 protected:
  // Owned by the fixture: made in SetUp, deleted in TearDown. Tests that print more than once
  // clear its calls between runs, since page() counts from the first recorded call.
  PrRecorder* rec = nullptr;
  std::vector<uint8_t> stream;
  void SetUp() override {
    // An ASSERT that fails in the base SetUp only returns from that function, so the wrapper is
    // needed to stop this one as well.
    ASSERT_NO_FATAL_FAILURE(WsFileTest::SetUp());
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    paperNamesLoad();
    prJobReset();
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    ASSERT_EQ(prGenericDesc(), 1);
    rec->bind();
    // The print calls go through the superPrint table, so the real job and font functions are put
    // there; TearDown resets the table as a whole.
    superPrint.jobOpen = prJobOpen;
    superPrint.jobClose = prJobClose;
    superPrint.getInfo = prGetInfo;
    superPrint.fontFind = prFontFind;
    superPrint.fontRelease = prFontRelease;
    shapeCallsInstall();
    // The hook is a global that outlives the test, so its old value is kept here and put back in
    // TearDown.
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = rptBuildName;
    // A count of 0 means no column has a width of its own, so all columns take the default of 9
    // characters. At 30 dots a character that is 270 dots, the step the position checks use.
    ssColWidthsSet(std::vector<int16_t>{0}.data(), 0);
    ssCurSheet->defaultWidth = 9;
  }
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  void TearDown() override {
    cmdHooks.buildFileName = savedBuild;
    // rptRun is global and still holds the last report's record after a run, so its memory is
    // released here and not by each test.
    ssReportFree(&rptRun.rec);
    delete rec;
    prDescFree(0);
    prJobReset();
    prCurFont = nullptr;
    prHeadState = PrHeadState{};
    paperReset();
    ssShapeCallsReset();
    superPrintReset();
    WsFileTest::TearDown();
  }
  // The standard test definition: one-inch margins, 6 lines per inch, one
  // header and one footer line, gaps of one line.
  std::map<int, std::string> base() const {
    // The header has the file name at the left (%F) and the page number at the right (%R%P); the
    // footer has the date centred (%C%D). Row 1 repeats as the title above the body. Tests copy
    // this map and overwrite single keys.
    return {{RK_TOP, "R1C1:R1C3"}, {RK_BODY, "R2C1:R100C3"}, {RK_HEAD1, "%F%R%P"}, {RK_FOOT1, "%C%D"},
            {RK_PAPER, rptLetterPaper()}};
  }
  void write(const std::string& name, const std::map<int, std::string>& values) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a report can load it.
    std::ofstream(at(name), std::ios::binary) << rptDefinition(values);
  }
  // Command 60: the definition, option byte, copies, destination.
  int runReport(const std::string& name, int option = 0, int copies = 1, int dest = 1) {
    // The bytes must follow the order the command reads: name, option, copies, destination. The
    // copies travel as a small-number code, CP_SMALL plus the count, and are left out altogether
    // for option 3.
    std::vector<uint8_t> p = text(at(name));
    p.push_back(static_cast<uint8_t>(option));
    if (option != 3) p.push_back(static_cast<uint8_t>(CP_SMALL + copies));
    p.push_back(static_cast<uint8_t>(dest));
    return run(60, p);
  }
  std::vector<RptSent> texts() const {
    std::vector<RptSent> out;
    for (const PrRecCall& c : rec->calls) {
      // Only requests that were carried out count; one the driver was told to fail leaves no text
      // here.
      if (c.request != PRQ_TEXT_AT || !c.carried()) continue;
      const std::vector<uint8_t>& b = c.record;
      std::string t;
      // The characters follow the fixed PrTextRun header and end at a zero byte or at the end of
      // the record. The position and slot are the header's 16-bit fields at offsets 2, 4 and 6.
      for (size_t i = sizeof(PrTextRun); i < b.size() && b[i]; ++i) t += static_cast<char>(b[i]);
      out.push_back({rptU16(b, 2), rptU16(b, 4), rptU16(b, 6), t});
    }
    return out;
  }
  int count(int request) const {
    int n = 0;
    // Adds 1 for each call that matches the request and was also carried out; the comparison and
    // the && bind before the +=.
    for (const PrRecCall& c : rec->calls) n += c.request == request && c.carried();
    return n;
  }
  // The texts of page n (1-based), in order.
  std::vector<RptSent> page(int n) const {
    std::vector<RptSent> out;
    int p = 0;
    for (const PrRecCall& c : rec->calls) {
      if (!c.carried()) continue;
      // The page counter moves on at each begin-page request, so texts belong to the latest page
      // begun. Copies are not told apart: the second copy of a three-page report starts at page 4.
      if (c.request == PRQ_BEGIN_PAGE) ++p;
      if (c.request == PRQ_TEXT_AT && p == n) {
        const std::vector<uint8_t>& b = c.record;
        std::string t;
        for (size_t i = sizeof(PrTextRun); i < b.size() && b[i]; ++i) t += static_cast<char>(b[i]);
        out.push_back({rptU16(b, 2), rptU16(b, 4), rptU16(b, 6), t});
      }
    }
    return out;
  }
  // Gives the first run with exactly this text, or null. The pointer leads into v, so with a
  // temporary, as in find(page(1), "r1c1")->y, it may be used only within the same expression.
  static const RptSent* find(const std::vector<RptSent>& v, const std::string& t) {
    for (const RptSent& s : v)
      if (s.text == t) return &s;
    return nullptr;
  }
  void fill(int rows, int cols) {
    // Each label names its own row and column, so a text found on a page tells which cell was
    // printed there.
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) label(r, c, ("r" + std::to_string(r) + "c" + std::to_string(c)).c_str());
  }
};

// ---- The page frame ---------------------------------------------------------------

TEST_F(SsReport, ThreePagesWithHeaderBodyAndFooterInTheirPlaces) {
  // One title row and 99 body rows make three pages. A page has 48 body rows below the title, so
  // the pages hold rows 2 to 49, 50 to 97 and 98 to 100.
  fill(100, 3);
  write("t.rdf", base());
  ASSERT_EQ(runReport("t.rdf"), 1) << (errors.empty() ? 0 : errors.back()) << " " << badCommands;
  EXPECT_EQ(count(PRQ_BEGIN_PAGE), 3);
  EXPECT_EQ(count(PRQ_END_PAGE), 3);
  EXPECT_EQ(count(PRQ_CLOSE), 1);
  const PageFrame& f = rptRun.frame;
  // Vertical frame positions are in 1/720 inch: the one-inch margin is 720 and a line at 6 per
  // inch is 120, so the header stands at 840. Recorded positions are in dots, 840 * 300 / 720 =
  // 350. The edges are already in dots: 300 and 2250.
  EXPECT_EQ(f.headTop, 840);
  EXPECT_EQ(f.footTop, 7080);
  EXPECT_EQ(f.bodyTop, 1080);
  EXPECT_EQ(f.leftEdge[1], 300);
  EXPECT_EQ(f.rightEdge[1], 2250);
  // First and last body row on each of the three pages.
  const int first[3] = {2, 50, 98}, last[3] = {49, 97, 100};
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    std::vector<RptSent> t = page(p);
    const RptSent* name = find(t, "untitled.bws");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->x, 300);
    EXPECT_EQ(name->y, 350);
    const RptSent* number = find(t, std::to_string(p));
    ASSERT_TRUE(number);
    // Right-aligned: the one-digit number is 30 dots wide, so it starts 30 dots before the right
    // edge.
    EXPECT_EQ(number->x, 2250 - 30);
    const RptSent* title = find(t, "r1c1");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->y, 450);
    EXPECT_EQ(title->x, 300);
    for (int r = first[p - 1]; r <= last[p - 1]; ++r) {
      const RptSent* cell = find(t, "r" + std::to_string(r) + "c1");
      ASSERT_TRUE(cell) << r;
      // The title takes the line at 450 and body rows follow every 50 dots. Row 2 is at 500 and
      // row 49 at 2850, which leaves the line at 2900 as the gap before the footer at 2950.
      EXPECT_EQ(cell->y, 450 + 50 * (r - first[p - 1] + 1));
    }
    // The row after the last one must not appear, so a page that runs one row too far is caught.
    EXPECT_FALSE(find(t, "r" + std::to_string(last[p - 1] + 1) + "c1"));
    // The footer: the date centred at the footer's baseline.
    const RptSent* date = nullptr;
    // The date is found by its position because its text depends on the day of the run; 2950 dots
    // is footTop, 7080 * 300 / 720.
    for (const RptSent& s : t)
      if (s.y == 2950) date = &s;
    ASSERT_TRUE(date);
    const int W = 30 * static_cast<int>(date->text.size());
    // Half of the space left over goes before the text. A ten-character date, 300 dots wide, would
    // start at 300 + (1950 - 300) / 2 = 1125.
    EXPECT_EQ(date->x, 300 + (1950 - W) / 2);
    EXPECT_EQ(date->text, std::string(rptRun.frame.dateText));
  }
}

TEST_F(SsReport, SpacingRulesAndAlternateHeaders) {
  fill(5, 1);
  struct Case {
    const char* what;
    std::map<int, std::string> extra;
    int footTop, bodyTop;
    std::vector<std::string> rules;
  };
  const Case cases[] = {
      {"double spacing", {{RK_SINGLE, "2"}}, 7200 - 240 + 120, 720 + 240 + 2 * 240, {}},
      {"single rules", {{RK_RULES, "2"}}, 7080, 1200,
       {"rule y0=425 x0=300 y1=425 x1=2250 colour=0", "rule y0=2825 x0=300 y1=2825 x1=2250 colour=0"}},
      {"double rules", {{RK_RULES, "3"}}, 7080, 1200,
       {"rule y0=425 x0=300 y1=425 x1=2250 colour=0", "rule y0=2825 x0=300 y1=2825 x1=2250 colour=0",
        "rule y0=435 x0=300 y1=435 x1=2250 colour=0", "rule y0=2835 x0=300 y1=2835 x1=2250 colour=0"}},
      {"alternate header three lines", {{RK_HEAD_ALT, "1"}, {RK_ALT_HEAD1, "a"}, {RK_ALT_HEAD1 + 2, "c"}}, 7080,
       840 + 4 * 120, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec->calls.clear();
    std::map<int, std::string> v = base();
    // Four body rows keep the report to a single page, so the expected rules are those of one
    // page.
    v[RK_BODY] = "R2C1:R5C1";
    for (const auto& e : c.extra) v[e.first] = e.second;
    write("s.rdf", v);
    ASSERT_EQ(runReport("s.rdf"), 1);
    EXPECT_EQ(rptRun.frame.footTop, c.footTop);
    EXPECT_EQ(rptRun.frame.bodyTop, c.bodyTop);
    std::vector<std::string> rules;
    for (const PrRecCall& call : rec->calls)
      if (call.request == PRQ_RULE) rules.push_back(call.describe());
    // Compares the order as well: the header rule and the footer rule come first, then the second
    // line of each.
    EXPECT_EQ(rules, c.rules);
  }
}

TEST_F(SsReport, EvenPagesPrintTheAlternateHeader) {
  fill(100, 1);
  std::map<int, std::string> v = base();
  // The 99 body rows of one column run over several pages, so there is an odd page and an even
  // page to compare.
  v[RK_BODY] = "R2C1:R100C1";
  v[RK_HEAD_ALT] = "1";
  v[RK_ALT_HEAD1] = "even";
  v[RK_ALT_HEAD1 + 1] = "second";
  write("a.rdf", v);
  ASSERT_EQ(runReport("a.rdf"), 1);
  EXPECT_TRUE(find(page(1), "untitled.bws"));
  EXPECT_FALSE(find(page(1), "even"));
  EXPECT_TRUE(find(page(2), "even"));
  // The body starts below the taller header on every page.
  EXPECT_EQ(find(page(1), "r1c1")->y, (840 + 3 * 120) * 300 / 720);
}

// ---- Header and footer lines --------------------------------------------------------

TEST_F(SsReport, HeaderLineCodes) {
  fill(3, 1);
  struct Case {
    const char* line;
    std::map<int, std::string> extra;
    int pageNumber;
    std::vector<std::string> texts;  // the header's runs, in order
  };
  // Style 3 prints upper-case Roman numbers and style 2 lower-case ones; 4000 has no such form and
  // prints a star. A doubled percent sign prints one, and a lone one at the end of the line prints
  // as itself. A font change splits the line, so a and b arrive as two runs.
  const Case cases[] = {
      {"%P", {{RK_PAGE_STYLE, "3"}, {RK_FIRST_PAGE, "4"}}, 4, {"IV"}},
      {"%P", {{RK_PAGE_STYLE, "2"}, {RK_FIRST_PAGE, "4"}}, 4, {"iv"}},
      {"x%Py", {{RK_FIRST_PAGE, "4000"}, {RK_PAGE_STYLE, "3"}}, 4000, {"x*y"}},
      {"100%% sure%", {}, 1, {"100% sure%"}},
      {"a%[1]%[2]b", {}, 1, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    rec->calls.clear();
    std::map<int, std::string> v = base();
    v[RK_BODY] = "R2C1:R3C1";
    v[RK_HEAD1] = c.line;
    for (const auto& e : c.extra) v[e.first] = e.second;
    write("h.rdf", v);
    ASSERT_EQ(runReport("h.rdf"), 1);
    std::vector<std::string> got;
    for (const RptSent& s : page(1))
      if (s.y == 350) got.push_back(s.text);
    EXPECT_EQ(got, c.texts);
  }
}

TEST_F(SsReport, PageNumbersOfCopiesAndFixedDateAndTime) {
  fill(100, 1);
  std::map<int, std::string> v = base();
  v[RK_BODY] = "R2C1:R100C1";
  v[RK_FIRST_PAGE] = "7";
  v[RK_HEAD1] = "%P %D %T";
  write("c.rdf", v);
  // Two copies of three pages give six header lines.
  ASSERT_EQ(runReport("c.rdf", 0, 2), 1);
  std::vector<std::string> heads;
  for (const RptSent& s : texts())
    if (s.y == 350) heads.push_back(s.text);
  ASSERT_EQ(heads.size(), 6u);
  // The frame's date and time are set once for the job. Comparing all six headers with the same
  // text shows that neither moves on between pages or copies.
  const std::string rest = std::string(" ") + rptRun.frame.dateText + " " + rptRun.frame.timeText;
  // The second copy starts again at the first page number, 7, and does not go on with 10.
  const char* numbers[6] = {"7", "8", "9", "7", "8", "9"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(heads[static_cast<size_t>(i)], numbers[i] + rest);
}

TEST_F(SsReport, AlignmentsAndFontChangeFailures) {
  fill(2, 1);
  std::map<int, std::string> v = base();
  v[RK_BODY] = "R2C1";
  // 70 characters of 30 dots are 2100 dots, more than the 1950 between the edges, so centring
  // would start left of the margin.
  v[RK_HEAD1] = "left%Rright%C" + std::string(70, 'w');
  std::string many;
  // Each %[0] starts a new run, so this line asks for 51 runs where 50 fit.
  for (int i = 0; i < 51; ++i) many += "%[0]x";
  v[RK_HEAD1 + 1] = many;
  // Two faults in one line: a font number the report does not accept, and a font code whose
  // bracket is never closed.
  v[RK_HEAD1 + 2] = "%[70]z%[0";
  write("f.rdf", v);
  errors.clear();
  // Faults in a header line are reported but do not stop the report: it still returns 1 and prints
  // its page.
  ASSERT_EQ(runReport("f.rdf"), 1);
  std::vector<RptSent> t = page(1);
  EXPECT_EQ(find(t, "left")->x, 300);
  EXPECT_EQ(find(t, "right")->x, 2250 - 150);
  EXPECT_EQ(find(t, std::string(70, 'w'))->x, 300);  // wider than the page: from the left edge
  int xs = 0;
  // The second header line is at 400 dots. Counting its x runs shows that the first 50 are printed
  // and the one too many is dropped.
  for (const RptSent& s : t) xs += s.y == 400 && s.text.find('x') != std::string::npos;
  EXPECT_EQ(xs, 50);
  int runs = 0, ends = 0, fonts = 0;
  for (int e : errors) {
    runs += e == RPT_MSG_RUNS;
    ends += e == RPT_MSG_FONT_END;
    fonts += e == RPT_MSG_HEAD_FONT;
  }
  // Each fault is reported exactly once, so a message repeated for every run would fail here.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(fonts, 1);
}

// ---- Bands and cells --------------------------------------------------------------

TEST_F(SsReport, WideBodiesGoIntoASecondPass) {
  // Ten columns of 270 dots need 2700, but only 1950 are free. Seven whole columns fit (1890), so
  // columns 8 to 10 go to a second page that starts again at the left edge.
  fill(5, 10);
  std::map<int, std::string> v = base();
  v[RK_TOP] = "R1C1:R1C10";
  v[RK_BODY] = "R2C1:R5C10";
  write("w.rdf", v);
  ASSERT_EQ(runReport("w.rdf"), 1);
  ASSERT_EQ(count(PRQ_BEGIN_PAGE), 2);
  EXPECT_TRUE(find(page(1), "r5c7"));
  EXPECT_FALSE(find(page(1), "r5c8"));
  // The title row is split at the same column as the body, so each page carries the titles of its
  // own columns.
  EXPECT_TRUE(find(page(1), "r1c7"));
  EXPECT_EQ(find(page(2), "r1c8")->x, 300);
  EXPECT_EQ(find(page(2), "r5c10")->x, 300 + 2 * 270);
  EXPECT_FALSE(find(page(2), "r5c1"));
}

TEST_F(SsReport, PiecesBesideAndBelowEmptyRowsStarsAndAlignment) {
  fill(5, 4);
  std::map<int, std::string> v = base();
  v[RK_TOP] = "";
  // A semicolon sets the next piece beside the one before, after its two columns; the comma used
  // below sets it underneath, back at the left edge.
  v[RK_BODY] = "R2C1:R5C2;R2C4:R5C4";
  write("p.rdf", v);
  ASSERT_EQ(runReport("p.rdf"), 1);
  EXPECT_EQ(find(page(1), "r2c4")->y, find(page(1), "r2c1")->y);
  EXPECT_EQ(find(page(1), "r2c4")->x, 300 + 2 * 270);
  // Without this, page(1) would still find the page of the run before.
  rec->calls.clear();
  v[RK_BODY] = "R2C1:R5C2,R2C4:R3C4";
  write("p.rdf", v);
  ASSERT_EQ(runReport("p.rdf"), 1);
  EXPECT_EQ(find(page(1), "r2c4")->y, find(page(1), "r5c1")->y + 50);
  EXPECT_EQ(find(page(1), "r2c4")->x, 300);
  // Rows without cells take their line; a number that no form fits in its
  // column prints stars, one that the window rounds prints rounded; a
  // right-aligned text keeps one blank free; hidden cells print nothing.
  rec->calls.clear();
  // Entry 0 of a width table is not used: column 1 gets 9 characters and column 2 gets 5, so
  // column 2 starts at 570 dots and is 150 wide.
  ssColWidthsSet(std::vector<int16_t>{0, 9, 5}.data(), 2);
  label(10, 1, "a");
  label(12, 1, "b");
  number(10, 2, 1e100);  // 1e+100 needs 6 characters
  number(11, 2, 1234567);  // 1e+06 in 5
  label(12, 2, "ab");
  ssCellFetch(ssCurSheet, 12, 2);
  // The old alignment bits are cleared before the new one is set, since the alignment is a field
  // of several bits and not a flag.
  ssFetchCell->kind = static_cast<uint16_t>((ssFetchCell->kind & ~SK_ALIGN) | SK_RIGHT);
  label(13, 1, "gone");
  ssCellFetch(ssCurSheet, 13, 1);
  ssFetchCell->kind |= SK_HIDDEN;
  v[RK_BODY] = "R10C1:R13C2";
  write("p.rdf", v);
  ASSERT_EQ(runReport("p.rdf"), 1);
  std::vector<RptSent> t = page(1);
  // Row 11 has nothing in column 1 but still takes its line, so b stands two lines, 100 dots,
  // below a.
  EXPECT_EQ(find(t, "b")->y, find(t, "a")->y + 100);
  ASSERT_TRUE(find(t, "*****"));
  EXPECT_EQ(find(t, "*****")->x, 300 + 270);
  ASSERT_TRUE(find(t, "1e+06"));
  // Column 2 ends at 720 dots. Two characters and the blank kept free take 90, so the text starts
  // at 630.
  EXPECT_EQ(find(t, "ab")->x, 300 + 270 + 150 - 90);
  EXPECT_FALSE(find(t, "gone"));
}

TEST_F(SsReport, RefusalsBeforeAnyPageAndFailingRequests) {
  fill(60, 3);
  struct Case {
    const char* what;
    std::map<int, std::string> extra;
    int error;
  };
  // Error 0 stands for RPT_MSG_TITLES_WIDE, which the check below puts in. With 60-character
  // columns the three left title columns need 5400 dots, and 1950 are free.
  const Case cases[] = {
      {"tall titles", {{RK_TOP, "R1C1:R48C1"}}, RPT_MSG_TITLES_TALL},
      {"wide titles", {{RK_LEFT, "R2C1:R5C3"}, {RK_BODY, "R2C1:R5C3"}}, 0},
      {"bad range", {{RK_BODY, "R1C1:x"}}, SSP_MSG_BAD_RANGE},
  };
  ssColWidthsSet(std::vector<int16_t>{0, 60, 60, 60}.data(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rec->calls.clear();
    errors.clear();
    std::map<int, std::string> v = base();
    for (const auto& e : c.extra) v[e.first] = e.second;
    write("r.rdf", v);
    runReport("r.rdf");
    EXPECT_EQ(count(PRQ_BEGIN_PAGE), 0);
    // A refusal comes after the job was opened, so the job must still be closed once although no
    // page was begun.
    EXPECT_EQ(count(PRQ_CLOSE), 1);
    EXPECT_EQ(errors.empty() ? 0 : errors.back(), c.error ? c.error : RPT_MSG_TITLES_WIDE);
  }
  ssColWidthsSet(std::vector<int16_t>{0}.data(), 0);
  struct Fail {
    int request;
    int error;
  };
  // Here the definition is good and the driver fails. A begin-page request that fails is reported
  // as no job, a text that fails as a page error.
  for (const Fail& f : {Fail{PRQ_BEGIN_PAGE, SSP_MSG_NO_JOB}, Fail{PRQ_TEXT_AT, SSP_MSG_PAGE}}) {
    SCOPED_TRACE(f.request);
    rec->calls.clear();
    rec->clear();
    errors.clear();
    std::map<int, std::string> v = base();
    // With the header and footer empty, the first text sent is a title cell, so the failure comes
    // from printing cells and not from the header.
    v[RK_HEAD1] = "";
    v[RK_FOOT1] = "";
    write("r.rdf", v);
    // Makes the driver answer this request with -7 in the run that follows.
    rec->answer(f.request, -7);
    runReport("r.rdf");
    EXPECT_EQ(errors.empty() ? 0 : errors.back(), f.error);
    EXPECT_EQ(count(PRQ_CLOSE), 1);
  }
}

// ---- The graphic report -----------------------------------------------------------

TEST_F(SsReport, GraphicReportLoadsTheWorksheetFontsOnceAndDrawsShapesFirst) {
  fill(3, 2);
  // Puts a font in a worksheet slot. The old entry is freed first because the sheet owns its
  // entries; the new one comes from memAllocZero so that the sheet can free it in the same way.
  auto setFont = [&](int slot, int size) {
    FontId id{};
    id.fi_size = static_cast<uint16_t>(size);
    id.fi_flags = FI_DEFAULT;
    id.fi_name[0] = 1;
    SsFontEntry* e = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
    fidPack(&id, e->fontId);
    memFree(&ssCurSheet->fonts[slot]);
    ssCurSheet->fonts[slot] = e;
  };
  setFont(0, 120);
  setFont(3, 120);  // the same identity as slot 0
  setFont(5, 240);
  // Slot 7 is left without a font although two cells below use it. Those cells are printed in the
  // font of slot 0.
  memFree(&ssCurSheet->fonts[7]);
  ssCellFetch(ssCurSheet, 2, 1);
  // Only the font bits of the kind are changed; ssFetchCell is the cell that the ssCellFetch just
  // before it found.
  ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, 3);
  ssCellFetch(ssCurSheet, 2, 2);
  ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, 5);
  ssCellFetch(ssCurSheet, 3, 1);
  ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, 7);
  ssCellFetch(ssCurSheet, 3, 2);
  ssFetchCell->kind = ssKindWithFont(ssFetchCell->kind, 7);
  ASSERT_TRUE(shapeAdd(ssCurSheet, 2, 3, 1, 2, 2, 0, 0));
  std::map<int, std::string> v = base();
  v[RK_TOP] = "";
  v[RK_BODY] = "R2C1:R3C2";
  v[RK_HEAD1] = "";
  v[RK_FOOT1] = "";
  write("g.rdf", v);
  // The message counter runs on for the whole program, so only its difference is tested.
  const int before = msgErrorCount;
  // Option 1 asks for the graphic report.
  ASSERT_EQ(runReport("g.rdf", 1), 1);
  EXPECT_EQ(rptRun.graphic, 1);
  std::vector<std::string> fonts, order;
  for (const PrRecCall& c : rec->calls) {
    if (!c.carried()) continue;
    if (c.request == PRQ_FONT) fonts.push_back(c.describe());
    if (c.request == PRQ_RULE || c.request == PRQ_TEXT_AT) order.push_back(c.request == PRQ_RULE ? "rule" : "text");
  }
  // The job's default font, then slot 0 (= slot 3) and slot 5.
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[1].rfind("font slot=1 size=120", 0), 0u) << fonts[1];
  EXPECT_EQ(fonts[2].rfind("font slot=2 ", 0), 0u) << fonts[2];
  ASSERT_FALSE(order.empty());
  // A shape's rule comes first and a cell's text last, so text lies over the shapes and is not
  // covered by them.
  EXPECT_EQ(order.front(), "rule");
  EXPECT_EQ(order.back(), "text");
  // The recorded slot is the driver's and not the worksheet's: worksheet slot 5 was loaded second
  // and is driver slot 2.
  EXPECT_EQ(find(texts(), "r2c2")->slot, 2);
  EXPECT_EQ(find(texts(), "r3c1")->slot, 1);
  EXPECT_EQ(msgErrorCount - before, 1);  // message 1209 once for the sheet
}

// ---- Definitions ------------------------------------------------------------------

TEST_F(SsReport, TheTemplateHoldsEveryKey) {
  FileRec f{};
  // A handle of -1 marks the file record as not open before the load fills it.
  f.handle = -1;
  OptRec* list = optListLoad(rptTemplatePath().c_str(), &f, 0, FM_READ_SHARED);
  ASSERT_TRUE(list);
  EXPECT_EQ(optKind(list->opt_type), 'u');
  // The first record's label is the version text by which a definition counts as current; the
  // conversion test below checks the same label after an old file is rewritten.
  EXPECT_STREQ(list->opt_label, rptVersionLabel);
  const int keys[] = {1,  2,  4,  5,  10, 15, 20, 21, 22, 31, 32, 33, 34, 35, 41, 42, 43, 44, 45, 50, 51, 52, 61,
                      62, 63, 64, 65, 71, 72, 73, 74, 75, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 97, 98};
  for (int k : keys) EXPECT_TRUE(optFind(list, k)) << k;
  OptRec* band = optFind(list, RK_BAND_LABEL);
  ASSERT_TRUE(band);
  // The label is a format for the band's number. The band test below sees it filled in as Band 1
  // and Band 2.
  EXPECT_NE(std::string(band->opt_label).find("%d"), std::string::npos);
  optListFree(list, &f);
}

TEST_F(SsReport, LoadingFillsTheRecordAndAHeaderCellKeepsItsFormat) {
  number(2, 3, 12.5);
  ssCellFetch(ssCurSheet, 2, 3);
  ssFetchCell->kind = static_cast<uint16_t>(ssKindWithFont(ssFetchCell->kind, 5) | SK_RIGHT);
  // Two places, fixed.
  ssNumber(ssFetchCell)->attr = static_cast<uint16_t>((ssNumber(ssFetchCell)->attr & ~SA_FORMAT) | (0x12 << 2));
  std::map<int, std::string> v = base();
  v[RK_HEAD1 + 1] = "R2C3";
  v[RK_RULES] = "3";
  v[RK_PAGE_STYLE] = "2";
  v[RK_LPI] = "2";
  v[RK_PITCH] = "4";
  v[RK_TOP_MARGIN] = "0.5";
  write("l.rdf", v);
  ReportRec r{};
  ASSERT_EQ(ssReportLoadFile(&r, at("l.rdf").c_str()), 1);
  // The file numbers most choices from 1 and the record keeps them from 0, so rules 3 becomes 2
  // and page style 2 becomes 1. The line choice is turned into its value, 8 lines per inch, while
  // the pitch stays 4.
  EXPECT_EQ(r.rules, 2);
  EXPECT_EQ(r.pageStyle, 1);
  EXPECT_EQ(r.linesPerInch, 8);
  EXPECT_EQ(r.pitch, 4);
  EXPECT_DOUBLE_EQ(r.marginTop, 0.5);
  EXPECT_EQ(r.headMode & 3, 3);
  ASSERT_TRUE(r.bands);
  EXPECT_STREQ(r.bands->body, "R2C1:R100C3");
  ASSERT_TRUE(r.headLines[1]);
  // The reference R2C3 is replaced by the cell's own look and value: the code for font 5, right
  // alignment, and 12.5 with two places.
  EXPECT_EQ(std::string(r.headLines[1]), "%[5]%R12.50");
  ssReportFree(&r);
  // A paper text that names nothing.
  v[RK_PAPER] = "nothing at all";
  write("l.rdf", v);
  errors.clear();
  EXPECT_EQ(ssReportLoadFile(&r, at("l.rdf").c_str()), 0);
  EXPECT_EQ(errors.back(), RPT_MSG_BAD_PAPER_LOAD);
}

namespace {

// An old definition: records with keys 1..n, values by key.
std::string rptOldDefinition(int n, const std::map<int, std::string>& texts, const std::map<int, int>& numbers) {
  // Every key from 1 to n gets a record, so n sets which older form the file has. A key in texts
  // becomes a text prompt; the others become number prompts that hold 1 unless numbers says
  // otherwise. The last line, a dollar sign, ends the list.
  std::string out = "hOld report\n";
  for (int k = 1; k <= n; ++k) {
    auto t = texts.find(k);
    if (t != texts.end()) {
      out += "p[" + std::to_string(k) + "]old " + std::to_string(k) + "\nc 240\n" + t->second + "\n";
      continue;
    }
    auto v = numbers.find(k);
    out += "p[" + std::to_string(k) + "]old " + std::to_string(k) + "\nn 0,999\n" +
           std::to_string(v == numbers.end() ? 1 : v->second) + "\n";
  }
  return out + "$\n";
}

}  // namespace

TEST_F(SsReport, OlderDefinitionsAreConvertedAndWrittenBack) {
  struct Case {
    int n;
    std::map<int, std::string> texts;
    std::map<int, int> numbers;
    std::map<int, std::string> want;  // key: value text or choice number
  };
  // The 26-key form switches on the alternate footer and puts the page number at the left on one
  // and at the right on the other. The 50-key form ends with margins in inches and its page size
  // as a paper text, checked further down.
  const Case cases[] = {
      {26,
       {{2, "Head"}, {3, ""}, {4, ""}, {6, "Foot"}, {7, ""}, {8, ""}, {16, "R2C1:R9C2"}},
       {{13, 1}, {14, 1}, {15, 4}, {5, 2}},
       {{RK_DATE, "3"}, {RK_RULES, "2"}, {RK_FOOT_ALT, "1"}, {RK_HEAD_GAP, "1"}, {RK_FOOT1, "Foot"},
        {RK_FOOT1 + 1, "%L%P"}, {RK_ALT_FOOT1 + 1, "%R%P"}, {RK_BODY, "R2C1:R9C2"}, {RK_HEAD1 + 1, "%R%D"}}},
      {50,
       {{2, "H"}, {3, ""}, {4, ""}, {6, ""}, {7, ""}, {8, ""}, {10, "R1C1"}, {13, ""}, {16, "R2C1:R3C1"}},
       {{28, 80}, {27, 66}, {31, 5}, {32, 5}, {29, 6}, {30, 6}, {25, 1}, {26, 1}, {19, 3}, {21, 6}},
       {{RK_LEFT_MARGIN, "0.75"}, {RK_RIGHT_MARGIN, "0.75"}, {RK_TOP_MARGIN, "1"}, {RK_HEAD1 + 1, ""},
        {RK_FOOT1, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::ofstream(at("o.rdf"), std::ios::binary) << rptOldDefinition(c.n, c.texts, c.numbers);
    ReportRec r{};
    errors.clear();
    ASSERT_EQ(ssReportLoadFile(&r, at("o.rdf").c_str()), 1) << (errors.empty() ? 0 : errors.back());
    ssReportFree(&r);
    // Written back in the current form.
    FileRec f{};
    f.handle = -1;
    // Loading converts the file on disk as well as the record in memory, so it is read again here
    // as a plain list.
    OptRec* list = optListLoad(at("o.rdf").c_str(), &f, 0, FM_READ_SHARED);
    ASSERT_TRUE(list);
    EXPECT_STREQ(list->opt_label, rptVersionLabel);
    for (const auto& w : c.want) {
      SCOPED_TRACE(w.first);
      OptRec* o = optFind(list, w.first);
      ASSERT_TRUE(o);
      // Choices and number prompts keep their value as a number, other prompts as text, where a
      // null pointer counts as empty. The margins are compared as texts, so 0.75 has to be written
      // in exactly that way.
      if (o->opt_type == 'm' || o->opt_sub == 'n') {
        EXPECT_EQ(std::to_string(o->opt_value), w.second);
      } else {
        EXPECT_EQ(std::string(o->opt_text ? o->opt_text : ""), w.second);
      }
    }
    if (c.n == 50) {
      PaperRec p{};
      OptRec* paper = optFind(list, RK_PAPER);
      ASSERT_TRUE(paper && paperDispatch(3, &p, paper->opt_text));
      EXPECT_NEAR(p.pp_width, 8.5, 1e-6);
      EXPECT_NEAR(p.pp_height, 11, 1e-6);
    }
    optListFree(list, &f);
  }
  // A missing old key fails the load.
  std::ofstream(at("o.rdf"), std::ios::binary) << rptOldDefinition(20, {}, {});
  ReportRec r{};
  errors.clear();
  EXPECT_EQ(ssReportLoadFile(&r, at("o.rdf").c_str()), 0);
  // The missing key need not be the last message reported, so the whole list is searched.
  EXPECT_NE(std::find(errors.begin(), errors.end(), RPT_MSG_OLD_KEY), errors.end());
}

TEST_F(SsReport, BandsAreCopiedRenumberedAndTheLastOneKept) {
  FileRec f{};
  f.handle = -1;
  OptRec* list = optListLoad(rptTemplatePath().c_str(), &f, 0, FM_READ_SHARED);
  ASSERT_TRUE(list);
  // The list is edited only in memory from here on, so the template's file is closed early and the
  // list is freed at the end without a file record.
  fileClose(&f);
  OptRec* left = optFind(list, RK_LEFT);
  ASSERT_TRUE(left);
  // Gives one record a label that does not follow the band pattern, to see that renumbering leaves
  // such labels alone, in the copy too.
  optSetLabel(&left->opt_label, "titles");
  errors.clear();
  OptRec* cur = left;
  // A definition needs at least one band, so deleting the only one is refused. cur is passed by
  // address because insert and delete move it to the record that is current afterwards.
  EXPECT_EQ(ssReportBandDelete(list, &cur), 0);
  EXPECT_EQ(errors.back(), RPT_MSG_LAST_BAND);
  ASSERT_EQ(ssReportBandInsert(list, &cur), 1);
  std::vector<std::string> labels;
  int helps = 0;
  for (OptRec* r = list; r; r = r->opt_next) {
    if (r->opt_key == RK_TOP) labels.push_back(r->opt_label);
    if (r->opt_key == RK_LEFT) {
      EXPECT_STREQ(r->opt_label, "titles");
    }
    // The help record behind a band's last key belongs to the band and must be copied with it, so
    // two are expected.
    if (r->opt_key == RK_BODY && r->opt_next && optKind(r->opt_next->opt_type) == 'h') ++helps;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Band 1: title rows", "Band 2: title rows"}));
  EXPECT_EQ(helps, 2);
  EXPECT_EQ(cur->opt_key, RK_TOP);
  ASSERT_EQ(ssReportBandDelete(list, &cur), 1);
  int bands = 0;
  for (OptRec* r = list; r; r = r->opt_next) bands += r->opt_key == RK_TOP;
  EXPECT_EQ(bands, 1);
  optListFree(list, nullptr);
}

namespace {
std::vector<int> rptEditKeys;
int rptEditKeySource() {
  // Keys pushed back by the editor come before the scripted ones. When the script runs out it
  // answers Escape, so an editor that asks for more keys than planned closes instead of waiting
  // for ever.
  if (keyPushedBack()) return keyUngetTake();
  if (rptEditKeys.empty()) return KEY_ESCAPE;
  int k = rptEditKeys.front();
  rptEditKeys.erase(rptEditKeys.begin());
  return k;
}
}  // namespace

TEST_F(SsReport, EditAndDeleteCommands) {
  keyModuleSource = rptEditKeySource;
  auto edit = [&](const std::string& name, int mode, const std::string& source = "") {
    // The command reads the name, then the mode: 1 edits an existing file, 2 makes a new one and 3
    // copies, for which the source name follows.
    std::vector<uint8_t> p = text(at(name));
    p.push_back(static_cast<uint8_t>(mode));
    if (mode == 3) {
      std::vector<uint8_t> s = text(at(source));
      p.insert(p.end(), s.begin(), s.end());
    }
    return run(24, p);
  };
  // A new definition left with Escape leaves no file.
  rptEditKeys = {KEY_ESCAPE};
  EXPECT_EQ(edit("n.rdf", 2), 0);
  EXPECT_FALSE(std::ifstream(at("n.rdf")).good());
  // F10 keeps it, with the sheet's paper filled in.
  rptEditKeys = {KEY_F10};
  EXPECT_EQ(edit("n.rdf", 2), 1);
  const std::string made = rptSlurp(at("n.rdf"));
  EXPECT_NE(made.find(rptVersionLabel), std::string::npos);
  // Over an existing file: asked first; refusing leaves it as it was.
  asked.clear();
  // Answers the replace question with its second choice, which refuses.
  replies = {2};
  EXPECT_EQ(edit("n.rdf", 3, "n.rdf"), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind(std::to_string(RPT_MSG_REPLACE), 0), 0u);
  // Compared byte for byte, so even a rewrite with a small change would be noticed.
  EXPECT_EQ(rptSlurp(at("n.rdf")), made);
  errors.clear();
  EXPECT_EQ(edit("missing.rdf", 1), 0);
  EXPECT_EQ(errors.back(), RPT_MSG_NO_TARGET);
  EXPECT_EQ(edit("x.rdf", 3, "missing.rdf"), 0);
  EXPECT_EQ(errors.back(), RPT_MSG_NO_SOURCE);
  readOnlyPath = at("n.rdf");
  rptEditKeys = {KEY_F10};
  EXPECT_EQ(edit("n.rdf", 1), 0);
  EXPECT_EQ(errors.back(), RPT_MSG_READ_ONLY);
  // Cleared so that the file can be deleted below.
  readOnlyPath.clear();
  // Deleting.
  EXPECT_EQ(run(59, text(at("n.rdf"))), 1);
  EXPECT_FALSE(std::ifstream(at("n.rdf")).good());
  // The file is already gone, so the second delete fails with a message.
  EXPECT_EQ(run(59, text(at("n.rdf"))), 0);
  EXPECT_EQ(errors.back(), RPT_MSG_DELETE);
}
