// The printer description editor from the main menu (system, descriptions), in
// the default look, headless, in a tmux pane and in a window: the PCL laser
// named on the command's prompt, its title typed anew, F9 to the fonts and
// back to the general section, F10 and the store question: the user library
// then holds the changed description. Escape on the sheet stores nothing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <string>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace printer_desc_e2e {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Whether any file of the folder (and its subfolders) holds the bytes.
bool anyFileHolds(const std::string& dir, const std::string& what) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (e->d_type == DT_DIR) found = found || anyFileHolds(path, what);
    else found = found || has(e2eSlurp(path), what);
  }
  closedir(d);
  return found;
}

// System, descriptions, named; the title (the sheet's fourth row) typed over;
// F9, the fonts, F9, the general section, F9, the text styles; F10 and "l"
// for the user library.
const char kEdit[] =
    "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nd\n{idle}\nn\n{idle}\npcl300\n{Enter}\n{idle}\n"
    "{Down}{Down}{Down}\n{idle}\nA changed laser\n{Down}\n{idle}\n"
    "{F9}\n{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{dump @fonts.txt}\n"
    "{F9}\n{idle}\n{Enter}\n{idle}\n{dump @general.txt}\n"
    "{F9}\n{idle}\n{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}\n{idle}\n{dump @styles.txt}\n"
    "{F10}\n{idle}\nl\n{idle}\n{dump @after.txt}\n{quit}\n";

void editFromTheMenus(E2eDisplay d, int xDisplay = 0) {
  E2eDir inst, out, home;
  e2eCopyInstallation(inst);
  const std::string keys = e2eInFolder(kEdit, out.path + "/");
  // The user library lies in the home folder.
  std::map<std::string, std::string> env = {{"KORVE", inst.path}, {"HOME", home.path}, {"ZQDEFS_HOME", ""}};
  E2eResult r;
  switch (d) {
    case TMUX: r = e2eRunTmux({}, env, keys, inst); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      r = e2eRun({}, env, keys, 120);
      break;
    default: r = e2eRun({}, env, keys, 120); break;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fonts = e2eSlurp(out.file("fonts.txt"));
  EXPECT_TRUE(has(fonts, "Font number")) << fonts;
  EXPECT_TRUE(has(fonts, "Description pcl300.cpd")) << fonts;
  const std::string general = e2eSlurp(out.file("general.txt"));
  EXPECT_TRUE(has(general, "General: the printer's names")) << general;
  EXPECT_TRUE(has(general, "A changed laser")) << general;
  // Every text style row says what it switches, the two spare ones too.
  const std::string styles = e2eSlurp(out.file("styles.txt"));
  for (const char* row : {"Text styles:", "Italic: on", "Spare style 1: on", "Spare style 1: off"})
    EXPECT_TRUE(has(styles, row)) << row << "\n" << styles;
  EXPECT_FALSE(has(styles, "Item ")) << styles;
  EXPECT_TRUE(has(e2eSlurp(out.file("after.txt")), "KORVELUNE MAIN MENU")) << e2eSlurp(out.file("after.txt"));
  EXPECT_TRUE(e2eWaitForFile(home.file("resource.lrl")));
  EXPECT_TRUE(has(e2eSlurp(home.file("resource.lrl")), "A changed laser")) << "the description was not stored";
  EXPECT_FALSE(anyFileHolds(inst.file("resource"), "A changed laser")) << "the system library is unchanged";
}

TEST(PrinterDescRun, TheEditorStoresTheChangeHeadless) { editFromTheMenus(HEADLESS); }

TEST(PrinterDescRun, TheEditorInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  editFromTheMenus(TMUX);
}

TEST(PrinterDescRun, TheEditorInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  editFromTheMenus(WINDOW, x.display);
}

TEST(PrinterDescRun, EscapeStoresNothingAndAMissingSheetIsReported) {
  E2eDir inst, out, home;
  e2eCopyInstallation(inst);
  const std::map<std::string, std::string> env = {{"KORVE", inst.path}, {"HOME", home.path}, {"ZQDEFS_HOME", ""}};
  const std::string keys = e2eInFolder(
      "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nd\n{idle}\nn\n{idle}\npcl300\n{Enter}\n{idle}\n"
      "{Down}{Down}{Down}\n{idle}\nNot kept\n{Down}\n{idle}\n{Esc}\n{idle}\ny\n{idle}\n{quit}\n",
      out.path + "/");
  E2eResult r = e2eRun({}, env, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(anyFileHolds(inst.file("resource"), "Not kept"));
  EXPECT_FALSE(anyFileHolds(home.path, "Not kept"));
  // Without printer.def the command ends with its message.
  ASSERT_EQ(std::remove(inst.file("zqsys/printer.def").c_str()), 0);
  r = e2eRun({}, env,
             "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nd\n{idle}\nn\n{idle}\npcl300\n{Enter}\n{idle}\n"
             "{dump " + out.path + "/nosheet.txt}\n{Enter}\n{idle}\n{quit}\n",
             60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(e2eSlurp(out.file("nosheet.txt")), "(printer.def) cannot be read")) << e2eSlurp(out.file("nosheet.txt"));
}

// Every section the F9 list offers, walked item by item down to its end: no
// row is labelled by its item's number instead of by what it sets.
TEST(PrinterDescRun, EveryRowSaysWhatItSets) {
  E2eDir inst, out, home;
  e2eCopyInstallation(inst);
  const std::map<std::string, std::string> env = {{"KORVE", inst.path}, {"HOME", home.path}, {"ZQDEFS_HOME", ""}};
  const int kSections = 10, kPages = 10, kRows = 18;
  std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nd\n{idle}\nn\n{idle}\npcl300\n{Enter}\n{idle}\n";
  for (int s = 0; s < kSections; ++s) {
    keys += "{F9}\n{idle}\n" + e2eRepeat("{Down}", s) + "{Enter}\n{idle}\n";
    for (int p = 0; p < kPages; ++p)
      keys += "{dump " + out.file("s" + std::to_string(s) + "p" + std::to_string(p) + ".txt") + "}\n" +
              e2eRepeat("{Down}", kRows) + "\n{idle}\n";
  }
  // The fonts, one after another (PgDn): rows of several values show those
  // values and blanks only, whatever the row drawn there before held.
  keys += "{F9}\n{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
  for (int f = 0; f < 4; ++f) keys += "{PgDn}\n{idle}\n{dump " + out.file("font" + std::to_string(f) + ".txt") + "}\n";
  keys += "{quit}\n";
  E2eResult r = e2eRun({}, env, keys, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string all;
  for (int s = 0; s < kSections; ++s)
    for (int p = 0; p < kPages; ++p) all += e2eSlurp(out.file("s" + std::to_string(s) + "p" + std::to_string(p) + ".txt"));
  // The walk reached the sections' own rows (the fonts' last measures, the
  // spare text styles) and found no row named by a number.
  for (const char* row : {"Descent below the base line", "Spare feature: on", "Spare setting 3", "Graphics and colour"})
    EXPECT_TRUE(has(all, row)) << row;
  for (size_t at = all.find("Item "); at != std::string::npos; at = all.find("Item ", at + 1))
    EXPECT_FALSE(at + 5 < all.size() && all[at + 5] >= '0' && all[at + 5] <= '9') << all.substr(at, 40);
  int widthRows = 0;
  for (int f = 0; f < 4; ++f)
    for (const std::string& line : e2eLines(e2eSlurp(out.file("font" + std::to_string(f) + ".txt")))) {
      size_t at = line.find("Widths of characters ");
      if (at == std::string::npos) continue;
      ++widthRows;
      // After "a to b": digits and blanks up to the frame.
      std::string values = line.substr(line.find(" to ", at) + 4);
      for (char c : values.substr(0, values.rfind("\xe2\x95\x91")))
        EXPECT_TRUE(c == ' ' || (c >= '0' && c <= '9')) << line;
    }
  EXPECT_GT(widthRows, 0);
}

}  // namespace printer_desc_e2e
