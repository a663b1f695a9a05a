// The language library built by the resource builder: a good source gives a
// bundle that the host reads with the texts, menu and dialog as written; each
// kind of bad source is refused with "file:line: message" and writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/dialog.h"

namespace {

// Runs the built resource builder as a separate process on small language sources. build() writes
// the source to a temporary file, starts the tool and returns its exit status, its error output
// and the bundle's path. One test loads that bundle through the host's resource reader and
// compares the contents; the other feeds faulty sources and checks the report and that no bundle
// appears.
const char* const kTool = KORVE_BUILD_ROOT "/tools/resbuild/resbuild";

// The process id keeps test programs running at the same time apart. Within one process the names
// repeat, so each build() replaces the files of the one before.
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "langbuild_" + std::to_string(getpid()) + "_" + name;
}

struct Built {
  int status;
  std::string err;
  std::string out;  // the bundle's path
};

Built build(const std::string& source) {
  std::string src = tempPath("src.txt"), out = tempPath("out.dll"), err = tempPath("err.txt");
  // The unnamed stream closes at the end of this statement, so the source is on disk before the
  // tool starts.
  std::ofstream(src) << source;
  // A bundle left by an earlier build would otherwise pass for this one's output.
  std::remove(out.c_str());
  std::string cmd = std::string("'") + kTool + "' language '" + src + "' '" + out + "' 2>'" + err + "'";
  int st = std::system(cmd.c_str());
  std::ifstream in(err);
  std::stringstream ss;
  ss << in.rdbuf();
  // -1 marks an abnormal end, which matches neither the 0 nor the 1 the tests expect.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, ss.str(), out};
}

}  // namespace

TEST(LanguageBuild, GoodSourceReadsBackInTheHost) {
  Built b = build(
      "string 3 \"Caf\xC3\xA9 %d\"\n"
      "menu 7\n  popup \"&File\"\n    item 40034 \"Configure...\"\n  end\n  item 5 \"Top\"\nend\n"
      "dialog 9 0 0 120 40 \"Cap\"\n"
      "  static -1 0 0 20 8 \"&Name:\"\n"
      "  edit 10 24 0 80 8 number\n"
      "  button 1 0 24 40 8 \"OK\" default\n"
      "end\n");
  ASSERT_EQ(b.status, 0) << b.err;
  HostRes* r = hostResLoad(b.out.c_str());
  ASSERT_NE(r, nullptr);
  char s[32];
  // Seven bytes: the two-byte UTF-8 letter of the source becomes one.
  EXPECT_EQ(hostResString(r, 3, s, sizeof s), 7);
  EXPECT_STREQ(s, "Caf\xE9 %d");  // Windows-1252
  HostMenuItem m[8];
  // The popup, its item and the top item. "end" lines give no entry; level alone shows the
  // nesting.
  ASSERT_EQ(hostResMenu(r, 7, m, 8), 3);
  EXPECT_EQ(m[0].level, 0);
  EXPECT_EQ(m[0].id, HOST_MENU_POPUP);
  EXPECT_STREQ(m[0].text, "&File");
  EXPECT_EQ(m[1].level, 1);
  EXPECT_EQ(m[1].id, 40034);
  EXPECT_EQ(m[2].level, 0);
  EXPECT_EQ(m[2].id, 5);
  HostDlgTemplate t;
  ASSERT_EQ(hostResDialog(r, 9, &t), 1);
  EXPECT_STREQ(t.caption, "Cap");
  ASSERT_EQ(t.count, 3);
  EXPECT_EQ(t.items[0].id, -1);
  EXPECT_EQ(t.items[1].kind, HOST_DLG_EDIT);
  EXPECT_EQ(t.items[1].flags, HOST_DLGF_NUMBER);
  EXPECT_EQ(t.items[1].x, 24);
  EXPECT_EQ(t.items[1].cx, 80);
  EXPECT_EQ(t.items[2].flags, HOST_DLGF_DEFAULT);
  hostResFree(r);
}

TEST(LanguageBuild, RefusesBadSources) {
  struct {
    const char* source;
    const char* message;  // part of the report, after "src.txt:LINE: "
    // Counted from 1. An unclosed menu is reported at its opening line, a repeated id at the
    // second use. The edit at 36 with width 8 ends at 44, past the dialog's 40.
    int line;
  } cases[] = {
      {"string 1 \"a\"\nstring 1 \"b\"\n", "id 1 is given twice", 2},
      {"string 1 unquoted\n", "must be a quoted text", 1},
      {"menu 3\n  item 1 \"x\"\n", "menu 3 has no end", 1},
      {"menu 3\n  entry 1 \"x\"\nend\n", "a menu holds popup, item and end lines", 2},
      {"dialog 1 0 0 40 8 \"c\"\n  slider 2 0 0 8 8\nend\n", "unknown dialog item \"slider\"", 2},
      {"dialog 1 0 0 40 8 \"c\"\n  edit 2 0 0 8 8 wide\nend\n", "unknown item flag \"wide\"", 2},
      {"dialog 1 0 0 40 8 \"c\"\n  edit 2 0 0 8 8\n  check 2 0 0 8 8 \"x\"\nend\n", "item id 2 is given twice", 3},
      {"dialog 1 0 0 40 8 \"c\"\n  edit 2 36 0 8 8\nend\n", "reaches past the dialog's width", 2},
      {"dialog 1 0 0 40 8 \"c\"\n  edit 2 0 0 8\nend\n", "must be a number", 2},
      {"string 2 \"\xE2\x86\x92\"\n", "", 1},  // no Windows-1252 code
      {"picture 1 \"x\"\n", "expected string, menu ID or dialog", 1},
  };
  for (const auto& c : cases) {
    Built b = build(c.source);
    EXPECT_EQ(b.status, 1) << c.source;
    // The temporary name ends in "src.txt", so this matches whatever the folder and process id
    // are.
    EXPECT_NE(b.err.find("src.txt:" + std::to_string(c.line) + ": "), std::string::npos) << c.source << b.err;
    EXPECT_NE(b.err.find(c.message), std::string::npos) << c.source << b.err;
    EXPECT_FALSE(std::ifstream(b.out).good()) << c.source;
  }
}
