// Data exchange from the database's side: a file handed over at start-up
// (-I) arrives as a database with its view, a comma file imported from the
// command menu adds its records, and a delivery to the word processor opens
// there with the records' text. One script does all three; it runs headless
// in the default look, in a terminal (tmux) and in a window (Xvfb, when installed).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/xvfb.h"
#include "core/bytes.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace data_exchange_e2e {

std::string script(const std::string& folder) {
  auto dump = [&folder](const char* name) { return "{dump " + folder + "/" + name + ".txt}\n"; };
  auto cmd = [](const std::string& letters) {
    std::string s;
    for (char c : letters) s += std::string(1, c) + "\n{idle}\n";
    return s;
  };
  return "{idle}\n{Esc}\n{idle}\n" + dump("received") +                                     // the handed-over file
         cmd("vtic") + folder + "/more.csv\n{Enter}\n{idle}\n[F001;F002]\n{Enter}\n{idle}\n" + dump("imported") +
         cmd("qdw") + "[F001;F002]\n{Enter}\n{idle}\n{idle}\n" + dump("words") + "{quit}\n";
}

int32_t recordCount(const std::string& path) {
  const std::string d = e2eSlurp(path);
  if (d.size() < 2072) return -1;
  return static_cast<int32_t>(memGetLong(reinterpret_cast<const uint8_t*>(d.data()) + 2064));
}

void prepare(const E2eDir& dir) {
  dir.write("stock.txt", "\"annabel\" 5\r\n\"bobby\" 12\r\n\"cyril\" 7\r\n");
  // The second value is cut to the width of F001, which the first line fixed.
  dir.write("more.csv", "dorothy,41\r\n\"eve, the second\",42\r\n");
}

void checkRun(const E2eDir& dir) {
  const std::string received = e2eSlurp(dir.file("received.txt"));
  EXPECT_NE(received.find("annabel"), std::string::npos) << received;
  EXPECT_TRUE(std::filesystem::exists(dir.file("stock.vws")));
  // The handed-over file lies outside the temporary folder: it stays.
  EXPECT_TRUE(std::filesystem::exists(dir.file("stock.txt")));
  EXPECT_EQ(recordCount(dir.file("stock.db")), 5) << e2eSlurp(dir.file("imported.txt"));
  const std::string words = e2eSlurp(dir.file("words.txt"));
  for (const char* name : {"annabel", "bobby", "cyril", "dorothy", "eve, th"})
    EXPECT_NE(words.find(name), std::string::npos) << name << "\n" << words;
  // The interchange file went to the temporary folder, not beside the data.
  EXPECT_FALSE(std::filesystem::exists(dir.file("stock.iff")));
}

// The program's data folder is the folder it starts in.
struct InFolder {
  std::filesystem::path kept = std::filesystem::current_path();
  explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InFolder() { std::filesystem::current_path(kept); }
};

TEST(DataExchangeRun, ReceiveImportAndSendHeadless) {
  E2eDir dir;
  prepare(dir);
  InFolder here(dir.path);
  E2eResult r = e2eRun({"-I" + dir.file("stock.txt"), "-OF" + dir.file("stock")}, {{"KORVE", ""}, {"ZQDEFS_HOME", dir.path}}, script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataExchangeRun, ReceiveImportAndSendInATerminal) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  prepare(dir);
  InFolder here(dir.path);
  E2eResult r = e2eRunTmux({"-I" + dir.file("stock.txt"), "-OF" + dir.file("stock")}, {{"KORVE", ""}, {"ZQDEFS_HOME", dir.path}},
                           script(dir.path), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

TEST(DataExchangeRun, ReceiveImportAndSendInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir dir;
  prepare(dir);
  InFolder here(dir.path);
  E2eResult r = e2eRun({"-I" + dir.file("stock.txt"), "-OF" + dir.file("stock")},
                       {{"KORVE", ""}, {"ZQDEFS_HOME", dir.path}, {"KORVE_DISPLAY", "window"},
                        {"DISPLAY", ":" + std::to_string(x.display)}, {"SDL_VIDEODRIVER", "x11"}},
                       script(dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  checkRun(dir);
}

}  // namespace data_exchange_e2e
