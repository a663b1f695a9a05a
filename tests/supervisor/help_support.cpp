// The help tests' fixture: overlays built once per suite by the resource
// builder from inline help sources, loaded through the program's readers.
#include "help_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "core/msg.h"
#include "supervisor/base/help.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"

// Gives each help test three real overlays and a scripted viewer. SetUpTestSuite writes the
// sources, runs the builder and keeps the results in loaded until TearDownTestSuite. SetUp clears
// what the last test left and points the viewer's key, error and beep hooks at the static members,
// which are static so that hooks without an object can reach them. Tests then switch overlays
// through module().
std::vector<int> HelpScreen::keys;
std::vector<int> HelpScreen::helpErrors;
int HelpScreen::beeps;
std::vector<std::string> HelpScreen::shown;
std::string HelpScreen::dir;

namespace {

// Information file: topic 12; a chain of topics 100..112, each linking to
// the next; a topic whose words run over a line end; a group with a single
// topic; contents and keywords.
const char* const kInfoHelp =
    "@topic 31:12 Twelve\n"
    "Topic twelve of the information file.\n"
    "@topic 2:7 Alone\n"
    "The only topic of group two.\n"
    "@topic 31:200 Search me\n"
    "The quick alpha   beta\n"
    "gamma delta ends here.\n"
    "@topic 31:201 Second hit\n"
    "More beta gamma here.\n"
    "@contents 1 Twelve -> 31:12\n"
    "@contents 2 Chain -> 31:100\n"
    "@keyword alpha -> 31:200\n"
    "@keyword beta, sub -> 31:200, 31:201\n"
    "@keyword chain -> 31:100\n";

// Topic 112 gets no link, so the chain ends there: thirteen topics, twelve links. Eleven Enters
// from topic 100 therefore stop at 111, with one link to spare.
std::string chain() {
  std::string s;
  for (int t = 100; t <= 112; ++t) {
    s += "@topic 31:" + std::to_string(t) + " Chain " + std::to_string(t) + "\n";
    s += "A line before the link.\n";
    if (t < 112) s += "=> 31:" + std::to_string(t + 1) + " Next\n";
  }
  return s;
}

// Owns the overlays for the whole suite. Indexing a missing key adds a null entry, so readers of
// the map must allow for null.
std::map<int, Overlay*> loaded;  // 0 the information file, else the module

// A failed load is recorded without stopping, so the other overlays are still tried; the caller
// then stores null.
Overlay* load(const std::string& path) {
  Overlay* ov = new Overlay{};
  if (!ovOpen(ov, path.c_str()) || !ovLoad(ov, 1)) {
    ADD_FAILURE() << "cannot load " << path;
    delete ov;
    return nullptr;
  }
  return ov;
}

}  // namespace

// The dump comes before the key is taken, so shown[i] is the screen that the i-th key acts on. A
// script that runs out keeps answering Escape.
int HelpScreen::viewerKey() {
  shown.push_back(dump());
  if (keys.empty()) return 763;
  int k = keys.front();
  keys.erase(keys.begin());
  return k;
}

void HelpScreen::SetUpTestSuite() {
  // The process id keeps test programs running at the same time out of each other's folder.
  dir = testing::TempDir() + "helpfix_" + std::to_string(getpid()) + "/";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "out").c_str(), 0755);
  std::map<std::string, std::string> files = {
      {"set.txt", "perm start=7\nshared shared.txt\nmodule 1 sheet.txt\nmodule 2 word.txt\n"},
      {"shared.txt", "ident \"SHtest\"\nmessages shared.msg\nstrings 0x8005 libs.txt\nhelp info.help\n"},
      {"info.help", std::string(kInfoHelp) + chain()},
      {"libs.txt", "sheet.qov\nsheet\nword.qov\nword\n"},
      {"sheet.txt", "ident \"S1\"\nhelp sheet.help\n"},
      {"sheet.help", "@topic 31:234 Sheet topic\nThe spreadsheet's topic 234.\n@topic 0:234 Group zero\nFor the help display preference.\n"},
      {"word.txt", "ident \"W2\"\nhelp word.help\n"},
      {"word.help", "@topic 31:234 Word topic\nThe word processor's topic 234.\n@contents 1 Word contents -> 31:234\n"},
  };
  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the builder starts.
  for (const auto& [name, text] : files) std::ofstream(dir + name) << text;
  // the program's own texts, for the viewer's lines and titles
  std::ifstream msgs(KORVE_SOURCE_ROOT "/resources/ovl/shared.msg");
  std::ofstream(dir + "shared.msg") << msgs.rdbuf();
  std::string cmd = std::string("'") + KORVE_BUILD_ROOT + "/tools/resbuild/resbuild' overlays '" + dir +
                    "set.txt' '" + dir + "out' 2>'" + dir + "err'";
  int st = std::system(cmd.c_str());
  std::ifstream errFile(dir + "err");
  std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
  // A failure returns here with loaded still empty; the builder's own error output goes into the
  // message.
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << cmd << "\n" << err;
  loaded[0] = load(dir + "out/korve.qif");
  loaded[1] = load(dir + "out/sheet.qov");
  loaded[2] = load(dir + "out/word.qov");
}

void HelpScreen::TearDownTestSuite() {
  // Unhook both overlays before freeing them, so that the readers keep no pointer to freed memory.
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  for (auto& [m, ov] : loaded)
    if (ov) {
      ovFree(ov);
      delete ov;
    }
  loaded.clear();
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

void HelpScreen::SetUp() {
  UiScreen::SetUp();
  helpReset();
  keys.clear();
  helpErrors.clear();
  shown.clear();
  beeps = 0;
  helpUp.key = viewerKey;
  helpUp.error = [](int n) { helpErrors.push_back(n); };
  helpUp.beep = [] { ++beeps; };
  ASSERT_NE(loaded[0], nullptr);
  ovSetShared(loaded[0]);
  module(0);
}

void HelpScreen::TearDown() {
  // Only the pointers are dropped here; the overlays stay loaded for the next test.
  helpReset();
  ovSetModule(nullptr);
  ovSetShared(nullptr);
  superModule = 0;
  UiScreen::TearDown();
}

void HelpScreen::module(int m) {
  superModule = static_cast<int16_t>(m);
  // Entry 0 is the information file, not a module overlay, so the main menu gets null.
  ovSetModule(m ? loaded[m] : nullptr);
  helpArea.info = -1;  // the module's area changed
}
