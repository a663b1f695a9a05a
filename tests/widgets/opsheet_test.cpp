// Option sheets: reading descriptions and record files, the branch path,
// repeatable groups, painting and the run loop's keys.
#include <cstring>

#include "opsheet_support.h"
#include "platform/scr.h"

namespace {
int16_t shortOf(int id, int occurrence = 0) {
  int16_t v = 0;
  opValueGet(id, occurrence, &v);
  return v;
}

// A, B and C, where A jumps to C when its value is 1.
const char* kBranch =
    "\"Branches\"\n"
    "1 1 i p\"A\" d\"%d\" =0 /=1 3 ;\n"
    "2 0 i p\"B\" d\"%d\" =0;\n"
    "3 0 i p\"C\" d\"%d\" =0;\n";

// A repeatable group of one 16-bit option, at least `min` occurrences.
std::string groupDesc(const char* range) {
  return std::string("\"Rows\"\n1 0 n p\"Head\";\n5000 v") + range + " {\n 10 0 i p\"X\" d\"%d\" =0;\n}\n";
}
std::vector<int> groupValues() {
  std::vector<int> v;
  for (int occ = 1; opItemFind(10, occ); ++occ) v.push_back(shortOf(10, occ));
  return v;
}
}  // namespace

TEST_F(OpSheetTest, BranchPathFollowsTheValueAndGoesBackTheWayTaken) {
  ASSERT_NE(read(kBranch), nullptr);
  EXPECT_EQ(path(), (std::vector<int>{1, 2, 3}));

  ASSERT_NE(read(kBranch, opRecShort(1, 1)), nullptr);
  EXPECT_EQ(path(), (std::vector<int>{1, 3}));
  opSheetReset(&sheet);
  opItemNext();
  ASSERT_EQ(opItemNext()->oi_desc->od_id, 3);
  OpItem* back = opItemPrev();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->oi_desc->od_id, 1);
  EXPECT_EQ(opItemPrev(), nullptr);
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 1);  // a failed move leaves the cursor
}

TEST_F(OpSheetTest, BranchToZeroAtTopLevelEndsThePath) {
  ASSERT_NE(read("\"T\"\n1 1 i p\"A\" d\"%d\" =5 /=*0 ;\n2 0 i p\"B\" d\"%d\" =0;\n"), nullptr);
  EXPECT_EQ(path(), (std::vector<int>{1}));
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 1);
}

TEST_F(OpSheetTest, RecordFilesSizesPrecedenceAndUnknownIds) {
  const std::string desc = "\"R\"\n7 0 i p\"S\" d\"%d\" =0;\n8 0 i p\"T\" d\"%d\" =0;\n";
  // 6 bytes for a 16-bit option: the first two are the value, the rest is
  // skipped and the next record still reads.
  ASSERT_NE(read(desc, opRecValue(7, {0x34, 0x12, 9, 9, 9, 9}) + opRecShort(8, 5)), nullptr);
  EXPECT_EQ(shortOf(7), 0x1234);
  EXPECT_EQ(shortOf(8), 5);
  // Of two files that both hold option 7, the first wins; the second still
  // fills what the first lacks; unknown ids are passed over.
  ASSERT_NE(read(desc, opRecShort(99, 1) + opRecShort(7, 11), opRecShort(7, 22) + opRecShort(8, 33)), nullptr);
  EXPECT_EQ(shortOf(7), 11);
  EXPECT_EQ(shortOf(8), 33);
  // A record cut short ends the file without harm.
  ASSERT_NE(read(desc, std::vector<uint8_t>{7, 0, 40, 0, 1}), nullptr);
}

TEST_F(OpSheetTest, GroupRecordBeyondTheLastOccurrenceBecomesTheNextOne) {
  auto rec = opRecGroup(5000, 1, opRecShort(10, 1)) + opRecGroup(5000, 5, opRecShort(10, 7));
  ASSERT_NE(read(groupDesc("(2:)"), rec), nullptr);
  EXPECT_EQ(groupValues(), (std::vector<int>{1, 0, 7}));
  // A group that is not repeatable skips a numbered record.
  ASSERT_NE(read(groupDesc("(1)"), opRecGroup(5000, 2, opRecShort(10, 4)) + opRecShort(1, 0)), nullptr);
  EXPECT_EQ(shortOf(10), 0);
  EXPECT_EQ(opItemFind(5000, 0)->oi_occurrence, 0);
}

TEST_F(OpSheetTest, DescriptionDefaultsAndMalformedInput) {
  const char* desc =
      "\"D\"\n"
      "1 0 mc \"A\\1 B\\2\" p\"One\";\n"
      "2 0 ih(1:4) p\"L\" d\"%d\" =3 (1, 2, 3);\n"
      "3 0 ih(1:4) p\"M\" d\"%d\" =3(1, 2, 3);\n"
      "4 0 i p\"N\" d\"%d\";\n"
      "5 0 s p\"Str\" d\"%s\" =\"abc\";";
  ASSERT_NE(read(desc), nullptr);
  uint16_t sel[4] = {};
  opValueGet(1, 0, sel);
  EXPECT_EQ(sel[0], 1);  // no default: the first choice
  int16_t list[4] = {};
  EXPECT_EQ(opValueSize(2, 0), 6);
  opValueGet(2, 0, list);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[2], 3);
  memset(list, 0, sizeof list);
  opValueGet(3, 0, list);
  EXPECT_EQ(list[0], 2);  // without the blank the first element is lost
  EXPECT_TRUE(opItemFind(4, 0)->oi_flags & OIF_NOVALUE);
  EXPECT_STREQ(static_cast<char*>(opValueGet(5, 0, nullptr)), "abc");  // ';' as the last byte

  for (const char* bad : {"no title at all", "\"T\"\n1 0 i p\"A\" q;\n", "\"T\"\n1 0 i p\"open\n",
                          "\"T\"\n5000 v(1) {\n 1 0 i;\n"})
    EXPECT_EQ(read(bad), nullptr) << bad;

  // Numbers read up to ten digits: one that does not fit the field it goes to
  // makes the description malformed instead of wrapping (or overflowing an int).
  struct Case {
    const char* what;
    const char* desc;
    bool reads;
  };
  const Case cases[] = {
      {"short default at its limit", "\"T\"\n1 0 i =-32768;\n", true},
      {"short default past it", "\"T\"\n1 0 i =32768;\n", false},
      {"unsigned default at its limit", "\"T\"\n1 0 c =65535;\n", true},
      {"unsigned default negative", "\"T\"\n1 0 c =-1;\n", false},
      {"long default past it", "\"T\"\n1 0 l =2147483648;\n", false},
      {"long default of ten digits", "\"T\"\n1 0 l =9999999999;\n", false},
      {"list element past a short", "\"T\"\n1 0 ih(1:2) =2 (1, 40000);\n", false},
      {"count range of ten digits", "\"T\"\n1 0 ih(9999999999) =1 (1);\n", false},
      {"branch bound past a short", "\"T\"\n1 1 i =0 /a(0:99999) 0;\n", false},
      {"branch target past 16 bits", "\"T\"\n1 1 i =0 /a(0:9) 70000;\n", false},
      {"option id of ten digits", "\"T\"\n4294967297 0 i =0;\n", false},
      {"choice value at 15 bits", "\"T\"\n1 0 mc \"A\\32767 B\\2\" =32767;\n", true},
      {"choice value past 15 bits", "\"T\"\n1 0 mc \"A\\32768 B\\2\";\n", false},
      {"choice value overflowing an int", "\"T\"\n1 0 mc \"A\\99999999999 B\\2\";\n", false},
      {"choice default past 15 bits", "\"T\"\n1 0 mc \"A\\1 B\\2\" =(1, 9999999999);\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.desc) != nullptr, c.reads) << c.what;

  // A second default replaces the first, whose block is released (the leak
  // sanitizer of the test build sees one that is not).
  for (const char* twice : {"\"T\"\n1 0 s p\"S\" =\"one\" =\"two\";\n", "\"T\"\n1 0 d =1.5 =2.5;\n",
                            "\"T\"\n1 0 ih(1:2) =1 (7) =2 (8, 9);\n"})
    ASSERT_NE(read(twice), nullptr) << twice;
  EXPECT_EQ(opValueSize(1, 0), 4);
  int16_t last[2] = {};
  opValueGet(1, 0, last);
  EXPECT_EQ(last[1], 9);

  // A second branch clause replaces the first, whose texts are released too.
  for (const char* twice : {"\"T\"\n1 1 s p\"S\" =\"a\" /=(\"a\":\"m\") 0 /=\"z\" 0 ;\n",
                            "\"T\"\n1 1 s p\"S\" =\"a\" /=\"q\" 0 /=(\"b\":) 0 ;\n",
                            "\"T\"\n1 1 i =0 /=(0:9) 0 /=5 0 ;\n"})
    ASSERT_NE(read(twice), nullptr) << twice;
  const OpBranch& b = sheet->os_descs->od_branches[0];
  EXPECT_EQ(b.ob_bounds, OP_BRANCH_LOW | OP_BRANCH_HIGH);
  EXPECT_EQ(b.ob_low.l, 5);
  EXPECT_EQ(b.ob_high.l, 5);
}

TEST_F(OpSheetTest, AddingAndDeletingOccurrences) {
  auto rec = opRecGroup(5000, 1, opRecShort(10, 1)) + opRecGroup(5000, 2, opRecShort(10, 2)) +
             opRecGroup(5000, 3, opRecShort(10, 3));
  ASSERT_NE(read(groupDesc("(3:)"), rec), nullptr);
  opSheetReset(&sheet);
  opItemNext();
  ASSERT_EQ(opItemNext()->oi_desc->od_id, 10);  // occurrence 1
  EXPECT_EQ(opGroupAdd(0, 0), 0);
  EXPECT_EQ(sheet->os_modified, 1);
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 10);
  EXPECT_EQ(groupValues(), (std::vector<int>{1, 0, 2, 3}));
  EXPECT_EQ(opGroupAdd(0, 1), 0);
  EXPECT_EQ(groupValues(), (std::vector<int>{1, 0, 2, 3, 0}));

  ASSERT_NE(read(groupDesc("(3:3)"), rec), nullptr);
  opSheetReset(&sheet);
  opItemNext();
  opItemNext();
  EXPECT_EQ(opGroupAdd(0, 0), 2);
  EXPECT_EQ(groupValues(), (std::vector<int>{1, 2, 3}));
  opSheetReset(&sheet);
  EXPECT_EQ(opGroupAdd(5000, 0), 1);  // the cursor is outside the group

  ASSERT_NE(read(groupDesc("(1:)"), rec), nullptr);
  opSheetReset(&sheet);
  opItemNext();
  opItemNext();
  opItemNext();  // occurrence 2
  ASSERT_EQ(sheet->os_groups[sheet->os_depth].occurrence, 2);
  EXPECT_EQ(opGroupDelete(0), 0);
  EXPECT_EQ(groupValues(), (std::vector<int>{1, 3}));
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 10);
  EXPECT_EQ(shortOf(0), 3);  // the first item of the new occurrence 2
  EXPECT_EQ(sheet->os_groups[sheet->os_depth].occurrence, 2);
  // The last occurrence, nothing after it: back to the one before.
  EXPECT_EQ(opGroupDelete(0), 0);
  EXPECT_EQ(groupValues(), (std::vector<int>{1}));
  EXPECT_EQ(shortOf(0), 1);
  EXPECT_EQ(opGroupDelete(0), 3);  // the only one
}

TEST_F(OpSheetTest, GroupMinimumBuildsOccurrencesAndNestedGroups) {
  const char* desc =
      "\"N\"\n5000 v(2:) {\n 10 0 i p\"X\" d\"%d\" =0;\n 5001 h(2:) {\n 11 0 i p\"Y\" d\"%d\" =4;\n }\n"
      " 5002 v(1) {\n 12 0 i p\"Z\" d\"%d\" =0;\n }\n}\n";
  ASSERT_NE(read(desc), nullptr);
  int ys = 0, zs = 0, xs = 0;
  for (OpItem* it = sheet->os_first; it; it = it->oi_next) {
    if (opIsGroup(it)) continue;
    xs += it->oi_desc->od_id == 10;
    ys += it->oi_desc->od_id == 11;
    zs += it->oi_desc->od_id == 12;
  }
  EXPECT_EQ(xs, 2);
  EXPECT_EQ(ys, 4);
  EXPECT_EQ(zs, 2);
}

TEST_F(OpSheetTest, PaintingLabelsChoicesAndLocalDecimals) {
  opUp.decimalLocal = [](char* t) {
    for (; *t; ++t)
      if (*t == '.') *t = ',';
  };
  const char* desc =
      "\"Paint\"\n"
      "1 0 i p\"one\\ntwo\\nthree\" d\"%d\" =42;\n"
      "2 0 mc \"A\\1 B\\2 C\\3\" p\"Pick\" =2;\n"
      "3 0 d p\"Rate\" d\"%.2f\" =1.5;\n"
      "4 0 y p\"Ok\" d\"%s\" =\"Y\";\n";
  ASSERT_NE(read(desc), nullptr);
  EXPECT_EQ(opItemFind(1, 0)->oi_rows, 3);
  opSheetReset(&sheet);
  opItemNext();
  opFrameDraw();
  EXPECT_EQ(row(1).substr(3), " Paint");
  EXPECT_EQ(row(2).substr(5), "one");
  EXPECT_EQ(row(3).substr(5), "two");
  EXPECT_EQ(row(4).substr(5), "three 42");
  EXPECT_EQ(row(5).substr(5), "Pick[ B ]");
  EXPECT_EQ(row(6).substr(5), "Rate 1,50");
  EXPECT_EQ(row(7).substr(5), "OkY");

  // Painting off: the screen stays as it was.
  sheet->os_drawOn = 0;
  scrPutString("untouched", 7, 3, 6);
  opSheetDraw();
  EXPECT_EQ(row(3).substr(5), "untouched");
}

TEST_F(OpSheetTest, EscapeLeavesAtOnceOrAsksAfterAChange) {
  ASSERT_NE(read(kBranch), nullptr);
  keys = {763};
  EXPECT_FALSE(opSheetRun(&sheet, nullptr, nullptr));
  EXPECT_TRUE(asked.empty());

  // A digit opens the field with it; Enter keeps 75; Escape then asks, a
  // reply other than 1 stays, the next Escape asked again leaves.
  ASSERT_NE(read(kBranch), nullptr);
  keys = {'7', '5', 749, 763, 763};
  replies = {2, 1};
  EXPECT_FALSE(opSheetRun(&sheet, nullptr, nullptr));
  EXPECT_EQ(asked, (std::vector<int>{33967, 33967}));
  EXPECT_EQ(shortOf(1), 75);
  EXPECT_EQ(sheet->os_modified, 1);
}

TEST_F(OpSheetTest, EditedValuesAndFieldEscape) {
  ASSERT_NE(read(kBranch), nullptr);
  keys = {'9', 763, 324};  // Escape in the field keeps the old value; F10 ends
  EXPECT_TRUE(opSheetRun(&sheet, nullptr, nullptr));
  EXPECT_EQ(shortOf(1), 0);

  // Down while editing accepts the number and moves on; the jump to C follows.
  ASSERT_NE(read(kBranch), nullptr);
  keys = {'1', 336, 324};
  EXPECT_TRUE(opSheetRun(&sheet, nullptr, nullptr));
  EXPECT_EQ(shortOf(1), 1);
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 3);
}

TEST_F(OpSheetTest, ChoiceCountBelowTheMinimumKeepsTheCursor) {
  const char* desc = "\"C\"\n1 0 mlh(2:3) \"A\\1 B\\2 C\\3\" p\"Opts\" =1;\n2 0 i p\"Next\" d\"%d\" =0;\n";
  ASSERT_NE(read(desc), nullptr);
  // Right to B, F6 selects it, F6 again drops it: one selection, changed.
  keys = {333, 320, 320, 745};
  replies = {1};
  EXPECT_FALSE(opSheetRun(&sheet, nullptr, nullptr));
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], (std::pair<int, int>{35085, 2}));
  EXPECT_EQ(errors[1], (std::pair<int, int>{35084, -1}));
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 1);
}

TEST_F(OpSheetTest, CallbackRejectionKeepsTheCursorOnF10) {
  auto reject = [](OpItem* it, int reason) { return reason == OPR_ACCEPT && it->oi_desc->od_id == 1 ? 1 : 0; };
  ASSERT_NE(read(kBranch), nullptr);
  keys = {'4', 749, 324};
  replies = {1};
  EXPECT_FALSE(opSheetRun(&sheet, reject, nullptr));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().first, 35084);
  EXPECT_EQ(sheet->os_cur->oi_desc->od_id, 1);
}

TEST_F(OpSheetTest, StringResizeAndValueAddresses) {
  ASSERT_NE(read("\"S\"\n1 0 sh(1:5) p\"L\" d\"%s\" =9 (\"ab\" \"c\" \"def\");\n2 0 i p\"N\" d\"%d\" =3;\n"), nullptr);
  opSheetReset(&sheet);
  OpItem* it = opItemNext();
  ASSERT_EQ(it->oi_size, 9);
  it->oi_index = 1;
  ASSERT_EQ(opStringResize("xyzw"), 1);
  opValuePut("xyzw", 1);
  EXPECT_EQ(it->oi_size, 12);
  EXPECT_STREQ(opStringAt(it, 0), "ab");
  EXPECT_STREQ(opStringAt(it, 1), "xyzw");
  EXPECT_STREQ(opStringAt(it, 2), "def");
  EXPECT_EQ(opStringAt(it, 3), nullptr);
  OpItem* n = opItemFind(2, 0);
  EXPECT_EQ(opValueGet(2, 0, nullptr), static_cast<void*>(&n->oi_value));
}

namespace {
std::vector<std::pair<int, int>> opsheetSeen;  // {option id, element} at each key
int watch(OpItem* it, int reason) {
  if (reason == OPR_KEY && it) opsheetSeen.push_back({it->oi_desc->od_id, it->oi_index});
  return 0;
}
}  // namespace

TEST_F(OpSheetTest, TabVisitsListElementsThenF3ClearsACharacter) {
  ASSERT_NE(read("\"K\"\n1 0 ih(3) p\"L\" d\"%2d\" =3 (1 2 3);\n2 0 b p\"C\" d\"%c\" =x;\n"), nullptr);
  opsheetSeen.clear();
  keys = {745, 745, 745, 317, 749, 324};
  EXPECT_TRUE(opSheetRun(&sheet, watch, nullptr));
  ASSERT_GE(opsheetSeen.size(), 4u);
  EXPECT_EQ(opsheetSeen[0], (std::pair<int, int>{1, 0}));
  EXPECT_EQ(opsheetSeen[1], (std::pair<int, int>{1, 1}));
  EXPECT_EQ(opsheetSeen[2], (std::pair<int, int>{1, 2}));
  EXPECT_EQ(opsheetSeen[3].first, 2);
  char c = 'z';
  opValueGet(2, 0, &c);
  EXPECT_EQ(c, 0);  // F3 and Enter on the empty field: the character code 0
  int16_t list[3] = {};
  opValueGet(1, 0, list);
  EXPECT_EQ(list[2], 3);  // Tab changed nothing
}

TEST_F(OpSheetTest, StringRecordsAreBoundedAndEndWithZero) {
  const std::string desc = "\"S\"\n1 0 s p\"T\" d\"%s\" =\"dflt\";\n";
  struct Case {
    std::vector<uint8_t> data;
    std::string text;
  } cases[] = {
      {{'a', 'b', 0}, "ab"},
      {{'a', 'b', 'c'}, "ab"},  // no zero byte: the last byte makes room for it
      {{}, ""},
      {std::vector<uint8_t>(300, 'q'), std::string(254, 'q')},
  };
  for (const Case& c : cases) {
    ASSERT_NE(read(desc, opRecValue(1, c.data)), nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(opValueGet(1, 0, nullptr))), c.text) << c.data.size();
  }
}
