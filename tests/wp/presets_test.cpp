// The presets' value rules over the sheet of "wpdoc.def" as installed: each
// changed option stored by its rule (or replaced and reported), unchanged
// options left alone, and the unchanged untitled document taking the presets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/ui/ling.h"
#include "wp/model/model.h"
#include "wp/output/presets.h"
#include "wp_support.h"

namespace {

class WpPresetsTest : public WpTest {
 protected:
  OptRec* list = nullptr;
  FileRec file{};
  void SetUp() override {
    WpTest::SetUp();
    static uint8_t lower[256];
    for (int i = 0; i < 256; ++i) lower[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    uint8_t* kept = chrLowerMap;
    chrLowerMap = lower;
    list = optListLoad(KORVE_BUILD_ROOT "/zqsys/wpdoc.def", &file, 0, FM_READ);
    chrLowerMap = kept;
    ASSERT_NE(list, nullptr);
    int i = 0;
    for (int n : {2155, 2156, 2157, 2247, 2114, 2115, 2116, 2080}) wpTestMessageSet(n, texts[i++].assign("m" + std::to_string(n)).c_str());
    wpTestMessageSet(1142, "udc");
    wpTestMessageSet(2186, "m2186 %d");
    wpTestMessageSet(2158, "m2158 %d");
    wpPresetsStore(list, 1);
    for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
    msgLastText[0] = 0;
  }
  void TearDown() override {
    optListFree(list, &file);
    WpTest::TearDown();
  }
  std::string texts[16];
  void setText(int key, const char* text) {
    OptRec* o = optFind(list, key);
    ASSERT_NE(o, nullptr) << key;
    memFree(&o->opt_text);
    o->opt_text = static_cast<char*>(memAlloc(std::strlen(text) + 1));
    std::memcpy(o->opt_text, text, std::strlen(text) + 1);
    o->opt_changed = 1;
  }
  void setChoice(int key, int choice) {
    OptRec* o = optFind(list, key);
    ASSERT_NE(o, nullptr) << key;
    o->opt_value = static_cast<int16_t>(choice);
    o->opt_changed = 1;
  }
};

TEST_F(WpPresetsTest, ChangedOptionsAreStoredByTheirRules) {
  WpPrefs& pf = *wpCtx.cx_prefs;
  WpGenSettings& s = pf.pf_viewOpts;
  struct Case {
    int key, choice;
    const char* text;
    const char* message;  // the last message shown, "" none
    int (*got)(const WpPrefs&);
    int want;
  };
  const Case cases[] = {
      {1, 4, nullptr, "", [](const WpPrefs& p) { return p.pf_pageWordA * 10 + p.pf_pageWordB; }, 22},
      {1, 1, nullptr, "", [](const WpPrefs& p) { return p.pf_pageWordA * 10 + p.pf_pageWordB; }, 11},
      {3, 4, nullptr, "", [](const WpPrefs& p) { return static_cast<int>(p.pf_lingA); }, 7},
      {10, 0, "40", "m2155", [](const WpPrefs& p) { return p.pf_viewOpts.idxLeft * 100000 + p.pf_viewOpts.idxRight; },
       720 * 100000 + 9360},
      {20, 0, "-0.5", "", [](const WpPrefs& p) { return static_cast<int>(p.pf_viewOpts.idxLevelIndent); }, -720},
      {17, 0, "3x", "m2114", [](const WpPrefs& p) { return static_cast<int>(p.pf_viewOpts.idxMainFont); }, 0},
      {27, 0, "3x", "m2186 4", [](const WpPrefs& p) { return static_cast<int>(p.pf_viewOpts.tocFont[3]); }, 0},
      {52, 0, "12", "m2247", [](const WpPrefs& p) { return static_cast<int>(p.pf_tableGap); }, 720},
      {52, 0, "0.25", "", [](const WpPrefs& p) { return static_cast<int>(p.pf_tableGap); }, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    s.idxMainFont = s.tocFont[3] = 9;
    pf.pf_tableGap = 1;
    if (c.text) setText(c.key, c.text);
    else setChoice(c.key, c.choice);
    msgLastText[0] = 0;
    wpPresetsStore(list, 0);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(c.got(pf), c.want);
    for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  }
}

TEST_F(WpPresetsTest, UnchangedOptionsKeepWhatIsStored) {
  WpPrefs& pf = *wpCtx.cx_prefs;
  // An inch value that still reads as shown keeps its twips (1000 would read back as 999).
  pf.pf_tableGap = 1000;
  setText(52, "0.694");
  optFind(list, 52)->opt_changed = 0;
  pf.pf_viewOpts.idxLeft = 1000;
  pf.pf_lingA = 5;
  wpPresetsStore(list, 0);
  EXPECT_EQ(pf.pf_tableGap, 1000);
  EXPECT_EQ(pf.pf_viewOpts.idxLeft, 1000);
  EXPECT_EQ(pf.pf_lingA, 5);
  // A dictionary name retyped in other case replaces the preset name.
  setText(5, "mine.udc");
  wpPresetsStore(list, 0);
  ASSERT_NE(pf.pf_texts[0], nullptr);
  EXPECT_STREQ(pf.pf_texts[0], "mine.udc");
  setText(5, "MINE.udc");
  wpPresetsStore(list, 0);
  ASSERT_NE(pf.pf_texts[0], nullptr);
  EXPECT_STREQ(pf.pf_texts[0], "MINE.udc");
}

TEST_F(WpPresetsTest, OnlyAnUnchangedUntitledDocumentTakesThePresets) {
  WpDocRec* d = use(build("head : <page 1 1 4 1 1>\npf pe : One<eod>\n"));
  WpPrefs& pf = *wpCtx.cx_prefs;
  pf.pf_tableGap = 1440;
  pf.pf_keepLines = 3;
  d->dc_tableGap = 720;
  wpDocMade = nullptr;
  EXPECT_EQ(wpPresetsToUntitled(), 0);
  wpDocMade = d;
  d->dc_changed = 1;
  EXPECT_EQ(wpPresetsToUntitled(), 0);
  EXPECT_EQ(d->dc_tableGap, 720);
  d->dc_changed = 0;
  EXPECT_EQ(wpPresetsToUntitled(), 1);
  EXPECT_EQ(d->dc_tableGap, 1440);
  EXPECT_EQ(d->dc_keepLines, 3);
  wpDocMade = nullptr;
}

}  // namespace

namespace {

class WpDocOptionsTest : public WpPresetsTest {};

TEST_F(WpDocOptionsTest, TheSheetShowsAndStoresTheDocumentsOptions) {
  WpDocRec* d = use(build("head : <page 1 1 4 1 1>\npf pe : One<eod>\n"));
  d->dc_pageWordA = 1, d->dc_pageWordB = 1;
  d->dc_opts.op_settings.idxLeft = 1000;
  d->dc_opts.op_settings.idxRight = 9360;
  d->dc_opts.op_paraNumRestart = 0;
  d->dc_tableGap = 720;
  d->dc_changed = 0;
  // F10 without changes: nothing moves, nothing is to be done, no change mark.
  ASSERT_EQ(wpDocOptFill(list, d), 1);
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  EXPECT_EQ(optFind(list, 1)->opt_value, 1);
  EXPECT_STREQ(optFind(list, 10)->opt_text, "0.694");
  EXPECT_EQ(wpDocOptApply(list, d), 0);
  EXPECT_EQ(d->dc_opts.op_settings.idxLeft, 1000);
  EXPECT_EQ(d->dc_tableGap, 720);
  EXPECT_EQ(d->dc_changed, 0);
  // Footnote choice 4: placement 2, restart 2, shown as 4 again; repaginate.
  setChoice(1, 4);
  EXPECT_EQ(wpDocOptApply(list, d) & 2, 2);
  EXPECT_EQ(d->dc_pageWordA, 2);
  EXPECT_EQ(d->dc_pageWordB, 2);
  EXPECT_EQ(d->dc_changed, 3);
  optFind(list, 1)->opt_value = 1;
  ASSERT_EQ(wpDocOptFill(list, d), 1);
  EXPECT_EQ(optFind(list, 1)->opt_value, 4);
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  // What each changed choice asks for, and a new first section number in the head line.
  struct Case {
    int key, choice, what;
  };
  const Case cases[] = {{49, 2, 3}, {50, 1, 4}, {53, 3, 2}, {54, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(wpDocOptFill(list, d), 1);
    for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
    setChoice(c.key, c.choice);
    EXPECT_EQ(wpDocOptApply(list, d), c.what);
  }
  EXPECT_EQ(d->dc_firstSect, 5);
  EXPECT_EQ(d->dc_head->ln_text->ck_text[3 + 2], 5);
}

int removed = 0;

TEST_F(WpDocOptionsTest, ADictionaryRenamedInCaseStaysOpen) {
  WpDocRec* d = use(build("head : <page 1 1 4 1 1>\npf pe : One<eod>\n"));
  d->dc_opts.op_settings.idxRight = 9360;
  d->dc_opts.op_texts[0] = wpStrDup("mine.udc");
  removed = 0;
  wpLingCalls.scRemoveUserDict = [](const char*) { return ++removed, 0; };
  const int16_t keptReady = lingState.spellReady;
  lingState.spellReady = 1;
  wpSpell.dictDoc = d;
  wpSpell.slots[0] = 0;
  ASSERT_EQ(wpDocOptFill(list, d), 1);
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  setText(5, "MINE.udc");
  wpDocOptApply(list, d);
  EXPECT_STREQ(d->dc_opts.op_texts[0], "MINE.udc");
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(wpSpell.slots[0], 0);
  // Another name lets the open one go; the new one is not found.
  setText(5, "other.udc");
  wpDocOptApply(list, d);
  EXPECT_STREQ(d->dc_opts.op_texts[0], "other.udc");
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(wpSpell.slots[0], 1);
  lingState.spellReady = keptReady;
  wpSpell.dictDoc = nullptr;
  wpLingCallsReset();
}

}  // namespace

namespace {

// F6 on a font option picks one of the document's fonts: its number becomes
// the option's text and is stored; F6 on another option beeps and changes
// nothing; a cancelled pick leaves the option as it was.
TEST_F(WpDocOptionsTest, F6PicksAFontForAFontOption) {
  static int picked, beeps;
  void (*keptSound)(int) = noiseSound;
  noiseSound = [](int) { ++beeps; };
  beeps = 0;
  superPrint.fontPick = [](int, int, int, const FontId* (*)(int*), FontId*, uint8_t*) { return picked; };
  WpDocRec* d = use(build("head : <page 1 1 4 1 1>\npf pe : One<eod>\n"));
  d->dc_opts.op_settings.idxRight = 9360;
  ASSERT_EQ(wpDocOptFill(list, d), 1);
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  keyCurrent = 320;
  struct Case {
    int key, pick;
    int result;
    const char* text;  // the option's text after the key
  } cases[] = {{14, 7, 2, "7"}, {17, -1, 2, nullptr}, {52, 5, 1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    OptRec* o = optFind(list, c.key);
    ASSERT_NE(o, nullptr);
    const std::string before = o->opt_text ? o->opt_text : "";
    picked = c.pick;
    EXPECT_EQ(wpDocOptKey(&o), c.result);
    EXPECT_EQ(std::string(o->opt_text ? o->opt_text : ""), c.text ? c.text : before);
    EXPECT_EQ(o->opt_changed, c.text ? 1 : 0);
    EXPECT_EQ(beeps, c.result == 1 ? 1 : 0);
    beeps = 0;
  }
  wpDocOptApply(list, d);
  EXPECT_EQ(d->dc_opts.op_settings.idxHeadFont, 7);
  keyCurrent = 0;
  superPrintReset();
  noiseSound = keptSound;
}

}  // namespace

namespace {

// The user's copy of "wpdoc.def" opens only for reading (permissions, another
// session's lock; the file layer's open is refused for writing, since the
// tests may run as root): the presets sheet says 2050 before it opens, still
// runs, and F10 gives the presets the values typed while the user's copy and
// the installation's file stay as they were.
int (*keptPresetsOpen)(FileRec*);
int refuseWritingDocDefaults(FileRec* f) {
  const std::string path = f->path;
  if ((f->mode & 0x8002) && path.size() >= 9 && path.compare(path.size() - 9, 9, "wpdoc.def") == 0) return 0;
  return keptPresetsOpen(f);
}

using WpPresetsScreenTest = WpScreenTest;

TEST_F(WpPresetsScreenTest, AFileOpenOnlyForReadingSays2050AndTheValuesStillReachThePresets) {
  static uint8_t lower[256];
  for (int i = 0; i < 256; ++i) lower[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  uint8_t* keptMap = chrLowerMap;
  chrLowerMap = lower;
  const char* keptInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";
  keptPresetsOpen = fileHooks.open;
  fileHooks.open = refuseWritingDocDefaults;
  const std::string installed = KORVE_BUILD_ROOT "/zqsys/wpdoc.def";
  auto slurp = [](const std::string& p) {
    std::string s;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
      char b[4096];
      for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
      std::fclose(f);
    }
    return s;
  };
  const std::string before = slurp(installed);
  ASSERT_FALSE(before.empty());
  const char* settings = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(settings, nullptr);
  const std::string own = std::string(settings) + "/korvelune/wpdoc.def";
  std::filesystem::create_directories(std::string(settings) + "/korvelune");
  if (FILE* f = std::fopen(own.c_str(), "wb")) {
    std::fwrite(before.data(), 1, before.size(), f);
    std::fclose(f);
  }
  wpTestMessageSet(2050, "m2050");
  msgLastText[0] = 0;
  WpPrefs& pf = *wpCtx.cx_prefs;
  pf.pf_tableGap = 1;
  // Down to the gap between table columns, 1.25 typed, F10; then an Escape
  // that only a sheet still open would take.
  for (int i = 0; i < 52; ++i) wpTestKeys({336});
  wpTestKeys({'1', '.', '2', '5', 749, 324, 763});
  EXPECT_EQ(wpPresets(0), 6);
  EXPECT_EQ(wpTestKeysLeft(), 1);
  EXPECT_STREQ(msgLastText, "m2050");
  EXPECT_EQ(pf.pf_tableGap, 1800);
  EXPECT_EQ(slurp(installed), before);
  EXPECT_EQ(slurp(own), before);
  std::remove(own.c_str());
  fileHooks.open = keptPresetsOpen;
  sysInstallPath = keptInstall;
  chrLowerMap = keptMap;
}

}  // namespace
