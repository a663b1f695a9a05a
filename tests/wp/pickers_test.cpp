// The font pickers on a headless screen, driven by posted keys through the
// list prompter: what each offers and the answer it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/event.h"
#include "supervisor/key.h"
#include "supervisor/keyhooks.h"
#include "tests/common/headless_screen.h"
#include "tests/common/built_names.h"
#include "tests/wp/wp_support.h"
#include "wp/core/fonts.h"

namespace {

const int kDown = 336;  // the cursor-down key

class Pickers : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  void SetUp() override {
    WpTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    keyUpcallsReset();
    keyUp.nap = [](int) {};
    keyReset();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    wpTestPrinter.fonts = {{"Sans", 30, {}}};
    d = use(build("format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
                  "pf pe fmt=1 : x<eod>\n"));
  }
  void TearDown() override {
    builtNamesUnbind();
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
  keys({kDown, KEY_ENTER});
  ASSERT_EQ(wpFontPickSlot(1, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "4");
  keys({kDown, KEY_ENTER});
  ASSERT_EQ(wpFontPickSlot(0, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "\"Sans 10pt bold\"");
  keys({KEY_ESCAPE});
  EXPECT_EQ(wpFontPickSlot(1, reply, sizeof reply), 0);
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
  // Several, 1 to 31 with a name, all marked to begin with: a pick takes a
  // mark off (the list comes back on the entry picked).
  keys({KEY_ENTER, KEY_ESCAPE});
  ASSERT_EQ(wpFontPickPrefs(reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "5 9 ");
  keys({KEY_ENTER, kDown, KEY_ENTER, kDown, KEY_ENTER, KEY_ESCAPE});
  EXPECT_EQ(wpFontPickPrefs(reply, sizeof reply), 0) << "nothing left marked";
}

TEST_F(Pickers, SlotsNotInUse) {
  slot(0, "Sans 12pt");
  slot(3, "Sans 10pt");
  slot(7, "Sans 9pt");
  char reply[300];
  keys({kDown, kDown, KEY_ENTER, KEY_ESCAPE});  // unmark 7
  ASSERT_EQ(wpFontsNotInUse(1, reply, sizeof reply), 1);
  EXPECT_STREQ(reply, "3 ");
  EXPECT_EQ(wpFontPickRan, 1);
}
