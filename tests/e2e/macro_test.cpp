// Keyboard macros from the main menu: record the keys that open a menu on a
// key, pause the recording while the recording is ended from the menu, play
// the key back, then list the macros read-only and leave the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_support.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The main menu's "system macros" word with a word for each sub-command of
// the macro command, as the installed tree is meant to have them.
const char* const macroWords =
    "  macros : Record, name and keep keyboard macros\n"
    "    record =1 !7 : Record the keys you type as the macro of a key\n"
    "    finish =7 !7 : End the recording of a macro\n"
    "    edit =6 !7 : Change the keys of a macro\n"
    "    view =5 !7 : List every macro\n"
    "    delete =0 !7 : Remove the macro of a key\n"
    "    clear =3 !7 : Remove every macro\n"
    "    load =2 <file \"Macro file to load:\"> !7 : Read macros from a file\n"
    "    save =4 <file \"Save the macros in file:\"> !7 : Keep the macros in a file\n";

// An installation beside the build's, whose overlays are built from the
// sources with those words under "system macros" when the tree lacks them.
// Returns the value for KORVE ("" keeps the build's own installation).
std::string installWithMacroWords(const E2eDir& dir) {
  const std::string src = KORVE_SOURCE_ROOT "/resources";
  std::string tree = slurp(src + "/trees/main.tree");
  const std::string bare = "  macros !7 : Record, name and keep keyboard macros\n";
  size_t at = tree.find(bare);
  if (at == std::string::npos) return "";
  tree.replace(at, bare.size(), macroWords);
  const std::string copy = dir.file("src"), inst = dir.file("inst"), build = e2eBuildRoot();
  fs::create_directories(copy);
  for (const char* sub : {"ovl", "trees", "names", "keys"})
    fs::copy(src + "/" + sub, copy + "/" + sub, fs::copy_options::recursive);
  std::ofstream(copy + "/trees/main.tree", std::ios::binary) << tree;
  fs::create_directories(inst + "/zqsys");
  fs::create_directories(inst + "/bin");
  fs::copy(build + "/resource", inst + "/resource", fs::copy_options::recursive);
  fs::copy_file(build + "/zqsys/hdwpref.def", inst + "/zqsys/hdwpref.def");
  fs::copy_file(build + "/bin/kleng.dll", inst + "/bin/kleng.dll");
  std::string cmd = build + "/tools/resbuild/resbuild overlays " + copy + "/ovl/overlays.txt " + inst + "/zqsys";
  if (std::system(cmd.c_str()) != 0) return "-";
  return inst;
}

TEST(MacroRun, RecordPlayAndListAKeyFromTheMenu) {
  E2eDir dir;
  std::string korve = installWithMacroWords(dir);
  ASSERT_NE(korve, "-") << "the overlays could not be built";
  const std::string before = dir.file("before.txt"), played = dir.file("played.txt"),
                    listed = dir.file("listed.txt"), back = dir.file("back.txt");
  // The highlight starts on the first word and stays on "system" after a command.
  std::string keys =
      "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nm\n{idle}\nr\n{idle}\n"  // system macros record
      "{F5}\n{idle}\n"                                                              // on F5
      "{Enter}\n{idle}\nm\n{idle}\n"                                                // recorded: the menus
      "{Ctrl+F10}\n{idle}\nf\n{idle}\n"                                             // paused: finish
      "{dump " + before + "}\n"
      "{F5}\n{idle}\n{dump " + played + "}\n"                                       // plays: the menus again
      "v\n{idle}\n{dump " + listed + "}\n"                                          // system macros view
      "{Esc}\n{idle}\n{dump " + back + "}\n{quit}\n";
  E2eResult r = e2eRun({}, {{"KORVE", korve}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;

  std::string s = slurp(before);
  EXPECT_NE(s.find("KORVELUNE MAIN MENU"), std::string::npos) << s;
  EXPECT_EQ(s.find("Record"), std::string::npos) << s;
  s = slurp(played);
  EXPECT_NE(s.find("Hardware"), std::string::npos) << s;  // the system words
  EXPECT_NE(s.find("Record"), std::string::npos) << s;    // and the macro words
  EXPECT_NE(s.find("Finish"), std::string::npos) << s;
  s = slurp(listed);
  EXPECT_NE(s.find("Keyboard macros"), std::string::npos) << s;
  EXPECT_NE(s.find("f5         = enter,\"m\""), std::string::npos) << s;
  EXPECT_NE(s.find("Press Esc to leave the list of macros."), std::string::npos) << s;
  s = slurp(back);
  EXPECT_NE(s.find("KORVELUNE MAIN MENU"), std::string::npos) << s;
  EXPECT_EQ(s.find("f5         ="), std::string::npos) << s;
}

}  // namespace
