// Graph data ranges over a test worksheet: cells and text lists with their
// styles and format words, numbers formatted for labels, and the percent
// codes a user types into a label turned into text escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/fmt.h"
#include "graph/data.h"
#include "graph_support.h"
#include "ss/core/sheet.h"
#include "tests/ss/ss_support.h"

namespace {
// Runs one label through grafLabelEscapes, which rewrites the counted text in place. The shared
// grafLabelStyle is reset first, because %B returns to the font held there and a font left by an
// earlier call would change the result. The register keeps what the conversion did to it, so a
// caller can inspect it afterwards. The check inside holds the text to a zero byte after its last
// counted character.
std::string escaped(const std::string& label, int font = 1) {
  GrafText t;
  counted(t, label);
  grafLabelStyle = grafDefaultStyle;
  grafLabelStyle.font = static_cast<int16_t>(font);
  grafLabelEscapes(t);
  EXPECT_EQ(t[t[0] + 1], 0);
  return str(t);
}

TEST(LabelEscapes, PercentCodesBecomeEscapes) {
  using namespace std::string_literals;
  // The expected strings need the s suffix because escapes contain zero bytes, at which a plain
  // literal would end. Some literals are split since a hex escape would swallow a following hex
  // digit such as b. In the case with %F<3>%B<66>, the text selects font 3, switches to font 0x15
  // for character 66, which is B, then goes back to font 3. Codes that are unknown, unclosed or
  // out of range stay as typed.
  const struct {
    std::string in, out;
  } cases[] = {
      {"Total%C<12>Q%N%", "Total\x1b\x0e\xff\x00\x00\x01\x00\x00Q%N%"s},
      {"%S2%s", "\x1b\x15\x01"s "2\x1b\x15\x02"s},
      {"%%C<1>", "%C<1>"},
      {"%F<25>", "%F<25>"},
      {"%C<3", "%C<3"},
      {"%B<65>", "\x1b\x0a\x15\x00"s "A\x1b\x0a\x01\x00"s},
      {"%F<3>%B<66>", "\x1b\x0a\x03\x00\x1b\x0a\x15\x00"s "B\x1b\x0a\x03\x00"s},
      {"%[L]x", "\x1b\x0a\x0c\x00x"s},
      {"%c<A>", "\x1b\x0e\x00\x00\x80\x01\x00\x00"s},
      {"%_u%N.", "\x1b\x16\x01u\x1b\x16\x00."s},
      {"%S%=x%n", "\x1b\x15\x01\x1b\x16\x03x\x1b\x15\x00\x1b\x16\x00"s},
      {"a%-b%Nc", "a\x1b\x16\x02" "b\x1b\x16\x00" "c"s},
      {"%Zx %", "%Zx %"},
      {"%B<32>", "%B<32>"},
      {"%C<16>", "%C<16>"},
      {"50%", "50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
  // %F changes the register's font, which %B then returns to.
  escaped("%F<7>");
  EXPECT_EQ(grafLabelStyle.font, 7);
}

TEST(LabelEscapes, NoLabelGrowsPast255Characters) {
  // The five characters of %C<1> become an eight byte escape, so 249 + 8 = 257 would overflow the
  // length byte. The code is dropped and the plain characters stay.
  std::string label = std::string(249, 'x') + "%C<1>";
  ASSERT_EQ(label.size(), 254u);
  EXPECT_EQ(escaped(label), std::string(249, 'x'));
  // One that fits keeps its escape: 247 + 8 = 255.
  std::string fits = std::string(247, 'x') + "%C<1>";
  EXPECT_EQ(escaped(fits).size(), 255u);
  // 127 pairs give 127 signs and the unpaired last one stays, hence 128.
  std::string full(255, '%');
  EXPECT_EQ(escaped(full).size(), 128u);  // pairs of percent signs halve
}

TEST(FormatWords, AlignmentAndValues) {
  // Only the top two bits choose the alignment: 01 gives 0x1000, 10 gives 0x3000, and both 00 and
  // 11 give 0x2000. 0x7FFF and 0xBFFF show that the lower bits have no say.
  EXPECT_EQ(grafFormatAlign(0x4000), 0x1000);
  EXPECT_EQ(grafFormatAlign(0x7FFF), 0x1000);
  EXPECT_EQ(grafFormatAlign(0x8000), 0x3000);
  EXPECT_EQ(grafFormatAlign(0xBFFF), 0x3000);
  EXPECT_EQ(grafFormatAlign(0), 0x2000);
  EXPECT_EQ(grafFormatAlign(0xC000), 0x2000);

  // Formats with the same formatter and cuts trailing blanks, so the checks below pin the format
  // word that grafFormatValue has to build.
  auto expected = [](double v, unsigned word) {
    char buf[FMT_BUF_SIZE + 64];
    fmtNumber(buf, v, word, 32);
    std::string s(buf);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  GrafText out;
  const uint16_t general = 0x8100;  // right aligned, thousands, general
  int len = grafFormatValue(&general, 0, 2, 1234.5678, out);
  EXPECT_EQ(len, static_cast<int>(out[0]));
  // Two places replace the low digit of a general format and the alignment bits become 01: 0x8100
  // turns into 0x0100, then 0x4112.
  EXPECT_EQ(str(out), expected(1234.5678, (general & 0xFFF0 & 0x3FFF) | 0x12 | 0x4000));
  EXPECT_EQ(str(out), "1,234.57");
  // A places argument of -1 leaves the format itself alone; only the alignment bits change, giving
  // 0x4100.
  grafFormatValue(&general, 0, -1, 1234.5678, out);
  EXPECT_EQ(str(out), expected(1234.5678, (general & 0x3FFF) | 0x4000));
  const uint16_t fixed1 = 0x0011;  // a format of its own keeps its places
  grafFormatValue(&fixed1, 0, 4, 2.25, out);
  EXPECT_EQ(str(out), expected(2.25, 0x4011));
  grafFormatValue(nullptr, 48, -1, 0.125, out);
  EXPECT_EQ(str(out), expected(0.125, 0x4140));
}

class GraphCells : public SsTest {
 protected:
  // The base set-up has to run first, as the cells go into its sheet. R2C3 holds a number and R3C3
  // a label, while R4C3 stays empty for the tests that need a blank cell.
  void SetUp() override {
    SsTest::SetUp();
    ASSERT_EQ(ssCellStore(sheet, 2, 3, 42.5, nullptr, SK_NUMBER | SK_RIGHT, 0x12 << 2, 0), 1);
    ASSERT_EQ(ssCellStore(sheet, 3, 3, 0, "North", SK_LABEL | SK_LEFT, 0, 0), 1);
  }
  // Takes column before row, counted from 0 with both ends included, whereas ssCellStore above
  // takes row before column, counted from 1.
  GrafRange cells(int kind, int col, int row, int col2, int row2, const void* source = nullptr) {
    return GrafRange{static_cast<int16_t>(kind), source, static_cast<int16_t>(col), static_cast<int16_t>(row),
                     static_cast<int16_t>(col2), static_cast<int16_t>(row2)};
  }
};

TEST_F(GraphCells, WorksheetRangesReadTheCurrentWorksheet) {
  // The source points at a plain int, so a kind 3 range that followed it as a sheet would go wrong
  // here.
  int elsewhere = 7;
  GrafRange r = cells(3, 2, 1, 2, 3, &elsewhere);  // R2C3:R4C3, source ignored
  EXPECT_EQ(grafRangeRows(&r), 3);
  EXPECT_EQ(grafRangeCols(&r), 1);
  EXPECT_EQ(grafRangeLength(&r), 3);
  double v = -1;
  EXPECT_EQ(grafCellValue(&r, 0, 0, &v), 1);
  EXPECT_EQ(v, 42.5);
  EXPECT_EQ(grafCellKind(&r, 0, 0), 1);
  EXPECT_EQ(grafCellKind(&r, 1, 0), 2);
  EXPECT_EQ(grafCellKind(&r, 2, 0), 0);
  GrafText t;
  EXPECT_EQ(grafCellText(&r, 0, 0, t), 1);
  EXPECT_EQ(str(t), "42.50");
  EXPECT_EQ(grafCellText(&r, 1, 0, t), 1);
  EXPECT_EQ(str(t), "North");
  uint16_t w = 0;
  EXPECT_EQ(grafCellFormat(&r, 0, 0, &w), 1);
  EXPECT_EQ(w, 0x8012);  // format 0x12, right aligned
  EXPECT_EQ(grafCellFormat(&r, 1, 0, &w), 1);
  EXPECT_EQ(w, 0x4000);
  // Offsets outside the range, and kind 0, give the defaults.
  const struct {
    int i, j;
  } outside[] = {{3, 0}, {0, 1}, {-1, 0}, {0, -1}, {400, 400}};
  for (const auto& o : outside) {
    // Preset to -1 so that the 0.0 below proves a refused read still writes its output.
    v = -1;
    EXPECT_EQ(grafCellValue(&r, o.i, o.j, &v), 0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(grafCellText(&r, o.i, o.j, t), 0);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(grafCellKind(&r, o.i, o.j), 0);
  }
  GrafRange none = cells(0, 2, 1, 2, 3);
  EXPECT_EQ(grafCellValue(&none, 0, 0, &v), 0);
  EXPECT_EQ(grafRangeLength(&none), 0);
  EXPECT_EQ(grafRangeValid(nullptr), 0);
  // Beyond the worksheet's last row: nothing read.
  GrafRange huge = cells(3, 0, 9998, 0, 20000);
  EXPECT_EQ(grafCellKind(&huge, 1, 0), 0);
  // Sub-ranges count from the top-left cell.
  GrafRange sub;
  // Offsets are row then column for each corner: rows 1 to 2 of a range starting at row 1 become
  // rows 2 to 3. The source pointer is carried over unchanged.
  ASSERT_EQ(grafDataSubRange(&r, &sub, 1, 0, 2, 0), 1);
  EXPECT_EQ(sub.rowFirst, 2);
  EXPECT_EQ(sub.rowLast, 3);
  EXPECT_EQ(sub.source, &elsewhere);
  EXPECT_EQ(grafDataSubRange(nullptr, &sub, 0, 0, 0, 0), 0);
}

TEST_F(GraphCells, StylesOfStyledRangesAndLists) {
  GrafTextStyle own{10, 20, 30, 1, 18, 4};
  // A kind 4 range takes its text style from the source, but the format word still comes from the
  // cell.
  GrafRange styled = cells(4, 2, 1, 2, 2, &own);
  GrafStyleFormat sf;
  EXPECT_EQ(grafCellStyle(&styled, 0, 0, &sf), 1);
  EXPECT_EQ(sf.style.size, 18);
  EXPECT_EQ(sf.format, 0x8012);
  GrafRange plain = cells(3, 2, 1, 2, 2);
  EXPECT_EQ(grafCellStyle(&plain, 0, 0, &sf), 0);  // no style of its own
  EXPECT_EQ(sf.style.size, 12);
  EXPECT_EQ(sf.style.font, 1);

  // Counted strings with a closing zero. Only the first is a full cell reference and gets replaced
  // by that cell's text; the other two also serve as plain text.
  static const uint8_t ref[] = {4, 'R', '2', 'C', '3', 0}, one[] = {1, 'R', 0}, word[] = {5, 'N', 'o', 'R', 'e', 'f', 0};
  GrafTextListEntry entries[] = {
      {{0, 0, 0, 1, 14, 2}, 0x4000, ref},
      {{0, 0, 0, 1, 9, 3}, 0x8000, one},
      {{0, 0, 0, 1, 8, 1}, 0, nullptr},
      {{0, 0, 0, 1, 8, 1}, 0, word},
      {{0, 0, 0, 1, 30, 5}, 0, word},  // the entry at index count: read, never a text of its own
  };
  // The count is 4 although five entries exist, because index 4 is still read. Index 5 is refused
  // even though the range below runs to row 9.
  GrafTextList list{4, entries};
  GrafRange lr = cells(5, 0, 0, 0, 9, &list);
  GrafText t;
  EXPECT_EQ(grafCellLabel(&lr, 0, 0, t), 1);
  EXPECT_EQ(str(t), "42.50");  // the cell it names
  // Fetching a label also leaves the entry's style in the shared register.
  EXPECT_EQ(grafLabelStyle.size, 14);
  EXPECT_EQ(grafCellLabel(&lr, 1, 0, t), 1);
  EXPECT_EQ(str(t), "R");
  EXPECT_EQ(grafCellLabel(&lr, 2, 0, t), 0);  // null text
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(grafCellLabel(&lr, 3, 0, t), 1);
  EXPECT_EQ(str(t), "NoRef");
  EXPECT_EQ(grafCellKind(&lr, 4, 0), 2);
  EXPECT_EQ(grafCellKind(&lr, 5, 0), 0);  // above count
  EXPECT_EQ(grafCellText(&lr, 5, 0, t), 0);
  EXPECT_EQ(grafCellTextStyle(&lr, 5, 0, &sf.style), 0);
  EXPECT_EQ(grafCellStyle(&lr, 1, 0, &sf), 1);
  EXPECT_EQ(sf.style.size, 9);
  EXPECT_EQ(sf.format, 0x8000);
  // Series accessors walk a one-column range down, a one-row range across.
  double v;
  EXPECT_EQ(grafSeriesValue(&plain, 0, &v), 1);
  EXPECT_EQ(v, 42.5);
  GrafRange row = cells(3, 2, 1, 4, 1);  // R2C3:R2C5
  EXPECT_EQ(grafSeriesValue(&row, 0, &v), 1);
  // The second cell across is R2C4, which is empty, so the read reports 0.
  EXPECT_EQ(grafSeriesValue(&row, 1, &v), 0);
  EXPECT_EQ(grafSeriesLabel(&lr, 1, t, &sf), 1);
  EXPECT_EQ(str(t), "R");
  GrafRange none{};
  EXPECT_EQ(grafSeriesLabel(&none, 0, t, &sf), 0);
  EXPECT_EQ(t[0], 0);
}
}  // namespace
