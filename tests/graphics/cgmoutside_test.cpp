// Metafiles and other programs, through the test driver: metafiles that
// plotutils ("graph -T cgm") and gnuplot ("set terminal cgm") write play to
// their end and draw; and every metafile the driver writes is converted to
// PDF by LibreOffice (one run, its own profile in the test's folder), which
// pdftoppm then renders. A tool that is missing makes its test skip.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/linereader.h"
#include "graphics/cgm/cgm.h"
#include "tests/common/need_tool.h"

namespace {
const std::string kDriver = KORVE_BUILD_ROOT "/tests/korve_cgm_driver";

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

int run(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Pixels of a binary PPM (P6) that are not white; -1 when it is not one.
long inkedPpm(const std::string& path) {
  std::vector<uint8_t> b = readBytes(path);
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return -1;
  size_t at = 2;
  int fields[3], got = 0;
  while (got < 3 && at < b.size()) {
    while (at < b.size() && std::isspace(b[at])) ++at;
    if (at < b.size() && b[at] == '#') {
      while (at < b.size() && b[at] != '\n') ++at;
      continue;
    }
    int v = 0;
    while (at < b.size() && std::isdigit(b[at])) v = v * 10 + (b[at++] - '0');
    fields[got++] = v;
  }
  ++at;
  long n = 0;
  for (size_t i = at; i + 2 < b.size(); i += 3) n += !(b[i] == 255 && b[i + 1] == 255 && b[i + 2] == 255);
  return fields[0] > 0 && fields[1] > 0 ? n : -1;
}

class OtherPrograms : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("outside");
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    scratch.reset();
    lib.reset();
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
};

TEST_F(OtherPrograms, PlotutilsAndGnuplotMetafilesPlayToTheirEnd) {
  struct Case {
    const char* tool;
    std::string command;
  } cases[] = {
      {"graph", "printf '0 0\\n1 1\\n2 4\\n3 9\\n4 16\\n' | graph -T cgm > '" + scratch->path("graph.cgm") + "'"},
      {"gnuplot", "gnuplot -e \"set terminal cgm; set output '" + scratch->path("gnuplot.cgm") +
                      "'; plot sin(x) title 'sine', cos(x)\""},
  };
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    if (!have(c.tool)) {
      std::printf("%s is not installed: its metafile is not tried\n", c.tool);
      continue;
    }
    ++tried;
    std::string cgm = scratch->path(std::string(c.tool) + ".cgm"), bmp = scratch->path(std::string(c.tool) + ".bmp");
    ASSERT_EQ(run(c.command), 0);
    // Played here onto a bitmap: to END METAFILE.
    BfReader rd{};
    ASSERT_EQ(cgiLive.cgmOpen(&rd, cgm.c_str()), 1);
    CgiRect extent{0, 0, 32767, 32767};
    ColourRec back{};
    EXPECT_EQ(cgiLive.cgmPlay(&rd, CGM_SCAN, &extent, &back), 1);
    GioDib* d = startBitmap(400, 300, extent);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(cgiLive.cgmPlay(&rd, CGM_PLAY, nullptr, nullptr), 1);
    EXPECT_EQ(cgiError, 0);
    cgiLive.cgmClose(&rd);
    finishBitmap();
    EXPECT_GT(dibInked(d), 500);
    dibFree(d);
    // Rendered by the driver into a BMP file, which reads back.
    ASSERT_EQ(run("'" + kDriver + "' render '" + cgm + "' '" + bmp + "' 320"), 0);
    int status = 0;
    GioDib* back2 = dibLoad(bmp.c_str(), &status);
    ASSERT_NE(back2, nullptr) << status;
    EXPECT_EQ(back2->width, 320);
    EXPECT_GT(dibInked(back2), 300);
    dibFree(back2);
  }
  if (!tried) KORVE_MISSING("neither plotutils nor gnuplot is installed (packages gnuplot-nox, plotutils)");
}

// LibreOffice's metafile import refuses APPEND TEXT, which texts with escapes
// need: those pictures go to it with text as outlines.
TEST(OutsideReader, LibreOfficeConvertsEveryMetafileWeWrite) {
  if (!have("soffice") || !have("pdftoppm")) KORVE_MISSING("soffice or pdftoppm is not installed (packages libreoffice-impress, poppler-utils)");
  ScratchDir dir("libreoffice");
  const struct {
    const char* name;
    const char* args;
  } pictures[] = {{"indexed.cgm", "test %s outlines"}, {"direct.cgm", "test %s direct outlines"},
                  {"plain.cgm", "plain %s"}};
  std::string files;
  for (const auto& p : pictures) {
    char args[512];
    std::snprintf(args, sizeof args, p.args, ("'" + dir.path(p.name) + "'").c_str());
    ASSERT_EQ(run("'" + kDriver + "' write " + args), 0) << p.name;
    files += " '" + dir.path(p.name) + "'";
  }
  std::string profile = "file://" + dir.path("profile");
  ASSERT_EQ(run("soffice --headless --norestore -env:UserInstallation='" + profile + "' --convert-to pdf --outdir '" +
                dir.path("pdf") + "'" + files + " >'" + dir.path("soffice.log") + "' 2>&1"),
            0);
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    std::string stem = std::string(p.name).substr(0, std::string(p.name).size() - 4);
    std::string pdf = dir.path("pdf/" + stem + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(run("pdftoppm -r 20 -singlefile '" + pdf + "' '" + dir.path(stem) + "'"), 0);
    EXPECT_GT(inkedPpm(dir.path(stem + ".ppm")), 100);
  }
}
}  // namespace
