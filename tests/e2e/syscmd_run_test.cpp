// System commands in the real program: a compiled procedure whose statements
// are command lines of the system tree, started with "run" from the main menu,
// copies the first three lines of a CR LF text file into a new file through
// two file slots. The lines are compiled here against the tree's source, in
// system mode, as the procedure compiler stores them (type-1 statements).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/pf_writer.h"
#include "../common/scratch.h"
#include "pf_lines_support.h"
#include "run_support.h"

namespace {

TEST(SysCmdRun, AProcedureCopiesThreeLinesThroughTwoFileSlots) {
  E2eDir dir;
  dir.write("in.txt", "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
  std::string in = dir.file("in.txt"), out = dir.file("out.txt");
  std::vector<std::string> lines = {"channel open \"" + in + "\" into 1 read-only",
                                    "channel open \"" + out + "\" into 2"};
  for (int i = 0; i < 3; ++i) {
    lines.push_back("channel read 1 line v");
    lines.push_back("channel write 2 line v");
  }
  lines.push_back("channel close 1");
  lines.push_back("channel close 2");
  pfWriteFile(dir.file("copy.rf0"), pfBuildMain(e2eSystemStatements(lines), PFH_SOURCE_TEXT));
  // run, the name in the chooser (which starts in the work folder), in memory.
  std::string keys = "{idle}\nr\n{idle}\ncopy\n{Enter}\n{idle}\ni\n{idle}\n{dump " + dir.file("after.txt") +
                     "}\n{quit}\n";
  E2eResult r = e2eRun({"-d" + dir.path}, {{"ZQDEBUGPF", dir.file("trace.txt")}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  // Every statement ran: one trace line each.
  std::string trace = get(dir.file("trace.txt"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), static_cast<long>(lines.size())) << trace;
  dir.write("want.txt", "alpha\r\nbeta\r\ngamma\r\n");
  EXPECT_EQ(get(out), "alpha\r\nbeta\r\ngamma\r\n");
  EXPECT_EQ(std::system(("cmp -s '" + dir.file("want.txt") + "' '" + out + "'").c_str()), 0);
  EXPECT_EQ(get(in), "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
  std::string after = get(dir.file("after.txt"));
  EXPECT_NE(after.find("KORVELUNE MAIN MENU"), std::string::npos) << after;
}

}  // namespace
