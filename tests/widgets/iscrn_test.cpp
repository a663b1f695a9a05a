// Screen forms: the two-character numbers and every record type through a
// file, the runner's field order and what it stores (variables through the
// program's own glue, references through slot 7), and the designer's
// commands on real form files. Keys are fed before the command runs; the
// command's parameters come from a compiled stream as the menu makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/built_names.h"
#include "../common/scratch.h"
#include "../supervisor/btn_fixture.h"
#include "app/glue.h"
#include "app/macconnect.h"
#include "core/file.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/wwr.h"
#include "tests/common/keys.h"
#include "widgets/iscrn.h"

namespace {

enum : int { ALT_M = 306, ALT_F4 = 363 };

class Forms : public BtnScreen {
 protected:
  Scratch dir;
  std::vector<uint8_t> stream;
  static int reads;
  static std::vector<std::string> messageRows;
  bool modern = false;  // the plain look, or the default one

  void SetUp() override {
    open(modern);
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    superLayoutFromScreen(80, 25);
    if (!calcStack) calcStacksInit(100, 2048);
    macConnectInstall();
    iscrnUpcallsReset();
    appFormsInstall();
    iscrnReset();
    superHooksInit();
    superModule = 0;
    reads = 0;
    messageRows.clear();
    onRead = [](int) {
      ++reads;
      messageRows.push_back(rowText(ScreenLayout[LAY_MSG_ROW]));
    };
  }
  void TearDown() override {
    onRead = nullptr;
    iscrnReset();
    iscrnUpcallsReset();
    keyUpcallsReset();
    varFreeAll();
    cmdCursor = nullptr;
    wwrSettings = WwrSettings{};
    builtNamesUnbind();
    BtnScreen::TearDown();
  }
  // Runs the screen-form command with a sub-command and the form's name.
  void command(int sub, const std::string& name) {
    stream.clear();
    stream.push_back(static_cast<uint8_t>(sub));
    stream.push_back(CP_TEXT);
    for (char c : dir / name) stream.push_back(static_cast<uint8_t>(c));
    stream.push_back(0);
    cmdCursor = stream.data();
    iscrnCommand();
  }
  void write(const std::string& name, const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& r : records) bytes += r + "\r\n";
    put(dir / (name + ".is0"), bytes);
  }
  std::vector<std::string> records(const std::string& name) {
    std::vector<std::string> out;
    std::string bytes = get(dir / (name + ".is0")), line;
    for (char c : bytes) {
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    if (!line.empty()) out.push_back(line);
    return out;
  }
  static void keys(const std::vector<int>& ks) {
    for (int k : ks) feed(k);
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
  void buttonRowKeepsNothingBehind();
  static std::string var(const char* name) {
    char out[256];
    return appFormVarText(name, out, sizeof out) ? out : "<none>";
  }
};
int Forms::reads;
std::vector<std::string> Forms::messageRows;

class FormsModern : public Forms {
 public:
  FormsModern() { modern = true; }
};

// A frame, a text, two input fields a and b, and a choice field c.
const std::vector<std::string> kForm = {
    "1 7 1",
    "2 305 014Name:",
    "3 31210 1 7a",
    "3 41210 1 7b",
    "5 612 830 015 0 7c\x01red green blue",
};

// ---- Records -------------------------------------------------------------

TEST_F(Forms, ColumnsAndWidthsTakeTwoCharactersEvenAbove99) {
  const struct {
    int number;
    const char* text;
  } cases[] = {{5, "05"}, {42, "42"}, {99, "99"}, {105, "A5"}, {120, "C0"}, {123, "C3"}, {0, "00"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(iscrnColText(c.number), c.text);
    std::snprintf(iscrnRecord, sizeof iscrnRecord, "2 3%s 7 1text", c.text);
    EXPECT_EQ(iscrnField(3), c.number) << c.text;
  }
  // Two buffers, so both can stand in one format.
  char both[8];
  std::snprintf(both, sizeof both, "%s%s", iscrnColText(120), iscrnColText2(5));
  EXPECT_STREQ(both, "C005");
  // Rows and colours with a leading blank; a record too short reads as 0.
  std::strcpy(iscrnRecord, "1 715");
  EXPECT_EQ(iscrnField(1), 7);
  EXPECT_EQ(iscrnField(3), 15);
  EXPECT_EQ(iscrnField(5), 0);
}

TEST_F(Forms, EveryRecordTypeReadsBackFromAFile) {
  std::vector<std::string> form = kForm;
  form.push_back("4 5C0 9C5 3");  // a box at column 120
  form.push_back("2 2A5 7 0wide");
  write("all", form);
  iscrnFile = FileRec{};
  std::snprintf(iscrnFile.path, sizeof iscrnFile.path, "%s", (dir / "all.is0").c_str());
  ASSERT_TRUE(fileOpen(&iscrnFile, FM_READ));
  std::vector<std::string> read;
  while (iscrnReadRecord()) read.push_back(iscrnRecord);
  fileClose(&iscrnFile);
  EXPECT_EQ(read, form);
  char name[64];
  EXPECT_EQ(iscrnRecordName(form[4].c_str(), name, sizeof name), 1);
  EXPECT_STREQ(name, "c");
  EXPECT_STREQ(iscrnRecordChoices(form[4].c_str()), "red green blue");
  std::strcpy(iscrnRecord, form[5].c_str());
  EXPECT_EQ(iscrnField(3), 120);
  EXPECT_EQ(iscrnField(7), 125);
  // A control character ends the record; the separator does not.
  put(dir / "ctl.is0", std::string("2 305 0 1ab\x02" "cd\r\n5 1 2 3 4 0 0 0 0n\x01x y\n"));
  std::snprintf(iscrnFile.path, sizeof iscrnFile.path, "%s", (dir / "ctl.is0").c_str());
  ASSERT_TRUE(fileOpen(&iscrnFile, FM_READ));
  ASSERT_TRUE(iscrnReadRecord());
  EXPECT_STREQ(iscrnRecord, "2 305 0 1ab");
  ASSERT_TRUE(iscrnReadRecord());
  EXPECT_STREQ(iscrnRecord, "5 1 2 3 4 0 0 0 0n\x01x y");
  fileClose(&iscrnFile);
}

// Damaged form files: bytes changed, cut and repeated at random places (a
// fixed seed) are read and every record drawn; nothing reads or draws outside
// the record or the screen.
TEST_F(Forms, DamagedFilesAreReadAndDrawnSafely) {
  std::string good;
  for (const std::string& r : kForm) good += r + "\r\n";
  uint32_t seed = 22;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  const char pool[] = "0123456789ABZ \x01\x02\r\n%-";
  for (int round = 0; round < 100; ++round) {
    std::string bytes = good;
    for (int k = 0, edits = 1 + next() % 6; k < edits && !bytes.empty(); ++k) {
      size_t at = next() % bytes.size();
      switch (next() % 3) {
        case 0: bytes[at] = pool[next() % (sizeof pool - 1)]; break;
        case 1: bytes.erase(at, 1 + next() % 4); break;
        default: bytes.insert(at, std::string(1 + next() % 300, pool[next() % (sizeof pool - 1)])); break;
      }
    }
    put(dir / "bad.is0", bytes);
    iscrnFile = FileRec{};
    std::snprintf(iscrnFile.path, sizeof iscrnFile.path, "%s", (dir / "bad.is0").c_str());
    ASSERT_TRUE(fileOpen(&iscrnFile, FM_READ));
    while (iscrnReadRecord()) {
      ASSERT_LE(std::strlen(iscrnRecord), static_cast<size_t>(ISCRN_LINE));
      iscrnDrawRecord();
      char name[ISCRN_LINE + 2];
      iscrnRecordName(iscrnRecord, name, sizeof name);
      iscrnChoiceIndex(name);
    }
    fileClose(&iscrnFile);
  }
}

TEST_F(Forms, FieldNamesAreFoldedAndClassified) {
  iscrnFoldName("Total_Sum");
  EXPECT_STREQ(iscrnName, "total_sum");
  iscrnFoldName("%1");
  EXPECT_STREQ(iscrnName, "var%1");
  iscrnFoldName(std::string(40, 'x').c_str());
  EXPECT_EQ(std::strlen(iscrnName), 31u);
  EXPECT_EQ(iscrnNameKind("total"), 3);
  EXPECT_EQ(reads, 0);
  keys({' ', ' '});  // each refusal waits on its error row
  EXPECT_EQ(iscrnNameKind("12"), 0);
  EXPECT_EQ(iscrnNameKind("+"), 0);
  EXPECT_EQ(reads, 2);
  char buf[256];
  EXPECT_NE(messageRows[1].find(msgGetText(ISCRN_MSG_BAD_FIELD, buf, sizeof buf)), std::string::npos) << messageRows[1];
}

// ---- Running ---------------------------------------------------------------

TEST_F(Forms, EnterOnTheLastFieldGoesBackToAnEmptyOne) {
  write("f", kForm);
  keys({DOWN});      // a stays empty
  type("x");         // b
  keys({ENTER});     // c: the choice field ends with Enter ...
  keys({ENTER});     // ... and Enter on the last field with a empty goes to a
  type("y");
  keys({ENTER, ENTER, ENTER});  // a, b, then c finishes: nothing is empty
  command(1, "f");
  EXPECT_EQ(var("a"), "y");
  EXPECT_EQ(var("b"), "x");
  EXPECT_EQ(var("c"), "red");
}

TEST_F(Forms, F10FinishesAndEmptyNewFieldsStoreNothing) {
  write("f", kForm);
  type("1");
  keys({F10});
  command(1, "f");
  EXPECT_EQ(var("a"), "1");
  EXPECT_EQ(var("b"), "<none>");
  EXPECT_EQ(var("c"), "red");
}

TEST_F(Forms, AClearedFieldOfAnExistingVariableStoresEmptyText) {
  write("f", kForm);
  appFormAssign("a", "old");
  keys({DEL, DEL, DEL, F10});
  command(1, "f");
  EXPECT_EQ(var("a"), "");
}

TEST_F(Forms, EscapeAnywhereLeavesEveryVariable) {
  write("f", kForm);
  appFormAssign("a", "old");
  for (int escapeIn = 0; escapeIn < 3; ++escapeIn) {
    type("new");
    keys({DOWN});
    if (escapeIn >= 1) type("zz"), keys({DOWN});
    if (escapeIn >= 2) keys({RIGHT});
    keys({ESC});
    command(1, "f");
    EXPECT_EQ(var("a"), "old") << escapeIn;
    EXPECT_EQ(var("b"), "<none>") << escapeIn;
    EXPECT_EQ(var("c"), "<none>") << escapeIn;
  }
}

TEST_F(Forms, ChoicesStartOnTheVariablesWordOrTheFirst) {
  write("f", kForm);
  appFormAssign("c", "purple");
  keys({DOWN, DOWN, F10});
  command(1, "f");
  EXPECT_EQ(var("c"), "red");
  appFormAssign("c", "blue");
  keys({DOWN, DOWN, RIGHT, F10});  // from blue, right wraps to red
  command(1, "f");
  EXPECT_EQ(var("c"), "red");
  keys({DOWN, DOWN, LEFT, LEFT, F10});
  command(1, "f");
  EXPECT_EQ(var("c"), "green");
}

TEST_F(Forms, ATypedWordTakesItsChoiceAndMovesOn) {
  std::vector<std::string> form = kForm;
  form.push_back("3 912 5 1 7d");
  write("f", form);
  wwrSettings.mode = 1;
  wwrSettings.echoOff = 1;
  keys({DOWN, DOWN});
  type("blue");  // the word takes blue and the form moves to d
  type("q");
  keys({F10});
  command(1, "f");
  EXPECT_EQ(var("c"), "blue");
  EXPECT_EQ(var("d"), "q");
}

TEST_F(Forms, ReferencesGoThroughTheModulesStoreHook) {
  static std::vector<std::string> stored;
  stored.clear();
  moduleHooks.store = [](intptr_t ref) {
    stored.push_back(std::string(reinterpret_cast<const char*>(ref)) + "=" + calcTop->v.str.ptr);
    return 1;
  };
  // A module's name scanner that knows "a1" as a cell.
  iscrnUp.nameKind = [](const char* name) { return std::strcmp(name, "a1") == 0 ? 1 : appFormNameKind(name); };
  write("f", {"1 7 1", "3 31210 1 7A1", "3 41210 1 7plain"});
  type("42");
  keys({DOWN});
  type("x");
  keys({F10});
  command(1, "f");
  EXPECT_EQ(stored, (std::vector<std::string>{"a1=42"}));
  EXPECT_EQ(var("plain"), "x");
  EXPECT_EQ(var("a1"), "<none>");
}

TEST_F(Forms, AFormWithoutFieldsSaysSoAndASecondRunShowsTheFirstsValues) {
  write("empty", {"1 7 1", "2 305 0 1Nothing to fill"});
  keys({' '});
  command(1, "empty");
  ASSERT_EQ(messageRows.size(), 1u);
  char buf[256];
  EXPECT_NE(messageRows[0].find(msgGetText(ISCRN_MSG_NO_FIELDS, buf, sizeof buf)), std::string::npos);

  write("f", kForm);
  type("stored");
  keys({F10});
  command(1, "f");
  std::string shown;
  onRead = [&shown](int) { shown = rowText(3); };
  keys({ESC});
  command(1, "f");
  EXPECT_NE(shown.find("stored"), std::string::npos) << shown;
}

TEST_F(Forms, AMissingFileOrBadSubCommandIsReported) {
  keys({' ', ' '});
  command(1, "none");
  command(9, "none");
  ASSERT_EQ(reads, 2);
  char buf[256];
  EXPECT_NE(messageRows[0].find(msgGetText(ISCRN_MSG_NO_OPEN, buf, sizeof buf)), std::string::npos) << messageRows[0];
  EXPECT_NE(messageRows[1].find(msgGetText(34851, buf, sizeof buf)), std::string::npos) << messageRows[1];
}

// ---- Designing -------------------------------------------------------------

TEST_F(Forms, ANewFormWithFrameColoursZeroGetsThePleasingColours) {
  type("0");
  keys({ENTER});
  type("0");
  keys({ENTER, F10});
  command(0, "new");
  int pleasing = scrColorRoles[ROLE_PLEASING];
  char frame[8];
  std::snprintf(frame, sizeof frame, "1%2d%2d", pleasing & 15, (pleasing >> 4) & 15);
  EXPECT_EQ(records("new"), (std::vector<std::string>{frame}));
}

TEST_F(Forms, ASavedFormReadsBackRecordForRecord) {
  write("f", kForm);
  keys({F10});
  command(0, "f");
  EXPECT_EQ(records("f"), kForm);
}

TEST_F(Forms, AChoiceListNeedsTwoChoicesBeforeF10EndsIt) {
  write("f", {"1 7 1"});
  keys({F5});
  for (int i = 0; i < 20; ++i) feed(RIGHT);
  keys({DOWN, DOWN, ENTER});
  type("red");
  keys({ENTER, F10});  // one choice: F10 does not end the list
  type("blue");
  keys({ENTER, F10});  // two: it does
  type("shade");
  keys({ENTER});       // the variable's name
  keys({F10});
  command(0, "f");
  std::vector<std::string> r = records("f");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], std::string("5 202 422 0 7 7 1shade\x01red blue"));
}

TEST_F(Forms, TheSpreadsheetNamesAFieldByReferenceOrVariable) {
  superModule = 1;  // its forms end in .is1
  put(dir / "f.is1", "1 7 1\r\n");
  keys({317});                       // F3: an input field ...
  keys({RIGHT, RIGHT, RIGHT, ENTER});  // ... of four cells
  keys({F2 + 5});                    // F7: a reference
  type("b2");
  keys({ENTER, 317, ENTER});         // and one cell more, named ...
  keys({F2 + 6});                    // F8: by a variable
  type("Total");
  keys({ENTER, F10});
  command(0, "f");
  superModule = 0;
  std::string bytes = get(dir / "f.is1");
  EXPECT_EQ(bytes, "1 7 1\r\n3 20204 0 7b2\r\n3 20201 0 7Total\r\n");
}

TEST_F(Forms, MovingABoxKeepsItsSize) {
  write("f", {"1 7 1", "4 510 830 7"});
  for (int i = 0; i < 5; ++i) feed(DOWN);   // the cursor to row 7 ...
  for (int i = 0; i < 8; ++i) feed(RIGHT);  // ... column 10
  keys({ALT_M, ENTER, ENTER, F10});
  command(0, "f");
  EXPECT_EQ(records("f"), (std::vector<std::string>{"1 7 1", "4 7101030 7"}));
}

TEST_F(Forms, LineColour15IsAccepted) {
  write("f", {"1 7 1"});
  keys({ALT_F4});
  type("15");
  keys({ENTER, F4, RIGHT, RIGHT, RIGHT, ENTER, F10});
  command(0, "f");
  EXPECT_EQ(records("f"), (std::vector<std::string>{"1 7 1", "4 202 20515"}));
}

TEST_F(Forms, EscapeAsksOnlyAfterAChange) {
  write("f", kForm);
  keys({ESC});
  command(0, "f");
  EXPECT_EQ(reads, 1);  // ended at once: no question waited for a key
  keys({F2});
  type("hi");
  keys({ENTER, ESC});
  type("n");  // not the first reply: back to the designer
  keys({ESC});
  type("y");
  reads = 0;
  command(0, "f");
  EXPECT_EQ(reads, 8);
  EXPECT_EQ(records("f"), kForm);  // left without saving
}

// The program ends (a signal) while the designer holds a changed form: its
// records go to a recovery copy beside the form file, which stays as it was.
TEST_F(Forms, EndingOnASignalKeepsTheChangedFormBesideIt) {
  write("f", kForm);
  superShutdownReset();
  static std::string said;
  said.clear();
  onRead = [](int key) {
    if (key != 'z') return;
    testing::internal::CaptureStderr();
    superShutdownRun(1);
    said = testing::internal::GetCapturedStderr();
  };
  keys({F2});
  type("hi");
  keys({ENTER});
  type("z");
  keys({ESC});
  type("y");  // then leaves without saving
  command(0, "f");
  onRead = nullptr;
  std::string copy = get(dir / "f.is0.save");
  std::string expected;
  for (const std::string& r : kForm) expected += r + "\r\n";
  ASSERT_EQ(copy.compare(0, expected.size(), expected), 0) << copy;
  EXPECT_NE(copy.find("hi\r\n", expected.size()), std::string::npos) << copy;
  EXPECT_EQ(records("f"), kForm);
  EXPECT_NE(said.find(dir / "f.is0.save"), std::string::npos) << said;
  superShutdownReset();
}

// The designer's button row takes two rows, where each command shows its
// hint and prompt; drawn again after the command, it keeps nothing of a
// longer prompt behind its captions: whenever the designer waits for its
// next command, both rows read as they did the first time, and a command's
// one-button hint row keeps nothing of the designer's longer row.
void Forms::buttonRowKeepsNothingBehind() {
  write("f", kForm);
  static std::vector<std::pair<std::string, std::string>> rows;
  rows.clear();
  onRead = [](int) {
    int msg = ScreenLayout[LAY_MSG_ROW];
    rows.emplace_back(rowText(msg), rowText(msg + 1));
  };
  // Input field, text, delete, order, move: each left with Escape; F10 saves.
  keys({317, ESC, F2, ESC, F2 + 4, ESC, F2 + 5, ESC, ALT_M, ESC, F10});
  command(0, "f");
  ASSERT_EQ(rows.size(), 11u);
  char order[128];
  std::snprintf(order, sizeof order, msgGetText(ISCRN_MSG_ORDER_ASK, nullptr), 1);
  const std::vector<std::string> hints = {"Width done", "Done", "Pick", order, "Pick"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0) {
      EXPECT_EQ(rows[i], rows[0]);  // the designer's row, as first drawn
    } else {
      EXPECT_EQ(rows[i].first, hints[i / 2]);
    }
  }
  EXPECT_NE(rows[0].first.find("Text"), std::string::npos) << rows[0].first;
  EXPECT_NE(rows[0].second.find("Leave"), std::string::npos) << rows[0].second;
}

TEST_F(Forms, TheButtonRowKeepsNothingOfALongerPromptBehind) { buttonRowKeepsNothingBehind(); }
TEST_F(FormsModern, TheButtonRowKeepsNothingOfALongerPromptBehind) { buttonRowKeepsNothingBehind(); }

TEST_F(Forms, AFullFormTakesNoMoreRecords) {
  std::vector<std::string> form = {"1 7 1"};
  for (int i = 1; i < ISCRN_RECORDS; ++i) form.push_back("2 302 7 1t" + std::to_string(i));
  write("f", form);
  keys({F2});
  type("extra");
  keys({ENTER, F10});
  command(0, "f");
  EXPECT_EQ(records("f"), form);
}

TEST_F(Forms, DeleteAsksAndRemovesOnlyOnTheFirstReply) {
  write("f", kForm);
  type("n");
  command(2, "f");
  EXPECT_EQ(records("f"), kForm);
  type("y");
  command(2, "f");
  FileRec gone{};
  std::snprintf(gone.path, sizeof gone.path, "%s", (dir / "f.is0").c_str());
  EXPECT_FALSE(fileExistsPlain(&gone));
}

}  // namespace
