// The paper dialog (paperDispatch operation 2) on a headless screen: keys go
// in ahead, the answer is the paper text in the reply buffer. The printer is
// the platform printer (one bin, code 8, feeding letter), so the bright and
// dim entries and the default marks are known.
#include <gtest/gtest.h>

#include <string>

#include "btn_fixture.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "print/setup/paperdlg.h"
#include "print/base/printer.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

namespace paperdlg_test {

enum : int {
  F10 = 324, HOME = 327, UP = 328, LEFT = 331, RIGHT = 333, END = 335, DOWN = 336, ENTER = 749, ESC = 763,
};

class PaperDialog : public BtnScreen {
 protected:
  void SetUp() override {
    BtnScreen::SetUp();
    paperReset();
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    ASSERT_EQ(paperNamesLoad(), 1);
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    paperUp.dialog = paperDialog;
    paperPrefMode = 0;
  }
  void TearDown() override {
    prDescFree(0);
    paperUpcallsReset();
    paperReset();
    paperPrinter = PaperPrinter{};
    paperPrefPrinter = PaperPrinter{};
    paperPrefMode = 0;
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
    customPaperAllowed = 0;
    BtnScreen::TearDown();
  }
  static void keys(std::initializer_list<int> codes) {
    for (int k : codes) feed(k);
  }
  static void type(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
  // Runs the dialog: its result, and the text it left when it chose.
  static int run(const char* start, std::string* text) {
    superReplySet("");
    PaperRec p{};
    int r = paperDispatch(2, &p, start);
    *text = superReplyText();
    return r;
  }
  // The screen row of a name, 0 when it is not shown.
  static int rowOf(const char* name) {
    for (int r = 1; r <= 25; ++r)
      if (rowText(r).find(name) != std::string::npos) return r;
    return 0;
  }
};

TEST_F(PaperDialog, ABinAndASizeAreChosen) {
  std::string shown;
  onRead = [&](int) {
    if (shown.empty()) shown = screenDump();
  };
  keys({ENTER, DOWN, DOWN, DOWN, DOWN, ENTER});
  std::string text;
  ASSERT_EQ(run("", &text), 1);
  EXPECT_EQ(text, "Automatic, A4");
  PaperRec p;
  ASSERT_EQ(paperParse(&p, text.c_str()), 1);
  EXPECT_EQ(p.pp_bin, 8);
  EXPECT_EQ(p.pp_size, 9);
  // The first screen: both titles, every bin and size, both default entries,
  // the dimensions of a table size and the keys on the message row.
  for (const char* t : {"Tray", "Paper size", "Cassette", "Envelope Monarch", "Default", "Preferred", "(8.5 x 11)",
                        "Esc leaves"})
    EXPECT_NE(shown.find(t), std::string::npos) << t << "\n" << shown;
  EXPECT_TRUE(beeps.empty());
}

TEST_F(PaperDialog, BrightIsWhatThePrinterFeedsAndStarsItsDefaults) {
  bool checked = false;
  onRead = [&](int) {
    if (checked) return;
    checked = true;
    const int automatic = rowOf("Automatic"), letter = rowOf("Letter"), tabloid = rowOf("Tabloid");
    ASSERT_GT(automatic, 0);
    ASSERT_GT(letter, 0);
    ASSERT_GT(tabloid, 0);
    const std::string autoRow = rowText(automatic), letterRow = rowText(letter);
    const size_t autoCol = autoRow.find("Automatic"), letterCol = letterRow.find("Letter");
    EXPECT_EQ(autoRow[autoCol - 1], '*');
    EXPECT_EQ(letterRow[letterCol - 1], '*');
    const int hi = uiColour(ROLE_HI_PLEASING), dim = uiColour(ROLE_DIM_PLEASING);
    EXPECT_EQ(cellAttr(letter, static_cast<int>(letterCol) + 1), hi & 0xFF);
    EXPECT_EQ(cellAttr(tabloid, static_cast<int>(rowText(tabloid).find("Tabloid")) + 1), dim & 0xFF);
    EXPECT_EQ(cellAttr(rowOf("Cassette"), static_cast<int>(rowText(rowOf("Cassette")).find("Cassette")) + 1),
              dim & 0xFF);
  };
  keys({ESC});
  std::string text;
  EXPECT_EQ(run("", &text), 0);
  EXPECT_TRUE(checked);
  bool bright[PAPER_BINS + PAPER_SIZES];
  paperMarkAvailable(8, bright);
  EXPECT_TRUE(bright[0]);                // the automatic feed
  EXPECT_FALSE(bright[1]);               // the upper tray
  EXPECT_TRUE(bright[PAPER_BINS + 0]);   // letter
  EXPECT_FALSE(bright[PAPER_BINS + 3]);  // tabloid
  EXPECT_TRUE(bright[PAPER_BINS + 4]);   // A4
  EXPECT_TRUE(bright[PAPER_BINS + 17]);  // custom: the platform printer takes any size
  paperMarkAvailable(1, bright);         // nothing comes from the upper tray
  EXPECT_FALSE(bright[PAPER_BINS + 0]);
  paperMarkAvailable(PAPER_PRINTER_DEFAULT, bright);
  int lit = 0;
  for (bool b : bright) lit += b;
  EXPECT_EQ(lit, 2) << "only the default bin and size";
}

TEST_F(PaperDialog, KeysMoveWrapAndEnd) {
  struct Case {
    const char* start;
    std::vector<int> keys;
    int result;
    const char* text;
  } cases[] = {
      {"", {ESC}, 0, ""},
      {"", {UP, ENTER}, 1, "Default"},                          // wraps to the printer default
      {"", {END, UP, ENTER}, 1, "Preferred"},                   // the row above it
      {"", {END, UP, UP, RIGHT, UP, F10}, 1, "Cassette, Custom"},
      {"Upper tray, Legal", {F10}, 1, "Upper tray, Legal"},     // the cursors start on the given paper
      {"Upper tray, Legal", {RIGHT, DOWN, LEFT, DOWN, F10}, 1, "Lower tray, Executive"},
      {"Default", {HOME, ENTER, HOME, ENTER}, 1, "Automatic, Letter"},
      {"Default", {LEFT, RIGHT, F10}, 1, "Default"},           // no size column from a default entry
      {"no paper at all", {DOWN, F10}, 1, "Upper tray, Letter"},
  };
  customPaperAllowed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " -> " + c.text);
    for (int k : c.keys) feed(k);
    if (std::string(c.text) == "Cassette, Custom") feed(ESC);  // the custom size beeps: leave
    std::string text;
    const int r = run(c.start, &text);
    if (std::string(c.text) == "Cassette, Custom") {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(beeps.size(), 1u) << "the custom size without form length";
      continue;
    }
    EXPECT_EQ(r, c.result);
    if (r) {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST_F(PaperDialog, ACustomSizeAsksWidthAndHeight) {
  customPaperAllowed = 1;
  keys({ENTER, END, ENTER});
  type("8,5");  // not a number here: beeps and asks again
  keys({ENTER});
  type("8.5");
  keys({ENTER});
  type("11");
  keys({ENTER});
  std::string text;
  ASSERT_EQ(run("", &text), 1);
  EXPECT_EQ(text, "Automatic, Custom : 8.5x11");
  EXPECT_EQ(beeps.size(), 1u);
  PaperRec p;
  ASSERT_EQ(paperParse(&p, text.c_str()), 1);
  EXPECT_EQ(p.pp_custom, 1);
  EXPECT_DOUBLE_EQ(p.pp_width, 8.5);
  EXPECT_DOUBLE_EQ(p.pp_height, 11);
  // Escape in the height goes back to the dialog, which Escape then leaves.
  keys({ENTER, END, ENTER});
  type("4");
  keys({ENTER, ESC, ESC});
  EXPECT_EQ(run("", &text), 0);
}

TEST_F(PaperDialog, PreferenceModeOffersNoPreferredPaper) {
  PrPaperEntry* papers = nullptr;
  PrBinEntry* bins = nullptr;
  uint16_t defPaper = 0, defBin = 0;
  int16_t custom = 0;
  ASSERT_EQ(prnPlatformPapers(&papers, &bins, &defPaper, &defBin, &custom), 1);
  prDescFree(0);  // no printer loaded: the lists are the preference printer's
  paperPrinter = PaperPrinter{};
  prefPaper.pp_paperEntry = papers;
  prefPaper.pp_binEntry = bins;
  paperPrefPrinter = PaperPrinter{1, defBin, defPaper};
  customPaperAllowed = custom;
  paperPrefMode = 1;
  std::string shown;
  onRead = [&](int) {
    if (shown.empty()) shown = screenDump();
  };
  // "Preferred" is no paper here: the cursors start on the first rows; End
  // then Up goes from the printer default straight to the last bin. The
  // printer has no cassette: its Letter is dim and not taken (a beep).
  keys({END, UP, ENTER, F10, ESC});
  std::string text;
  EXPECT_EQ(run("Preferred", &text), 0);
  EXPECT_EQ(beeps.size(), 1u);
  EXPECT_EQ(shown.find("Preferred"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Default"), std::string::npos) << shown;
  // Its own tray and a size it feeds there are taken.
  keys({ENTER, DOWN, DOWN, DOWN, DOWN, ENTER});
  EXPECT_EQ(run("", &text), 1);
  EXPECT_EQ(text, "Automatic, A4");
  keys({END, ENTER});
  EXPECT_EQ(run("", &text), 1);
  EXPECT_EQ(text, "Default");
  PaperRec p;
  ASSERT_EQ(paperParse(&p, text.c_str()), 1);
  EXPECT_EQ(p.pp_size, 1) << "the preference printer's default size";
  bool bright[PAPER_BINS + PAPER_SIZES];
  paperMarkAvailable(8, bright);
  EXPECT_TRUE(bright[PAPER_BINS + 0]);
  prefPaper.pp_paperEntry = nullptr;
  prefPaper.pp_binEntry = nullptr;
  prPaperListFree(papers);
  prBinListFree(bins);
}

TEST_F(PaperDialog, WithoutTheDialogOperationTwoAnswersCancelled) {
  paperUpcallsReset();
  PaperRec p{};
  EXPECT_EQ(paperDispatch(2, &p, "Automatic, Letter"), 0);
}

}  // namespace paperdlg_test
