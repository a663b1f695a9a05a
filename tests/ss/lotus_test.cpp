// Lotus worksheet files and the foreign-file commands: the formula
// translation both ways over the whole function table, import fixtures
// written here from the published record layout (good, damaged and hostile),
// the writer's records byte by byte, the export command's choice of writer,
// and a round trip through the program's own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "ss/core/module.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/lotus.h"
#include "ws_support.h"

namespace lotus_test {

// ---- Building Lotus streams --------------------------------------------------------

std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The length 8 is passed explicitly because most doubles used here hold zero bytes: a string built
// from the pointer alone would end at the first of them.
std::string dbl(double v) {
  uint8_t b[8];
  memPutDouble(b, v);
  return std::string(reinterpret_cast<const char*>(b), 8);
}
// A record is a type word, a length word and the body. The length comes from the body itself, so
// the head built here agrees with it; a test that wants a damaged stream shortens the body,
// falsifies a length inside it or leaves a record out. An empty body still gives a four-byte
// record: rec(1, "") is 01 00 00 00.
std::string rec(int type, const std::string& body) { return le16(type) + le16(static_cast<int>(body.size())) + body; }
// The five bytes that open a cell record: format, column, row. Column and row count from 0, while
// the sheet counts from 1, so column 2, row 4 is the cell R5C3.
std::string cellBody(int format, int col, int row) { return std::string(1, static_cast<char>(format)) + le16(col) + le16(row); }
std::string bof(int version = 0x0406) { return rec(0, le16(version)); }
std::string eof() { return rec(1, ""); }
std::string ltNumber(int col, int row, double v, int format = 0x71) { return rec(14, cellBody(format, col, row) + dbl(v)); }
std::string ltInteger(int col, int row, int v, int format = 0x71) { return rec(13, cellBody(format, col, row) + le16(v)); }
// The text carries its alignment character (' left, " right, ^ centred) or the repeating backslash
// as its first byte. The closing zero is added as a counted string, since appending the literal
// "\0" would add nothing.
std::string ltLabel(int col, int row, const std::string& t, int format = 0x7F) {
  return rec(15, cellBody(format, col, row) + t + std::string(1, '\0'));
}
// The stored value comes before the code, and the code has its own length word inside the body.
// That gives two lengths that must agree, the record's and the code's; the damaged streams further
// down break the second by hand.
std::string ltFormula(int col, int row, const std::string& code, const std::string& value = dbl(0), int format = 0x71) {
  return rec(16, cellBody(format, col, row) + value + le16(static_cast<int>(code.size())) + code);
}
// The name fills a fixed field of 16 bytes, padded with zeros; resize would also cut a longer
// name. Four words follow, first column, first row, last column, last row, from 0, so a whole body
// is 24 bytes.
std::string nameRec(const std::string& n, int c1, int r1, int c2, int r2) {
  std::string field = n;
  field.resize(16, '\0');
  return rec(11, field + le16(c1) + le16(r1) + le16(c2) + le16(r2));
}
// Code bytes: a cell reference by its words, an integer.
std::string cellRef(int colWord, int rowWord) { return std::string(1, '\x01') + le16(colWord) + le16(rowWord); }
// Only a 16-bit value fits: le16 drops the higher bits without complaint. A larger number needs
// the code 0 with a double.
std::string intCode(int v) { return std::string(1, '\x05') + le16(v); }

// One record of a written stream.
struct LtRec {
  int type;
  std::string body;
};
// Cuts a written file into records. It stops quietly at a head or body that runs past the end, so
// leftover bytes do not show in the result; a test that cares must also compare the list of types
// or the last bytes of the file.
std::vector<LtRec> records(const std::string& file) {
  std::vector<LtRec> out;
  size_t at = 0;
  while (at + 4 <= file.size()) {
    int type = memGetUShort(file.data() + at), len = memGetUShort(file.data() + at + 2);
    // A length reaching past the file ends the walk, as substr would otherwise hand back a
    // shortened body that looks like a whole one.
    if (at + 4 + static_cast<size_t>(len) > file.size()) break;
    out.push_back({type, file.substr(at + 4, static_cast<size_t>(len))});
    at += 4 + static_cast<size_t>(len);
  }
  return out;
}
// Finds the first record of the type at a column and row counted from 0, or null. The pointer
// leads into the vector passed in, so that vector must outlive it. Records shorter than five bytes
// are passed over before their column and row words are read.
const LtRec* findCell(const std::vector<LtRec>& rs, int type, int col, int row) {
  for (const LtRec& r : rs)
    if (r.type == type && r.body.size() >= 5 && memGetUShort(r.body.data() + 1) == col &&
        memGetUShort(r.body.data() + 3) == row)
      return &r;
  return nullptr;
}

std::vector<std::string> warnings;
// ssLotusWarn is a plain function pointer and can carry no fixture with it, which is why the texts
// collect in a namespace variable that SetUp must empty.
void recordWarning(const char* text) { warnings.push_back(text); }

// Writers recorded by the export command tests.
struct WriterCall {
  int writer, whole, temp;
  std::string path;
  int16_t code;
};
std::vector<WriterCall> writerCalls;
// A slot of ssForeignWriters holds a plain function that is not told its slot number. The template
// makes a separate function for each number, so the recorded call tells which slot the command
// chose.
template <int K>
int recordingWriter(FileRec* f, int whole, int temp) {
  // The path and ssCommandCode are copied during the call, because the test looks at them only
  // after the command has returned. The 1 returned reports success although nothing is written.
  writerCalls.push_back({K, whole, temp, f->path, ssCommandCode});
  return 1;
}

// Runs each test with recorded warnings, empty lists and WK1 limits. Streams built above go in
// through read, which needs no file, or through the import and export commands on files in the
// test's directory; toText and toCode reach the formula translation alone.
class LotusTest : public WsFileTest {
 protected:
  void SetUp() override {
    WsFileTest::SetUp();
    warnings.clear();
    writerCalls.clear();
    ssLotusWarn = recordWarning;
    // Tests and the export command change this flag, and the limits on rows and on the joining
    // operator depend on it, so it must start from a known value.
    ssLotusWk1 = 1;
    lotusTablesLoad();
  }
  // Undoes what single tests change in globals: the writer table, the warning hook and the decimal
  // separator. Without this a test that fails half way would pass its comma or its recording
  // writers on to the next one.
  void TearDown() override {
    ssForeignTablesReset();
    ssLotusWarn = savedWarn;
    mathDecimalSep = '.';
    WsFileTest::TearDown();
  }
  // The initializer runs when the fixture is constructed, before SetUp installs the recorder, so
  // this holds the hook that was there before.
  void (*savedWarn)(const char*) = ssLotusWarn;

  // Reads a stream into the current worksheet.
  int read(const std::string& s) {
    // The size goes along because a stream is full of zero bytes.
    return ssLotusReadBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // Command 58: whole-sheet byte, range text (when not whole), kind, name.
  int exportRun(int whole, const std::string& range, int kind, const std::string& name) {
    // The range text is present only when the first byte is 0; the bytes after it shift
    // accordingly. With whole set to 1 the range argument is ignored.
    std::vector<uint8_t> p{static_cast<uint8_t>(whole)};
    if (!whole) {
      std::vector<uint8_t> r = text(range);
      p.insert(p.end(), r.begin(), r.end());
    }
    p.push_back(static_cast<uint8_t>(kind));
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(58, p);
  }
  // The name is given without extension: after an export to t.wk1, importRun(1, "t") reads that
  // file.
  int importRun(int wk1, const std::string& name) {
    std::vector<uint8_t> p{static_cast<uint8_t>(wk1)};
    std::vector<uint8_t> n = text(name);
    p.insert(p.end(), n.begin(), n.end());
    return run(64, p);
  }
  // The row and column are those of the cell holding the formula and matter for relative
  // references. A refusal gives a text of its own, so it cannot pass for an empty formula.
  static std::string toText(const std::string& code, int row = 1, int col = 1) {
    std::string out;
    int ok = ssLotusFormulaText(reinterpret_cast<const uint8_t*>(code.data()), code.size(), row, col, out);
    return ok ? out : "<refused>";
  }
  // The Lotus code of formula text in the cell row, col; "" and *err on failure.
  static std::string toCode(const std::string& t, int* err = nullptr, int row = 1, int col = 1) {
    // The error goes to a local first, so callers that do not care may pass null. An empty result
    // is a clear sign of failure, as the codes expected here end at least in the byte 3.
    std::string code;
    int e = 0;
    if (!ssLotusFormulaCode(t.c_str(), row, col, code, &e)) {
      if (err) *err = e;
      return "";
    }
    if (err) *err = 0;
    return code;
  }
};

// ---- Formula translation ------------------------------------------------------------

// Lotus code, program entry, argument count (-1: a count byte follows).
struct FnRow {
  int lotus, entry, args;
};
// The table runs over the codes 31 to 121 without 114, which the test below checks on its own. The
// codes 109 and 110 share the entry 148, so the way back can give only one of them.
const FnRow kFnTable[] = {
    {31, 160, 0},  {32, 138, 0},  {33, 90, 1},   {34, 96, 1},   {35, 63, 1},   {36, 61, 1},   {37, 60, 1},
    {38, 78, 0},   {39, 70, 1},   {40, 68, 1},   {41, 72, 1},   {42, 67, 2},   {43, 66, 1},   {44, 65, 1},
    {45, 64, 1},   {46, 62, 1},   {47, 59, 2},   {48, 89, -1},  {49, 161, 1},  {50, 162, 1},  {51, 55, 0},
    {52, 56, 0},   {53, 181, 0},  {54, 122, 3},  {55, 111, 0},  {56, 102, 3},  {57, 103, 3},  {58, 93, 3},
    {59, 31, 3},   {60, 125, 1},  {61, 126, 1},  {62, 127, 1},  {63, 107, 2},  {64, 137, 3},  {65, 215, 1},
    {66, 216, 1},  {67, 217, 1},  {68, 163, 1},  {69, 164, 1},  {70, 146, 1},  {71, 234, 1},  {72, 92, 2},
    {73, 153, 3},  {74, 143, 1},  {75, 142, 1},  {76, 218, 3},  {77, 219, 1},  {78, 220, 1},  {79, 221, 1},
    {80, 79, -1},  {81, 83, -1},  {82, 88, -1},  {83, 80, -1},  {84, 81, -1},  {85, 173, 3},  {86, 101, 2},
    {87, 86, -1},  {88, 85, -1},  {89, 100, 2},  {90, 172, 3},  {91, 344, 3},  {92, 348, 3},  {93, 353, 3},
    {94, 345, 3},  {95, 346, 3},  {96, 351, 3},  {97, 350, 3},  {98, 165, 3},  {99, 222, 1},  {100, 223, 1},
    {101, 152, 2}, {102, 150, 1}, {103, 151, 1}, {104, 144, 2}, {105, 145, 2}, {106, 224, 4}, {107, 149, 1},
    {108, 225, 2}, {109, 148, 1}, {110, 148, 1}, {111, 227, 1}, {112, 226, 1}, {113, 233, 2}, {115, 185, 1},
    {116, 228, 3}, {117, 108, 3}, {118, 229, 3}, {119, 206, 3}, {120, 230, 4}, {121, 231, 4},
};

// Each function is built as postfix code with the arguments 1, 2, 3 and so on, turned into text,
// and that text into code again. Code 33 with one argument is 05 01 00 21 03 and must read as "@",
// the name of entry 90 and "(1)".
TEST_F(LotusTest, EveryFunctionTranslatesBothWays) {
  for (const FnRow& f : kFnTable) {
    SCOPED_TRACE(f.lotus);
    // A function with a free number of arguments is tried with two, and the count byte after its
    // code says so: code 80 gives 05 01 00 05 02 00 50 02 03.
    int n = f.args < 0 ? 2 : f.args;
    std::string code;
    for (int k = 0; k < n; ++k) code += intCode(k + 1);
    code += static_cast<char>(f.lotus);
    if (f.args < 0) code += static_cast<char>(n);
    code += '\x03';
    std::string name = strTabName(&calcFuncNames, f.entry);
    // The codes 51 and 52 are the constants false and true, which the program writes without "@"
    // and without parentheses.
    std::string want = f.lotus == 51 || f.lotus == 52 ? name : "@" + name;
    if (n) {
      want += "(";
      for (int k = 0; k < n; ++k) want += (k ? "," : "") + std::to_string(k + 1);
      want += ")";
    }
    std::string t = toText(code);
    EXPECT_EQ(t, want);
    // Back: the same code, except where the export goes elsewhere.
    int err = 0;
    std::string back = toCode(t, &err);
    if (f.lotus == 51 || f.lotus == 52) {
      EXPECT_EQ(back, intCode(f.lotus - 51) + "\x03");  // false and true are the numbers 0 and 1
    } else if (f.lotus == 34 || f.lotus == 57 || f.lotus == 58) {
      // On export the codes 34, 57 and 58 belong to other functions, @int, @pvpay and @fvpay in
      // the next test. The entries they are read as therefore have no code of their own and must
      // be refused rather than change their meaning.
      EXPECT_EQ(err, LT_ERR_NOT_EXPRESSIBLE) << "no way back for entry " << f.entry;
    } else if (f.lotus == 110) {
      // The last two bytes, function code and end, are replaced: 110 reads as the same entry as
      // 109, and the export writes 109 (0x6D).
      EXPECT_EQ(back, code.substr(0, code.size() - 2) + "\x6D\x03");
    } else {
      EXPECT_EQ(back, code) << t;
    }
  }
  EXPECT_EQ(toText("\x72\x03"), "<refused>");  // 114 has no translation
}

// These names reach a code that import reads as another entry, or share one with a second name:
// @dateserial and @daynumber both go to 0x36. A trip through a file may thus bring back a
// different function name.
TEST_F(LotusTest, ExportOnlyFunctionsGoToTheirLotusCodes) {
  struct Case {
    const char* text;
    std::string code;
  } cases[] = {
      {"@int(1)", intCode(1) + "\x22\x03"},
      {"@pvpay(1,2,3)", intCode(1) + intCode(2) + intCode(3) + "\x39\x03"},
      {"@fvpay(1,2,3)", intCode(1) + intCode(2) + intCode(3) + "\x3A\x03"},
      {"@dateserial(1,2,3)", intCode(1) + intCode(2) + intCode(3) + "\x36\x03"},
      {"@daynumber(1,2,3)", intCode(1) + intCode(2) + intCode(3) + "\x36\x03"},
      {"@unavailable2", "\x20\x03"},
      {"@now", "\x37\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toCode(c.text), c.code);
  }
}

// A reference word with its top bit clear is an absolute index from 0; with it set, the low 14
// bits are a signed offset from the formula's cell. So 2 is column 3, 0xBFFE is -2, and 0xFFFF and
// 0xBFFF are both -1. The program's text puts absolute parts in brackets: in row 5 the words 2 and
// 0xFFFF read as R4C[3].
TEST_F(LotusTest, ReferencesOperatorsAndNumbers) {
  // Column word 2 (absolute), row word 0xFFFF (relative, -1) in row 5.
  EXPECT_EQ(toText(cellRef(2, 0xFFFF) + "\x03", 5, 1), "R4C[3]");
  // Range words, relative both ways.
  EXPECT_EQ(toText("\x02" + le16(0xBFFE) + le16(0x8001) + le16(0x8000) + le16(0x8003) + "\x03", 5, 4),
            "R6:8C2:4");
  // The code is postfix with a code of its own for parentheses: 1 2 add, parentheses (04), 3
  // multiply (0B), negate (08). Without the 04 the sum would lose its parentheses in the text.
  EXPECT_EQ(toText(intCode(1) + intCode(2) + "\x09\x04" + intCode(3) + "\x0B\x08\x03"), "-(1+2)*3");
  EXPECT_EQ(toText(intCode(1) + intCode(2) + "\x14\x03"), "1 and 2");
  EXPECT_EQ(toText(intCode(1) + "\x16\x03"), "not(1)");
  // A string constant runs from the code 06 to a zero byte. A quote inside it must be doubled, or
  // the text would end there when it is compiled.
  EXPECT_EQ(toText(std::string("\x06") + "a\"b" + std::string(1, '\0') + "\x03"), "\"a\"\"b\"");
  mathDecimalSep = ',';
  // Under a decimal comma "1,2" would read as a number, so the arguments are set apart by spaces.
  EXPECT_EQ(toText(intCode(1) + intCode(2) + "\x3F\x03"), "@round(1 , 2)");
  mathDecimalSep = '.';

  // The row and column here are the formula's own cell. In row 4, column 2, R3C1 is one up and one
  // left, so both words are 0x8000 plus -1 in 14 bits, 0xBFFF. R2049C1 fails for WKS, which ends
  // at row 2048, but for WK1 becomes the offset 2049 - 4 = 2045. 100000 does not fit a signed word
  // and goes out as a double.
  struct Case {
    const char* text;
    int wk1, row, col;
    std::string code;
    int err;
  } cases[] = {
      {"1<>2", 1, 1, 1, intCode(1) + intCode(2) + "\x0F\x03", 0},
      {"1!!2", 1, 1, 1, "", LT_ERR_NOT_EXPRESSIBLE},
      {"\"a\"|\"b\"", 1, 1, 1,
       std::string("\x06") + "a" + std::string(1, '\0') + "\x06" + "b" + std::string(1, '\0') + "\x18\x03", 0},
      {"\"a\"|\"b\"", 0, 1, 1, "", LT_ERR_NOT_EXPRESSIBLE},
      {"100000", 1, 1, 1, std::string(1, '\0') + dbl(100000) + "\x03", 0},
      {"42", 1, 1, 1, intCode(42) + "\x03", 0},
      {"1.5", 1, 1, 1, std::string(1, '\0') + dbl(1.5) + "\x03", 0},
      {"R1C1+R[2]C[3]", 1, 1, 1, cellRef(0x8000, 0x8000) + cellRef(2, 1) + "\x09\x03", 0},
      {"R3C1", 1, 4, 2, cellRef(0xBFFF, 0xBFFF) + "\x03", 0},
      {"R6C4", 1, 4, 2, cellRef(0x8002, 0x8002) + "\x03", 0},
      {"R9000C1", 1, 1, 1, "", LT_ERR_OUTSIDE},
      {"R2049C1", 0, 4, 1, "", LT_ERR_OUTSIDE},
      {"R2049C1", 1, 4, 1, cellRef(0x8000, 0x8000 | 2045) + "\x03", 0},
      {"R1C257", 1, 1, 1, "", LT_ERR_OUTSIDE},
      {"@sum(R1:2C1)", 1, 1, 1, "\x02" + le16(0x8000) + le16(0x8000) + le16(0x8000) + le16(0x8001) + "\x50\x01\x03", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ssLotusWk1 = static_cast<int16_t>(c.wk1);
    int err = -1;
    EXPECT_EQ(toCode(c.text, &err, c.row, c.col), c.code);
    EXPECT_EQ(err, c.err);
  }
}

// ---- Import fixtures ----------------------------------------------------------------------

TEST_F(LotusTest, BofVersionsAndLengths) {
  // Three versions are accepted, and the opening record must be exactly two bytes long. Other
  // bodies may reach 1580 bytes: the same record with one byte more fails the file.
  struct Case {
    std::string stream;
    int ok;
  } cases[] = {
      {bof(0x0404) + eof(), 1}, {bof(0x0405) + eof(), 1}, {bof(0x0406) + eof(), 1},
      {bof(0x0407) + eof(), 0}, {rec(0, le16(0x0404) + "x") + eof(), 0},
      {bof() + rec(2, std::string(1581, 'x')) + eof(), 0},
      {bof() + rec(2, std::string(1580, 'x')) + eof(), 1},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so a message left from the case before would spoil the exact
    // comparison below.
    errors.clear();
    EXPECT_EQ(read(c.stream), c.ok);
    EXPECT_EQ(errors, c.ok ? std::vector<int>{} : std::vector<int>{LT_MSG_DAMAGED});
  }
}

TEST_F(LotusTest, CellsLabelsAndFormulaValues) {
  // The two patterns are the infinities of an IEEE double, low byte first. As a formula's stored
  // value the positive one must come in as result kind 3 holding 7 and the negative one as result
  // kind 0, not as numbers.
  std::string err7 = std::string(6, '\0') + le16(0x7FF0);
  std::string na = std::string(6, '\0') + le16(0xFFF0);
  std::string s = bof() + ltNumber(0, 0, 2.5) + ltInteger(1, 0, -7) + ltLabel(2, 0, "'abc") + ltLabel(3, 0, "\\-") +
                  ltLabel(4, 0, "\"right") + ltLabel(5, 0, "^mid") + rec(12, cellBody(0x02, 6, 0)) +
                  ltFormula(0, 1, cellRef(0x8000, 0xFFFF) + "\x03", err7) + ltFormula(1, 1, intCode(1) + "\x03", na) +
                  ltFormula(2, 1, intCode(1) + "\x03", dbl(9)) + ltLabel(0, 2, "'" + std::string(300, 'x')) + eof();
  ASSERT_EQ(read(s), 1);
  SheetRec* sh = ssCurSheet;
  EXPECT_EQ(wsNumberAt(sh, 1, 1), 2.5);
  EXPECT_EQ(wsNumberAt(sh, 1, 2), -7);
  CellRec* c = ssTestCell(sh, 1, 3);
  ASSERT_TRUE(c);
  EXPECT_STREQ(ssLabel(c)->text, "abc");
  EXPECT_EQ(c->kind & SK_ALIGN, SK_LEFT);
  c = ssTestCell(sh, 1, 4);
  // A repeating label keeps its backslash as part of the text, while the three alignment
  // characters are taken off and become bits of the cell's kind.
  EXPECT_STREQ(ssLabel(c)->text, "\\-");
  EXPECT_EQ(c->kind & SK_ALIGN, SK_LEFT);
  EXPECT_EQ(ssTestCell(sh, 1, 5)->kind & SK_ALIGN, SK_RIGHT);
  EXPECT_EQ(ssTestCell(sh, 1, 6)->kind & SK_ALIGN, SK_CENTRE);
  c = ssTestCell(sh, 1, 7);
  ASSERT_TRUE(c);
  // A blank record carries only a format, so it becomes a number cell marked SA_FORMAT_ONLY.
  // Format byte 0x02 is split into the format, 1, in the bits from 6 up, and the places, 2, in the
  // bits from 2 up.
  EXPECT_TRUE(ssNumber(c)->attr & SA_FORMAT_ONLY);
  EXPECT_EQ((ssNumber(c)->attr >> 6) & 15, 1);  // fixed, 2 places
  EXPECT_EQ((ssNumber(c)->attr >> 2) & 15, 2);
  c = ssTestCell(sh, 2, 1);
  ASSERT_TRUE(c && (c->kind & SK_CONTENT) == SK_FORMULA);
  EXPECT_EQ(ssFormula(c)->attr & SA_RESULT, 3);
  EXPECT_EQ(ssFormula(c)->result.num, 7.0);
  // The formula stands in R2C1 with a column offset of 0 and a row offset of -1, hence R1C1.
  // Comparing the unparsed tokens shows that the text was compiled, not just stored.
  EXPECT_EQ(ssTestUnparse(std::vector<uint8_t>(ssFormula(c)->tokens, ssFormula(c)->tokens + ssFormula(c)->tokenLength)),
            "R1C1");
  EXPECT_EQ(ssFormula(ssTestCell(sh, 2, 2))->attr & SA_RESULT, 0);
  EXPECT_EQ(wsNumberAt(sh, 2, 3), 9);
  // A label of 300 characters is cut to 239, not refused.
  EXPECT_EQ(std::strlen(ssLabel(ssTestCell(sh, 3, 1))->text), 239u);
  // Three formula records went in; the two with an infinity as value count like the third.
  EXPECT_EQ(sh->formulaCount, 3);
  EXPECT_EQ(sh->recalcNeeded, 1);
}

TEST_F(LotusTest, FormulaTheCompilerRefusesKeepsItsValueAsAnError) {
  // @choose with one argument translates, but the program's choose wants two.
  std::string s = bof() + ltFormula(0, 0, intCode(1) + "\x30\x01\x03", dbl(5)) + eof();
  ASSERT_EQ(read(s), 1);
  CellRec* c = ssTestCell(ssCurSheet, 1, 1);
  ASSERT_TRUE(c && (c->kind & SK_CONTENT) == SK_FORMULA);
  // The cell stays a formula and its tokens begin with 138, while the file's value 5 is kept as
  // the result, so the number is not lost with the formula.
  EXPECT_EQ(ssFormula(c)->tokens[0], 138);
  EXPECT_EQ(ssFormula(c)->result.num, 5);
  // An absolute column past the file's 256 is damage, not another column.
  errors.clear();
  // Cut to eight bits, the column word 1200 would be 176 and quietly name a different cell; the
  // import must fail instead.
  EXPECT_EQ(read(bof() + ltFormula(0, 0, "\x01" + le16(1200) + le16(0) + "\x03") + eof()), 0);
  EXPECT_EQ(errors, std::vector<int>{LT_MSG_DAMAGED});
}

TEST_F(LotusTest, NamesWindowWidthsAndSettings) {
  std::string win(30, '\0');
  // Sets word i of the window record, which lies at byte 2 * i. Words 0 and 1 are the cursor's
  // column and row, 2 the default format, 3 the default width, 6 and 7 the first column and row
  // shown. They count from 0, so 2 and 3 put the cursor in column 3, row 4.
  auto put = [&](int i, int v) { std::memcpy(&win[static_cast<size_t>(2 * i)], le16(v).data(), 2); };
  put(0, 2);
  put(1, 3);
  put(2, 0x72);
  put(3, 12);
  put(6, 1);
  put(7, 4);
  std::string s = bof() + rec(2, "\xFF") + rec(3, "\xFF") + rec(7, win) + rec(8, le16(1) + "\x05") +
                  nameRec("a.b", 0, 0, 1, 1) + rec(41, "\"") + rec(47, "\x05") + rec(36, "\x01") + ltNumber(0, 0, 1) +
                  eof();
  // One byte of 0xFF in record 2 turns automatic recalculation on, and in record 3 it stands for
  // calcOrder 2. Record 8 sets the width of column index 1 to 5, so only column 2 leaves the
  // default of 12.
  ASSERT_EQ(read(s), 1);
  SheetRec* sh = ssCurSheet;
  EXPECT_EQ(sh->autoRecalc, 1);
  EXPECT_EQ(sh->calcOrder, 2);
  EXPECT_EQ(sh->view.curRow, 4);
  EXPECT_EQ(sh->view.curCol, 3);
  EXPECT_EQ(sh->view.topRow, 5);
  EXPECT_EQ(sh->view.leftCol, 2);
  EXPECT_EQ(sh->defaultWidth, 12);
  EXPECT_EQ(ssColChars(sh, 1), 12);
  EXPECT_EQ(ssColChars(sh, 2), 5);
  EXPECT_EQ(ssColChars(sh, 3), 12);
  EXPECT_EQ(sh->maxIterations, 5);
  EXPECT_EQ(sh->protectOn, 1);
  EXPECT_EQ(sh->labelKind & SK_ALIGN, SK_RIGHT);
  EXPECT_EQ((sh->valueAttr >> 6) & 15, 10);
  // The program's names do not take the dot, so "a.b" is stored as "a_b" without asking. The next
  // check depends on this call: the lookup leaves the name's range in the ssRef globals, and row
  // word 1 must have become row 2.
  EXPECT_GT(ssNameFind("a_b", sh), 0);
  EXPECT_EQ(ssRefRow2 & SS_REF_NUM, 2);
  // CALCORDER 1 stays 1.
  ASSERT_EQ(read(bof() + rec(3, "\x01") + eof()), 1);
  EXPECT_EQ(ssCurSheet->calcOrder, 1);
}

// A name that starts with a digit or reads as a reference cannot be kept, so the user is asked for
// another. The answer replaces it; leaving the question fails the whole import, and without an
// error message, because the user chose to stop.
TEST_F(LotusTest, UnusableNameAsksAndEscapeFailsTheImport) {
  answers = {"good"};
  ASSERT_EQ(read(bof() + nameRec("1st", 0, 0, 0, 0) + eof()), 1);
  EXPECT_EQ(prompts, std::vector<int>{LT_MSG_NAME_ASK});
  EXPECT_GT(ssNameFind("good", ssCurSheet), 0);
  prompts.clear();
  editAnswer = "";
  errors.clear();
  EXPECT_EQ(read(bof() + nameRec("R1C1", 0, 0, 0, 0) + eof()), 0);
  EXPECT_EQ(prompts, std::vector<int>{LT_MSG_NAME_ASK});
  EXPECT_TRUE(errors.empty());
}

// Each stream must be refused with exactly one message. Literals with \x00 in them end at that
// zero when they become strings: "\x71\x00" is a body of one byte, and "\x0E\x00" adds a single
// byte after the opening record. Row 8192 and column 256 count from 0 and so lie one past the last
// allowed.
TEST_F(LotusTest, DamagedAndHostileStreams) {
  struct Case {
    const char* what;
    std::string stream;
    int message;
  } cases[] = {
      {"short number", bof() + rec(14, cellBody(0x71, 0, 0) + "abc") + eof(), LT_MSG_DAMAGED},
      {"short blank", bof() + rec(12, "\x71\x00") + eof(), LT_MSG_DAMAGED},
      {"formula code past its body", bof() + rec(16, cellBody(0x71, 0, 0) + dbl(0) + le16(40) + "\x05\x01\x00\x03") + eof(),
       LT_MSG_DAMAGED},
      {"formula without end", bof() + ltFormula(0, 0, intCode(1)) + eof(), LT_MSG_DAMAGED},
      {"reference cut short", bof() + ltFormula(0, 0, "\x01\x02") + eof(), LT_MSG_DAMAGED},
      {"string constant unterminated", bof() + ltFormula(0, 0, "\x06" "abc") + eof(), LT_MSG_DAMAGED},
      {"name of 20 bytes", bof() + rec(11, std::string(20, 'a')) + eof(), LT_MSG_DAMAGED},
      {"string result unterminated", bof() + ltFormula(0, 0, intCode(1) + "\x03") + rec(51, cellBody(0x71, 0, 0) + "abc") + eof(),
       LT_MSG_DAMAGED},
      {"row beyond 8192", bof() + ltNumber(0, 8192, 1) + eof(), LT_MSG_BEYOND},
      {"column beyond 256", bof() + ltNumber(256, 0, 1) + eof(), LT_MSG_BEYOND},
      {"no end record", bof() + ltNumber(0, 0, 1), LT_MSG_DAMAGED},
      {"head cut short", bof() + "\x0E\x00", LT_MSG_DAMAGED},
      {"first record not a BOF", ltNumber(0, 0, 1) + eof(), LT_MSG_DAMAGED},
      {"too many pieces", bof() + ltFormula(0, 0, [] {
                                  // Fifty-one integers with no operator to join them leave that
                                  // many pieces waiting at once, more than the translation takes.
                                  std::string c;
                                  for (int i = 0; i < 51; ++i) c += intCode(i);
                                  return c + "\x03";
                                }()) + eof(),
       LT_MSG_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    EXPECT_EQ(read(c.stream), 0);
    EXPECT_EQ(errors, std::vector<int>{c.message});
  }
}

// The records jump between rows 1 and 2 and back, so a cell may arrive for a row that already has
// cells behind it. It must join that row: the count of 5 shows that none was dropped or entered
// twice.
TEST_F(LotusTest, RowsOutOfOrderAreMerged) {
  std::string s = bof() + ltNumber(0, 0, 1) + ltNumber(0, 1, 2) + ltNumber(1, 0, 3) + ltLabel(2, 1, "'x") + ltNumber(3, 0, 4) + eof();
  ASSERT_EQ(read(s), 1);
  SheetRec* sh = ssCurSheet;
  EXPECT_EQ(wsNumberAt(sh, 1, 1), 1);
  EXPECT_EQ(wsNumberAt(sh, 1, 2), 3);
  EXPECT_EQ(wsNumberAt(sh, 1, 4), 4);
  EXPECT_EQ(wsNumberAt(sh, 2, 1), 2);
  EXPECT_EQ(sh->cellCount, 5);
}

// Lotus counts a 29 February 1900 that never was, as day 60, so its later dates are one higher
// than the program's. 15 March 2024 is 45366 in the file and 45365 here; 59 and 60 stay. Only a
// date format triggers the shift, as a plain 45366 is just a number.
TEST_F(LotusTest, DatesShiftByTheLeapDayLotusCounts) {
  // 0x72: a day-month-year date.
  std::string s = bof() + ltNumber(0, 0, 45366, 0x72) + ltNumber(1, 0, 59, 0x72) + ltNumber(2, 0, 60, 0x72) +
                  ltNumber(3, 0, 45366) + eof();
  ASSERT_EQ(read(s), 1);
  SheetRec* sh = ssCurSheet;
  EXPECT_EQ(wsNumberAt(sh, 1, 1), 45365);
  EXPECT_EQ(wsNumberAt(sh, 1, 2), 59);
  EXPECT_EQ(wsNumberAt(sh, 1, 3), 60);
  EXPECT_EQ(wsNumberAt(sh, 1, 4), 45366);  // no date format: unchanged
  // The way out adds the day again, so a date survives a trip through a file, and days before the
  // extra one are left alone.
  EXPECT_EQ(lotusDayOut(45365), 45366);
  EXPECT_EQ(lotusDayOut(59), 59);
}

// ---- Export ------------------------------------------------------------------------------

TEST_F(LotusTest, ExportCommandChoosesTheWriterByKind) {
  // The table is emptied and filled with recorders so that the choice alone is tested; TearDown
  // puts the table back.
  for (int k = 0; k < FF_WRITERS; ++k) ssForeignWriters[k] = nullptr;
  ssForeignWriters[0] = recordingWriter<0>;
  ssForeignWriters[1] = recordingWriter<1>;
  ssForeignWriters[2] = recordingWriter<2>;
  ssForeignWriters[3] = recordingWriter<3>;
  ssForeignWriters[4] = recordingWriter<4>;
  // The kinds 4 and 5 share writer 4 and differ only in the extension and the WK1 flag. Kinds 16,
  // 17 and 18 go to the same writers as 0, 1 and 2 under another extension. The field blank
  // expects a negative ssCommandCode during the call, which of these kinds only 2 has.
  struct Case {
    int kind, writer;
    const char* ext;
    int wk1;
    bool blank;
  } cases[] = {
      {18, 2, "asc", 0, false}, {2, 2, "dat", 0, true}, {16, 0, "wks", 0, false}, {17, 1, "wks", 0, false},
      {0, 0, "dif", 0, false},  {1, 1, "doc", 0, false}, {3, 3, "txt", 0, false},  {4, 4, "wks", 0, false},
      {5, 4, "wk1", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    writerCalls.clear();
    ASSERT_EQ(exportRun(1, "", c.kind, "out"), 1);
    ASSERT_EQ(writerCalls.size(), 1u);
    EXPECT_EQ(writerCalls[0].writer, c.writer);
    EXPECT_EQ(writerCalls[0].path, at(std::string("out.") + c.ext));
    EXPECT_EQ(writerCalls[0].whole, 1);
    EXPECT_EQ(writerCalls[0].temp, 0);
    EXPECT_EQ(writerCalls[0].code < 0, c.blank);
    EXPECT_EQ(ssLotusWk1, c.wk1);
  }
  // 21 is 16 + 5 and still refused: adding 16 is not a general variant of a kind. The command must
  // stop before a writer is called.
  for (int kind : {6, 7, 15, 21}) {
    writerCalls.clear();
    errors.clear();
    EXPECT_EQ(exportRun(1, "", kind, "out"), 0);
    EXPECT_TRUE(writerCalls.empty());
    EXPECT_EQ(errors, std::vector<int>{FF_MSG_BAD_KIND});
  }
  // The whole sheet of an empty worksheet is R1C1; of a used one, up to its last row and column.
  writerCalls.clear();
  exportRun(1, "", 4, "e");
  EXPECT_EQ(ssRangeRow2, 1);
  EXPECT_EQ(ssRangeCol2, 1);
  // The last row comes from R3C2 and the last column from R2C5, so the range ends at R3C5, a cell
  // that is itself empty.
  number(3, 2, 1);
  number(2, 5, 1);
  exportRun(1, "", 4, "e");
  EXPECT_EQ(ssRangeRow2, 3);
  EXPECT_EQ(ssRangeCol2, 5);
  errors.clear();
  // A name of blanks counts as no name, so no file called only by its extension can result.
  EXPECT_EQ(exportRun(1, "", 4, "  "), 0);
  EXPECT_EQ(errors, std::vector<int>{FF_MSG_BAD_NAME});
}

TEST_F(LotusTest, EmptySheetRecordSequence) {
  for (int wk1 : {0, 1}) {
    SCOPED_TRACE(wk1);
    std::string name = wk1 ? "e.wk1" : "e.wks";
    ASSERT_EQ(exportRun(1, "", wk1 ? 5 : 4, name), 1);
    std::vector<LtRec> rs = records(get(at(name)));
    std::vector<int> types;
    for (const LtRec& r : rs) types.push_back(r.type);
    std::vector<int> want = wk1 ? std::vector<int>{0, 6, 150, 47, 2, 3, 4, 5, 7, 100, 24, 25, 26, 48, 28, 27, 29, 35, 32, 36,
                                                   37, 38, 39, 40, 41, 42, 45, 1}
                                : std::vector<int>{0, 6, 47, 2, 3, 4, 5, 7, 24, 25, 26, 48, 28, 27, 29, 35, 32, 36, 37, 38,
                                                   39, 40, 41, 42, 45, 1};
    // The order is checked as well as the presence. WK1 has the same sequence as WKS with two
    // records more, 150 after the range and 100 after the window.
    EXPECT_EQ(types, want);
    std::string whole = get(at(name));
    // Bytes of the fixed records, as the layout gives them.
    std::string headWant = rec(0, le16(wk1 ? 0x0406 : 0x0404)) + rec(6, le16(0) + le16(0) + le16(0) + le16(0));
    EXPECT_EQ(whole.substr(0, headWant.size()), headWant);
    // Gives the first body of a type. The "?" for a missing record differs from the bodies
    // expected below, so the check fails with a readable value.
    auto body = [&](int type) {
      for (const LtRec& r : rs)
        if (r.type == type) return r.body;
      return std::string("?");
    };
    EXPECT_EQ(body(24), std::string(1, '\0') + std::string(12, '\xFF') + std::string(12, '\0'));
    EXPECT_EQ(body(25), std::string(12, '\xFF') + std::string(13, '\0'));
    EXPECT_EQ(body(26), std::string(4, '\xFF') + std::string(4, '\0'));
    EXPECT_EQ(body(29), std::string(4, '\xFF') + std::string(5, '\0'));
    EXPECT_EQ(body(32), std::string(8, '\xFF') + std::string(8, '\0'));
    EXPECT_EQ(body(37), std::string(242, '\0'));
    EXPECT_EQ(body(39), std::string(40, '\0'));
    EXPECT_EQ(body(40), le16(4) + le16(76) + le16(66) + le16(2) + le16(2));
    // The window record is one byte longer in WK1, although the words checked next lie at the same
    // place in both.
    EXPECT_EQ(body(7).size(), wk1 ? 32u : 31u);
    EXPECT_EQ(body(7).substr(24, 6), le16(4) + le16(4) + le16(72));
    std::string g = body(45);
    ASSERT_EQ(g.size(), 437u);
    EXPECT_EQ(g.substr(0, 52), std::string(52, '\xFF'));
    EXPECT_EQ(g[104], 4);
    EXPECT_EQ(g.substr(107, 6), std::string(6, '\x03'));
    EXPECT_EQ(g.substr(433, 3), "qq\x01");
    if (wk1) {
      EXPECT_EQ(body(100), std::string(32, '\0'));
    }
    // The end record must be the very last four bytes; bytes after it would escape the walk in
    // records.
    EXPECT_EQ(whole.substr(whole.size() - 4), rec(1, ""));
  }
}

TEST_F(LotusTest, CellRecordsOfAFixtureSheet) {
  // These four numbers lie on both sides of the choice of record: 70000 is too large for a signed
  // word and 1.5 is not whole, so both go out as doubles (14), while -32768, the lowest word, and
  // 42 go out as integers (13).
  number(5, 3, 70000);
  number(5, 4, 1.5);
  number(6, 3, -32768);
  number(6, 4, 42);
  label(7, 3, std::string(300, 'y').c_str());
  label(8, 3, "left");
  // Only the alignment bits are replaced; the others in kind say what the cell contains and must
  // stay.
  ssTestCell(ssCurSheet, 8, 3)->kind = static_cast<uint16_t>((ssTestCell(ssCurSheet, 8, 3)->kind & ~SK_ALIGN) | SK_LEFT);
  label(8, 4, "right");
  ssTestCell(ssCurSheet, 8, 4)->kind = static_cast<uint16_t>((ssTestCell(ssCurSheet, 8, 4)->kind & ~SK_ALIGN) | SK_RIGHT);
  label(8, 5, "mid");
  ssTestCell(ssCurSheet, 8, 5)->kind = static_cast<uint16_t>((ssTestCell(ssCurSheet, 8, 5)->kind & ~SK_ALIGN) | SK_CENTRE);
  label(8, 6, "\\=");
  number(9, 3, 0);
  // The number cell is turned into one that has only a format, fixed with 2 places, and must go
  // out as a blank record (12) instead of a 0.
  ssNumber(ssTestCell(ssCurSheet, 9, 3))->attr = static_cast<uint16_t>(SA_FORMAT_ONLY | (1 << 6) | (2 << 2));
  SheetRec* other = ssTestSheet("other");
  (void)other;
  formula(10, 3, "other.R1C1+1");
  formula(10, 4, "R5C3*2");
  ssTestName("inside", "R5:6C3:4");
  // Row 9000 is beyond a WK1 file, so this name must be left out; the count of names below expects
  // only the other.
  ssTestName("outside", "R9000C1");
  ASSERT_EQ(exportRun(0, "R5:10C3:6", 5, "f.wk1"), 1);
  std::vector<LtRec> rs = records(get(at("f.wk1")));
  const LtRec* r = nullptr;
  for (const LtRec& x : rs)
    if (x.type == 6) r = &x;
  ASSERT_TRUE(r);
  // The range record starts at R1C1 although the export starts at R5C3. Cells keep their own
  // addresses in the file, so references to them stay right; only the far corner, column 5 and row
  // 9 from 0, follows the range asked for.
  EXPECT_EQ(r->body, le16(0) + le16(0) + le16(5) + le16(9));
  ASSERT_TRUE(findCell(rs, 14, 2, 4));
  EXPECT_EQ(findCell(rs, 14, 2, 4)->body.substr(5), dbl(70000));
  ASSERT_TRUE(findCell(rs, 14, 3, 4));
  ASSERT_TRUE(findCell(rs, 13, 2, 5));
  EXPECT_EQ(findCell(rs, 13, 2, 5)->body.substr(5), le16(-32768));
  EXPECT_EQ(findCell(rs, 13, 3, 5)->body.substr(5), le16(42));
  const LtRec* lab = findCell(rs, 15, 2, 6);
  ASSERT_TRUE(lab);
  // The 240 bytes are the alignment character, 238 of the 300 letters and the closing zero.
  EXPECT_EQ(lab->body.size(), 5u + 240u);
  EXPECT_EQ(findCell(rs, 15, 2, 7)->body.substr(5), std::string("'left") + '\0');
  EXPECT_EQ(findCell(rs, 15, 3, 7)->body.substr(5), std::string("\"right") + '\0');
  EXPECT_EQ(findCell(rs, 15, 4, 7)->body.substr(5), std::string("^mid") + '\0');
  EXPECT_EQ(findCell(rs, 15, 5, 7)->body.substr(5), std::string("\\=") + '\0');
  ASSERT_TRUE(findCell(rs, 12, 2, 8));
  EXPECT_EQ(findCell(rs, 12, 2, 8)->body.size(), 5u);
  EXPECT_EQ(static_cast<uint8_t>(findCell(rs, 12, 2, 8)->body[0]), 0x02);
  // Another sheet's reference: a label with the formula text and warning 1110.
  const LtRec* asLabel = findCell(rs, 15, 2, 9);
  ASSERT_TRUE(asLabel);
  EXPECT_EQ(asLabel->body.substr(5, 2), "'o");
  ASSERT_TRUE(findCell(rs, 16, 3, 9));
  int names = 0;
  for (const LtRec& x : rs)
    if (x.type == 71) {
      ++names;
      EXPECT_EQ(x.body.substr(0, 6), std::string("inside"));
      // Column and row words in pairs, from 0: R5C3 is 2, 4 and R6C4 is 3, 5. One more byte of 1
      // follows the words.
      EXPECT_EQ(x.body.substr(16), le16(2) + le16(4) + le16(3) + le16(5) + "\x01");
    }
  EXPECT_EQ(names, 1);
  ASSERT_EQ(warnings.size(), 2u);
}

// Formulas the file cannot hold go out as labels with no stop between
// cells; one notice at the end counts them and names the first.
TEST_F(LotusTest, UntranslatableFormulasBecomeLabelsWithOneNotice) {
  ssTestSheet("other");
  number(1, 1, 3);
  formula(2, 1, "other.R1C1+1");
  formula(2, 2, "R1C1*2");
  formula(3, 2, "other.R1C1*2");
  formula(4, 1, "other.R2C1");
  ASSERT_EQ(exportRun(0, "R1:4C1:2", 5, "u.wk1"), 1);
  std::vector<LtRec> rs = records(get(at("u.wk1")));
  // Column and row from 0, so these are R2C1, R3C2 and R4C1, the three formulas that read the
  // other sheet. The one at R2C2 between them must still go out as a formula.
  for (auto [col, row] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 3}}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(findCell(rs, 15, col, row));
    EXPECT_EQ(findCell(rs, 15, col, row)->body.substr(5, 2), "'o");
  }
  EXPECT_TRUE(findCell(rs, 16, 1, 1));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(": 3 "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("R2C1"), std::string::npos) << warnings[0];
  // The notice must fit a line of 79 characters, even with the count and the first cell's name in
  // it.
  EXPECT_LE(warnings[0].size(), 79u);
}

// avg goes out as @AVG (code 81 and its count) where the cells it reads hold
// no label, for Lotus counts labels as zeros; else as a label.
TEST_F(LotusTest, AvgBecomesAtAvgOverNumbersOnly) {
  // Column 1 holds two numbers and a formula, column 2 a number and a label, so a range can be
  // chosen with or without a label in it.
  number(1, 1, 2);
  number(2, 1, 4);
  formula(3, 1, "R1C1*3");
  number(1, 2, 1);
  label(2, 2, "x");
  struct Case {
    const char* text;
    bool translated;
  } cases[] = {
      {"avg(R1:3C1)", true},
      {"avg(R1:5C1,7)", true},  // rows 4 and 5 are empty
      {"avg(R1:2C2)", false},
      {"avg(R1C1,R2C2)", false},
      {"avg(R1C1)+avg(R1:2C2)", false},
      {"avg(R1C2:3)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int err = 0;
    // The formula is placed at R9C9, outside the ranges it averages. One average over a label is
    // enough to refuse the whole formula, as the case with two averages shows.
    std::string code = toCode(c.text, &err, 9, 9);
    if (c.translated) {
      ASSERT_FALSE(code.empty()) << err;
      // The average is the last function in each translated case, so its code is the third byte
      // from the end, before the count and the end byte.
      EXPECT_EQ(code.substr(code.size() - 3, 2)[0], '\x51');
    } else {
      EXPECT_EQ(code, "");
      EXPECT_EQ(err, LT_ERR_NOT_EXPRESSIBLE);
    }
  }
  // The range before it takes nine bytes, the code 02 and four words; the rest is the function
  // code, the count 1 and the end.
  EXPECT_EQ(toCode("avg(R1:3C1)", nullptr, 9, 9).substr(9), std::string("\x51\x01\x03", 3));
}

// A WKS file ends at row 2048 and a WK1 file at 8192, so the same 2049 rows are refused by one and
// taken by the other; 256 columns is the limit checked for WK1.
TEST_F(LotusTest, LimitsAndRefusals) {
  number(2049, 1, 1);
  errors.clear();
  EXPECT_EQ(exportRun(0, "R1:2049C1", 4, "big.wks"), 0);
  EXPECT_EQ(errors, std::vector<int>{LT_MSG_TOO_LARGE});
  // The size is checked before the file is made, so a refusal leaves no empty or partial file.
  EXPECT_FALSE(exists(at("big.wks")));
  EXPECT_EQ(exportRun(0, "R1:2049C1", 5, "big.wk1"), 1);
  errors.clear();
  EXPECT_EQ(exportRun(0, "R1C1:257", 5, "wide.wk1"), 0);
  EXPECT_EQ(errors, std::vector<int>{LT_MSG_TOO_LARGE});
  ssCurSheet->formulasSealed = 1;
  errors.clear();
  EXPECT_EQ(exportRun(0, "R1C1", 5, "s.wk1"), 0);
  EXPECT_EQ(errors, std::vector<int>{LT_MSG_SEALED});
  ssCurSheet->formulasSealed = 0;
}

TEST_F(LotusTest, RoundTripThroughTheCommands) {
  number(1, 1, 3);
  number(1, 2, 4);
  formula(1, 3, "R1C1+R1C2");
  // No recalculation runs here, so the results are set by hand: result kind 1 is a number, and 7
  // is what 3 + 4 gives.
  ssFormula(ssTestCell(ssCurSheet, 1, 3))->attr |= 1;
  ssFormula(ssTestCell(ssCurSheet, 1, 3))->result.num = 7;
  formula(2, 1, "\"ab\"|\"cd\"");
  SsFormulaCell* f = ssFormula(ssTestCell(ssCurSheet, 2, 1));
  f->attr = static_cast<uint16_t>((f->attr & ~SA_RESULT) | 2);
  // The result is held as a pointer, so it gets its own copy from memStrDup rather than the
  // address of a literal.
  f->result.str = memStrDup("abcd");
  ssCurSheet->calcOrder = 1;
  ASSERT_EQ(exportRun(1, "", 5, "t.wk1"), 1);
  std::vector<LtRec> rs = records(get(at("t.wk1")));
  // A formula record has room only for a number. A text result follows in a record of its own,
  // type 51, and must come directly after its formula, or the reader could not tell whose text it
  // is.
  for (size_t i = 0; i < rs.size(); ++i)
    if (rs[i].type == 16 && memGetUShort(rs[i].body.data() + 3) == 1) {
      ASSERT_LT(i + 1, rs.size());
      EXPECT_EQ(rs[i + 1].type, 51);
    }
  ASSERT_EQ(importRun(1, "t"), 1);
  SheetRec* t = ssCurSheet;
  // The import takes the sheet's name from the file, makes it the current worksheet and shows it
  // in the first window.
  EXPECT_STREQ(t->name, "t");
  EXPECT_EQ(ssFirstWindow.sheet, t);
  EXPECT_EQ(wsNumberAt(t, 1, 1), 3);
  EXPECT_EQ(wsNumberAt(t, 1, 2), 4);
  EXPECT_EQ(wsNumberAt(t, 1, 3), 7);
  CellRec* s = ssTestCell(t, 2, 1);
  ASSERT_TRUE(s && (s->kind & SK_CONTENT) == SK_FORMULA);
  EXPECT_EQ(ssFormula(s)->attr & SA_RESULT, 2);
  EXPECT_STREQ(ssFormula(s)->result.str, "abcd");
  EXPECT_EQ(t->calcOrder, 1);
  // Order by rows goes out as 0xFF and comes back as rows.
  ssCurSheet->calcOrder = 2;
  ASSERT_EQ(exportRun(1, "", 5, "u.wk1"), 1);
  ASSERT_EQ(importRun(1, "u"), 1);
  EXPECT_EQ(ssCurSheet->calcOrder, 2);
}

// Texts go out in the DOS page both LibreOffice (437) and gnumeric (850)
// read alike: accented letters as those pages hold them, a character
// neither holds at one byte as "?", counted. A file in that page reads back
// with its letters; a file that an older version wrote in Latin-1 reads in
// Latin-1, told apart by which reading gives letters.
TEST_F(LotusTest, LettersGoOutInThePageBothPeersReadAndComeBack) {
  // The literals are split after \xDF and \x80 because a hex escape would swallow the letters or
  // digits that follow. \x80 is the euro sign in Windows-1252, the one character here without a
  // byte in the DOS page, so one loss is counted.
  label(1, 1, "Caf\xE9 Z\xFCrich Stra\xDF" "e na\xEFve \xC5ngstr\xF6m \x80" "100");
  ASSERT_EQ(exportRun(1, "", 5, "l.wk1"), 1);
  EXPECT_EQ(lotusCharsLost(), 1);
  std::string label;
  for (const LtRec& r : records(get(at("l.wk1"))))
    if (r.type == 15) label.assign(reinterpret_cast<const char*>(r.body.data()) + 5);
  EXPECT_EQ(label, "'Caf\x82 Z\x81rich Stra\xE1" "e na\x8Bve \x8Fngstr\x94m ?100");
  ASSERT_EQ(importRun(1, "l"), 1);
  // The letters come back as they were, but the "?" stays: the loss happened on the way out and
  // the file holds no trace of the character.
  EXPECT_EQ(std::string(ssLabel(ssTestCell(ssCurSheet, 1, 1))->text),
            "Caf\xE9 Z\xFCrich Stra\xDF" "e na\xEFve \xC5ngstr\xF6m ?100");
  struct Case {
    const char* name;
    std::vector<std::string> labels;  // as the file holds them, prefix included
    std::vector<std::string> read;    // in the program's Windows-1252
    long lost;
  } cases[] = {
      {"the DOS page", {"'Caf\x82", "'\x99l", "'A\xA4o"}, {"Caf\xE9", "\xD6l", "A\xF1o"}, 0},
      {"older versions' Latin-1", {"'Caf\xE9", "'K\xF6ln", "'Stra\xDF" "e"}, {"Caf\xE9", "K\xF6ln", "Stra\xDF" "e"}, 0},
      {"a byte both read as a letter", {"'Stra\xE1" "e"}, {"Stra\xDF" "e"}, 0},
      {"a line piece of the DOS page", {"'Caf\x82 na\x8Bve \xC4"}, {"Caf\xE9 na\xEFve ?"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = bof();
    // The labels of a case go into one file, one to a row in the first column. The byte \xE1 is a
    // letter in both readings, and the expected sharp s shows that the DOS page wins such a tie;
    // \xC4 draws a line there, has no counterpart and is counted as lost.
    for (size_t i = 0; i < c.labels.size(); ++i) file += ltLabel(0, static_cast<int>(i), c.labels[i]);
    ASSERT_EQ(read(file + eof()), 1);
    for (size_t i = 0; i < c.read.size(); ++i)
      EXPECT_EQ(std::string(ssLabel(ssTestCell(ssCurSheet, static_cast<int>(i) + 1, 1))->text), c.read[i]);
    EXPECT_EQ(lotusCharsLost(), c.lost);
  }
}

// A worksheet file of the import's name is loaded first: its cells stay
// beside the imported ones, so saving the worksheet later loses nothing.
TEST_F(LotusTest, ImportIntoANameWithAWorksheetFileLoadsItFirst) {
  // The worksheet is saved as "t" and then closed, so its cell exists only on disk when the import
  // of the same name begins. R5C5 lies apart from the imported R1C1, which lets both be checked
  // afterwards.
  number(5, 5, 9);
  ASSERT_EQ(save("t"), 1);
  put(at("t.wk1"), bof() + ltNumber(0, 0, 3) + eof());
  ssTestSheet("other");
  ASSERT_EQ(run(53, {}), 1);  // t closed: the current worksheet goes
  ASSERT_EQ(importRun(1, "t"), 1);
  SheetRec* t = ssCurSheet;
  EXPECT_STREQ(t->name, "t");
  EXPECT_EQ(wsNumberAt(t, 1, 1), 3);
  EXPECT_EQ(wsNumberAt(t, 5, 5), 9);
}

TEST_F(LotusTest, FailedImportLeavesNothingBehind) {
  put(at("bad.wk1"), bof() + nameRec("9x", 0, 0, 0, 0) + ltNumber(0, 0, 1) + eof());
  SheetRec* before = ssCurSheet;
  // The position is moved off the first cell, so that a failed import which forgot to restore it
  // would show. The unusable name comes before the number in the stream, and the empty answer ends
  // the import there, with its sheet already begun.
  ssCurRow = 3;
  ssCurCol = 2;
  int open = wsOpenSheets();
  editAnswer = "";
  EXPECT_EQ(importRun(1, "bad"), 0);
  EXPECT_EQ(wsOpenSheets(), open);
  EXPECT_EQ(ssCurSheet, before);
  EXPECT_EQ(ssCurRow, 3);
  EXPECT_EQ(ssCurCol, 2);
  errors.clear();
  // A file that cannot be opened does give a message, unlike the question left unanswered above.
  EXPECT_EQ(importRun(1, "missing"), 0);
  EXPECT_EQ(errors, std::vector<int>{LT_MSG_CANNOT_OPEN});
}

}  // namespace lotus_test
