// The configuration: loading the 35 keys with absent values, font description
// lines, saves that write every key, the checks of the dialog, and the
// configuration and font dialogs run headless from key scripts.
#include "platform/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/profile.h"
#include "host/dialog.h"
#include "platform/app.h"
#include "platform/later.h"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/korvecfgXXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "";
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string operator/(const char* name) const { return path + "/" + name; }
};

void writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}
std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// The keys of a section in file order.
std::vector<std::string> sectionKeys(const std::string& file, const char* section) {
  std::vector<char> buf(8192);
  int n = iniReadString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), file.c_str());
  std::vector<std::string> keys;
  for (int at = 0; at < n; at += static_cast<int>(keys.back().size()) + 1) keys.emplace_back(buf.data() + at);
  return keys;
}
std::string value(const std::string& file, const char* key) {
  char buf[300];
  iniReadString("Configuration", key, "<absent>", buf, sizeof buf, file.c_str());
  return buf;
}

// Empties the focused edit (at most 12 characters).
std::string clear() {
  std::string s = "{End}";
  for (int i = 0; i < 12; ++i) s += "{Backspace}";
  return s;
}

const char* const fontLine = "-13 0 0 0 400 0 0 0 0 0 0 0 49 \"DejaVu Sans Mono\"";

class ConfigTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file;
  int self = 0;
  char oldCwd[4096] = "";
  void SetUp() override {
    file = dir / "korve.ini";
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    unsetenv("KORVE_INPUT");
    ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
    ASSERT_EQ(gioAppCreate(&self, 1, nullptr), 1);
    char setting[] = "";
    gioLoadLanguage(setting, KORVE_BUILD_ROOT);
    ASSERT_NE(cfgLanguage(), nullptr) << "bin/kleng.dll is not built";
    std::snprintf(cfgProfileName, sizeof cfgProfileName, "%s", file.c_str());
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd), 0);
    cfgTableClear(IniKeyTable);
    std::snprintf(cfgProfileName, sizeof cfgProfileName, "korve.ini");
    gioLaterReset();
    sysLibFree(gioResInstance() != gioInstance() ? gioResInstance() : nullptr);
    gioAppFree();
    hostShutdown();
  }
  // Runs the configuration dialog from a key script; answers what the
  // message boxes said on stderr.
  std::string runDialog(const std::string& script) {
    EXPECT_EQ(hostScriptLoad(script.c_str(), dir.path.c_str()), 1);
    testing::internal::CaptureStderr();
    cfgDialog(0);
    return testing::internal::GetCapturedStderr();
  }
};

}  // namespace

TEST_F(ConfigTest, LoadGivesAbsentIntegersMinusOneAndReadersTheirDefaults) {
  writeText(file, std::string("[Configuration]\r\nTitle=My Office\r\nColumns=100\r\nFontBase=") + fontLine +
                      "\r\nWindowsFont=-11 0 0 0 700 1 0 0 1 0 0 5 0 \"Cour\r\n[Other]\r\nRows=50\r\n");
  IniKey* t = cfgTableNew();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(cfgLoad(t, file.c_str(), 0), 1);
  EXPECT_EQ(t[1].ival, -1);                   // Rows: only another section has it
  EXPECT_EQ(cfgInt("Rows", 25, t), 25);
  EXPECT_EQ(cfgInt("Columns", 80, t), 100);
  EXPECT_EQ(cfgInt("columns", 80, t), 80);    // names compare exactly
  EXPECT_STREQ(cfgString("Title", "Korvelune", t), "My Office");
  EXPECT_STREQ(cfgString("OpeningBitmap", "built-in", t), "built-in");
  CfgFontDesc d;
  ASSERT_EQ(cfgFontDesc(0, &d, t), 1);
  EXPECT_EQ(d.height, -13);
  EXPECT_EQ(d.pitchFamily, 49);
  char face[40];
  cfgFontFace(&d, face, sizeof face);
  EXPECT_STREQ(face, "DejaVu Sans Mono");
  ASSERT_EQ(cfgFontDesc(23, &d, t), 1);       // "WindowsFont"; no closing quote: the rest of the line
  cfgFontFace(&d, face, sizeof face);
  EXPECT_STREQ(face, "Cour");
  EXPECT_EQ(d.weight, 700);
  EXPECT_EQ(d.italic, 1);
  EXPECT_EQ(d.quality, 5);
  EXPECT_EQ(cfgFontDesc(1, &d, t), 0);        // empty slot
  EXPECT_EQ(cfgFontDesc(24, &d, t), 0);       // past the table
  // With "keep", absent values leave the old ones.
  writeText(file, "[Configuration]\r\nColumns=90\r\n");
  ASSERT_EQ(cfgLoad(t, file.c_str(), 1), 1);
  EXPECT_EQ(cfgInt("Columns", 80, t), 90);
  EXPECT_STREQ(cfgString("Title", "", t), "My Office");
  EXPECT_EQ(cfgFontDesc(0, &d, t), 1);
  cfgTableFree(t);
}

TEST_F(ConfigTest, StartUpLoadFindsTheFileAndFillsTheWindowLayersHooks) {
  writeText(file, std::string("[Configuration]\nColumns=120\nTitle=T\nFontBase=") + fontLine + "\n");
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  char arg0[] = "korvelune";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(iniConfigLoad(1, argv), 1);
  EXPECT_STREQ(cfgProfileName, "./korve.ini");
  EXPECT_EQ(gioLater.configInt("Columns", 80), 120);
  EXPECT_EQ(gioLater.configInt("Rows", 25), 25);
  EXPECT_STREQ(gioLater.configText("Title"), "T");
  EXPECT_STREQ(gioLater.configText("FontBase"), "DejaVu Sans Mono");  // a font key gives its face
  EXPECT_STREQ(gioLater.configText("WindowsFont"), "");
  gioLater.configWriteInt("LastXPosition", 44);
  EXPECT_EQ(value(file, "LastXPosition"), "44");
  // With no file anywhere the name itself is used and every key is absent.
  std::filesystem::remove(file);
  EXPECT_EQ(iniConfigLoad(1, argv), 1);
  EXPECT_STREQ(cfgProfileName, "korve.ini");
  for (const IniKey& k : IniKeyTable)
    EXPECT_EQ(k.kind == CFG_INT ? k.ival : -1, -1) << k.name;
  EXPECT_STREQ(gioLater.configText("Title"), "");
}

TEST_F(ConfigTest, FontLinesReadAndWriteBack) {
  struct {
    const char* line;
    const char* formatted;
  } cases[] = {
      {fontLine, fontLine},
      {"  -8   2 0 0 700 1 1 1 2 3 4 5 6 \"A B\" tail", "-8 2 0 0 700 1 1 1 2 3 4 5 6 \"A B\""},
      {"-10 0 0 0 400", "-10 0 0 0 400 0 0 0 0 0 0 0 0 \"\""},                 // no face
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 \"Caf\xE9", "1 2 3 4 5 6 7 8 9 10 11 12 13 \"Caf\xE9\""},
  };
  for (const auto& c : cases) {
    CfgFontDesc d;
    ASSERT_EQ(cfgFontParse(c.line, &d), 1);
    char out[200];
    ASSERT_GT(cfgFontFormat(&d, out, sizeof out), 0);
    EXPECT_STREQ(out, c.formatted) << c.line;
  }
}

TEST_F(ConfigTest, ChecksRefuseTooFewColumnsAndRows) {
  struct {
    int columns, rows;
    const char* msg;  // null: passes
    int control;
  } cases[] = {
      {80, 25, nullptr, 0},  {0, 0, nullptr, 0},   {200, 60, nullptr, 0},
      {79, 25, "Columns must be at least 80", 102},
      {-1, 25, "Columns must be at least 80", 102},  // 4294967295, as shown with no file
      {80, 24, "Rows must be at least 25", 101},
      {79, 24, "Columns must be at least 80", 102},  // columns first
  };
  IniKey* t = cfgTableNew();
  ASSERT_NE(t, nullptr);
  for (const auto& c : cases) {
    t[2].ival = c.columns;
    t[1].ival = c.rows;
    char msg[100] = "";
    int control = 0;
    EXPECT_EQ(cfgCheck(t, msg, sizeof msg, &control), c.msg ? 0 : 1) << c.columns << "x" << c.rows;
    if (c.msg) {
      EXPECT_STREQ(msg, c.msg);
      EXPECT_EQ(control, c.control);
    }
  }
  cfgTableFree(t);
}

TEST_F(ConfigTest, ScreenFontChoiceSetsNameWidthAndHeight) {
  struct {
    const char* value;
    const char* name;
    int width, height;
  } cases[] = {
      {"kff8x14.fon,8,14", "kff8x14.fon", 8, 14},
      {"mine.fon", "mine.fon", 7, 13},
      {"mine.fon,,", "mine.fon", 7, 13},
      {"mine.fon,9", "mine.fon", 9, 13},
  };
  IniKey* t = cfgTableNew();
  ASSERT_NE(t, nullptr);
  for (const auto& c : cases) {
    ASSERT_EQ(cfgApplyScreenFont(t, c.value), 1);
    EXPECT_STREQ(cfgString("KorveluneFontName", "", t), c.name);
    EXPECT_EQ(cfgInt("KorveluneFontWidth", 0, t), c.width);
    EXPECT_EQ(cfgInt("KorveluneFontHeight", 0, t), c.height);
  }
  cfgTableFree(t);
}

TEST_F(ConfigTest, EverySaveWritesAll35KeysThatReadBack) {
  writeText(file, "; my settings\n[Configuration]\nTitle=Mine\nLastXPosition=12\n[Keep]\nx=1\n");
  IniKey* t = cfgTableNew();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(cfgLoad(t, file.c_str(), 0), 1);
  ASSERT_EQ(cfgSave(t, file.c_str()), 1);
  std::vector<std::string> keys = sectionKeys(file, "Configuration");
  // Keys already there keep their place; the others follow in table order.
  std::vector<std::string> want = {"Title", "LastXPosition"};
  for (int i = 0; i < CFG_KEYS; ++i)
    if (std::find(want.begin(), want.end(), IniKeyTable[i].name) == want.end()) want.push_back(IniKeyTable[i].name);
  EXPECT_EQ(keys, want);
  EXPECT_EQ(value(file, "LastXPosition"), "12");
  EXPECT_EQ(value(file, "LastYPosition"), "-1");
  EXPECT_EQ(value(file, "FontBase"), "");
  EXPECT_EQ(readText(file).substr(0, 14), "; my settings\n");
  EXPECT_EQ(sectionKeys(file, "Keep"), std::vector<std::string>{"x"});
  IniKey* back = cfgTableNew();
  ASSERT_EQ(cfgLoad(back, file.c_str(), 0), 1);
  for (int i = 0; i < CFG_KEYS; ++i) EXPECT_EQ(back[i].ival, t[i].ival) << IniKeyTable[i].name;
  EXPECT_STREQ(cfgString("Title", "", back), "Mine");
  cfgTableFree(back);
  cfgTableFree(t);
  // A file that cannot be written is reported.
  IniKey* e = cfgTableNew();
  EXPECT_EQ(cfgSave(e, "/nonexistent/folder/korve.ini"), 0);
  cfgTableFree(e);
}

TEST_F(ConfigTest, DialogRefusesTooFewColumnsAndSavesEveryKeyOnceFixed) {
  writeText(file, "[Configuration]\r\nTitle=Office\r\nColumns=79\r\nRows=25\r\nLastXPosition=7\r\nSaveOnExit=1\r\n");
  std::string before = readText(file);
  // Save refused, then cancelled: the section is as it was.
  std::string said = runDialog("{Enter}{Esc}\n");
  EXPECT_NE(said.find("Korvelune Configuration: Invalid entry: Columns must be at least 80"), std::string::npos) << said;
  EXPECT_EQ(said.find("restarted"), std::string::npos);
  EXPECT_EQ(sectionKeys(file, "Configuration").size(), 5u);
  EXPECT_EQ(value(file, "Columns"), "79");
  // The built-in screen-font choices were written into their section.
  EXPECT_EQ(sectionKeys(file, "Korvelune Fonts").size(), 6u);

  // Refused, the focus goes to Columns: type a good number and save.
  said = runDialog("{Enter}{End}{Backspace}{Backspace}100{Enter}\n");
  EXPECT_NE(said.find("Korvelune Configuration: Changes will not be in effect until Korvelune is restarted"),
            std::string::npos)
      << said;
  EXPECT_EQ(sectionKeys(file, "Configuration").size(), static_cast<size_t>(CFG_KEYS));
  EXPECT_EQ(value(file, "Columns"), "100");
  EXPECT_EQ(value(file, "LastXPosition"), "7");
  EXPECT_EQ(value(file, "SaveOnExit"), "1");    // not in the dialog: kept
  EXPECT_EQ(value(file, "ShowTaskBar"), "-1");  // absent: written as -1
  EXPECT_EQ(value(file, "UseModernLook"), "1"); // absent (-1): shown set, saved as 1
  EXPECT_EQ(IniKeyTable[3].ival, 1);            // the live "SaveOnExit" took the saved value
}

TEST_F(ConfigTest, WithNoFileTheDialogShowsUnsignedMinusOneAndASaveCreatesTheFile) {
  std::string said = runDialog("{Enter}{Esc}\n");
  EXPECT_NE(said.find("Columns must be at least 80"), std::string::npos) << said;
  std::filesystem::remove(file);
  // Title, Columns, Rows typed; the program started again reads them back.
  said = runDialog("{End}X{Tab}" + clear() + "132{Tab}" + clear() + "43{Enter}\n");
  EXPECT_NE(said.find("restarted"), std::string::npos) << said;
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  cfgTableClear(IniKeyTable);
  iniConfigLoad(0, nullptr);
  EXPECT_EQ(cfgInt("Columns", 0, nullptr), 132);
  EXPECT_EQ(cfgInt("Rows", 0, nullptr), 43);
  EXPECT_STREQ(cfgString("Title", "", nullptr), "X");
  // Both check boxes showed set for the absent values, and were saved so.
  EXPECT_EQ(cfgInt("UseKorveluneFonts", 5, nullptr), 1);
  EXPECT_EQ(cfgInt("UseModernLook", 5, nullptr), 1);
  EXPECT_STREQ(cfgString("KorveluneFontName", "", nullptr), "kff8x16.fon");
}

TEST_F(ConfigTest, DialogSavesTheChosenScreenFont) {
  writeText(file, "[Configuration]\nColumns=80\nRows=25\nUseKorveluneFonts=1\n");
  // Title, Columns, Rows, the check box, then the list: the last choice is
  // selected (no font name yet); one up is "8x14 DOS WYSIWYG".
  std::string said = runDialog("{Tab}{Tab}{Tab}{Tab}{Up}{Enter}\n");
  EXPECT_NE(said.find("restarted"), std::string::npos) << said;
  EXPECT_EQ(value(file, "KorveluneFontName"), "kff8x14.fon");
  EXPECT_EQ(value(file, "KorveluneFontWidth"), "8");
  EXPECT_EQ(value(file, "KorveluneFontHeight"), "14");
}

TEST_F(ConfigTest, DialogNeverReportsASaveThatDidNotHappen) {
  std::snprintf(cfgProfileName, sizeof cfgProfileName, "/nonexistent/folder/korve.ini");
  std::string said = runDialog("{Tab}" + clear() + "80{Tab}" + clear() + "25{Enter}{Esc}\n");
  EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
  EXPECT_EQ(said.find("restarted"), std::string::npos) << said;
}

TEST_F(ConfigTest, FontDialogSetsTheStyleFontsDescription) {
  writeText(file, "[Configuration]\nColumns=80\nRows=25\nUseKorveluneFonts=0\n");
  // Five Tabs reach "&Define..." for the selected "Base Font"; in the font
  // dialog: the first family, 10 points, ClearType; then Alt+S saves.
  std::string said = runDialog(
      "{Tab}{Tab}{Tab}{Tab}{Tab}{Enter}"
      "{Home}{Tab}{Home}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Tab}{Space}{Enter}"
      "{Alt+S}\n");
  EXPECT_NE(said.find("restarted"), std::string::npos) << said;
  std::string base = value(file, "FontBase");
  EXPECT_EQ(base.rfind("-13 0 0 0 400 0 0 0 1 0 0 5 0 \"", 0), 0u) << base;
  EXPECT_GT(base.size(), 32u);  // a face was chosen
  EXPECT_EQ(value(file, "FontItalic"), "");
}
