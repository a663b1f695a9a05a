// The font pickers on a headless screen, driven by posted keys: each is the
// printer's font picker over the document's slots or the preference fonts,
// and leaves its answer as the argument prompter takes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/event.h"
#include "print/setup/fontmap.h"
#include "print/setup/fontpick.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "tests/common/headless_screen.h"
#include "tests/common/built_names.h"
#include "tests/wp/wp_support.h"
#include "wp/model/fonts.h"

namespace {

const int kDown = 336;  // the cursor-down key
const int kF6 = 320, kF8 = 322;

class Pickers : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  decltype(SuperPrintCalls::fontPick) savedPick = nullptr;
  void SetUp() override {
    WpTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    keyUpcallsReset();
    keyUp.nap = [](int) {};
    keyReset();
    savedPick = superPrint.fontPick;
    superPrint.fontPick = prFontPick;
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    wpTestPrinter.fonts = {{"Sans", 30, {}}};
    d = use(build("format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
                  "pf pe fmt=1 : x<eod>\n"));
  }
  void TearDown() override {
    builtNamesUnbind();
    superPrint.fontPick = savedPick;
    keyReset();
    keyUpcallsReset();
    headlessScreenClose();
    WpTest::TearDown();
  }
  static void keys(std::initializer_list<int> codes) {
    for (int code : codes) {
      GioEvent ev{};
      ev.code = code;
      ev.source = EV_SRC_KEYBOARD;
      ev.window = gioCurrent;
      evPost(&ev);
    }
  }
  void slot(int n, const char* text) {
    FontId f;
    ASSERT_EQ(fidParse(text, &f), 1) << text;
    ASSERT_EQ(wpFontSlotMake(&f, d, n, 0), n);
  }
};

}  // namespace

TEST_F(Pickers, OneSlotByNumberOrByDescription) {
  slot(0, "Sans 12pt");
  slot(4, "Sans 10pt bold");
  char reply[300];
  // The base font's entry first; the number answer, then the description.
  keys({kDown, KEY_ENTER});
  ASSERT_EQ(wpFontPickSlot(1, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "4");
  keys({kDown, KEY_ENTER});
  ASSERT_EQ(wpFontPickSlot(0, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "\"Sans 10pt bold\"");
  // A number typed on the prompt row.
  keys({'4', KEY_ENTER});
  ASSERT_EQ(wpFontPickSlot(1, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "4");
  keys({KEY_ESCAPE});
  EXPECT_EQ(wpFontPickSlot(1, reply, sizeof reply), 0);
  // F6 defines a new font in the font sheet: the first free number, and the
  // sheet's description as the current font.
  auto savedSheet = prFontSelectUp;
  prFontSelectUp = [](FontId* f) { return fidParse("Sans 14pt", f); };
  keys({kF6});
  ASSERT_EQ(wpFontPickSlot(1, reply, sizeof reply), 1);
  prFontSelectUp = savedSheet;
  EXPECT_STREQ(reply, "1");
  EXPECT_STREQ(fidFormat(&wpFontCur), "Sans 14pt");
}

TEST_F(Pickers, PreferenceFonts) {
  ASSERT_EQ(wpPrefFontSet(0, "Sans 12pt"), 1);
  ASSERT_EQ(wpPrefFontSet(2, "not a font"), 1);
  ASSERT_EQ(wpPrefFontSet(5, "Typewriter 10pt"), 1);
  ASSERT_EQ(wpPrefFontSet(9, "Sans 8pt"), 1);
  char reply[300];
  // One: the unparsable name is not offered.
  keys({kDown, KEY_ENTER});
  ASSERT_EQ(wpFontPickPref(reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "5");
  // Several, 1 to 31: F8 marks every one, typed numbers mark those, Enter
  // alone the one under the cursor; Escape marks nothing.
  keys({kF8, KEY_ENTER});
  ASSERT_EQ(wpFontPickPrefs(reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "5 9 ");
  keys({'9', KEY_ENTER});
  ASSERT_EQ(wpFontPickPrefs(reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "9 ");
  keys({KEY_ENTER});
  ASSERT_EQ(wpFontPickPrefs(reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "5 ");
  keys({KEY_ESCAPE});
  EXPECT_EQ(wpFontPickPrefs(reply, sizeof reply), 0);
}

// Only the slots nothing uses may be marked, so a slot in use is never
// handed to the removal as unused.
TEST_F(Pickers, SlotsNotInUse) {
  slot(0, "Sans 12pt");
  slot(3, "Sans 10pt");
  slot(7, "Sans 9pt");
  char reply[300];
  keys({kF8, KEY_ENTER});  // every markable slot: not the base font 0
  ASSERT_EQ(wpFontsNotInUse(1, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "3 7 ");
  EXPECT_EQ(wpFontPickRan, 1);
  EXPECT_EQ(wpFontMarks[0], 0);
  keys({kDown, KEY_ENTER});
  ASSERT_EQ(wpFontsNotInUse(1, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "3 ");
  EXPECT_EQ(wpFontMarks[7], 0) << "left unmarked";
}
