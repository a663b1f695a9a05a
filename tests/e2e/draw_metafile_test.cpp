// The same drawing statements into a metafile and into a bitmap, from a
// procedure run from the main menu: LibreOffice's rendering of the metafile
// and the bitmap (read by ImageMagick) agree on the page's colour and on the
// colours of the figures, black ones included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../common/need_tool.h"
#include "../common/png_shot.h"
#include "run_support.h"

namespace draw_metafile_test {

std::string typed(const std::string& line) { return "{Alt+X}\n{idle}\n{F8}\n" + line + "\n{Enter}\n{idle}\n"; }

// The figures: a red box top left, a blue disc in the middle, a black box
// top right, a green line across.
std::string figures() {
  return "draw colour 12\ndraw filled rectangle 20 20 120 100\n"
         "draw colour 9\ndraw filled ellipse 200 50 300 150\n"
         "draw colour 0\ndraw filled rectangle 300 20 380 80\n"
         "draw colour 10\ndraw line 0 299 399 0\n"
         "draw close\n";
}

// The nearest of white, black, red, blue, green.
char named(uint32_t rgb) {
  const struct {
    char name;
    int r, g, b;
  } colours[] = {{'w', 255, 255, 255}, {'k', 0, 0, 0}, {'r', 255, 0, 0}, {'b', 0, 0, 255}, {'g', 0, 255, 0}};
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 255), b = static_cast<int>(rgb & 255);
  char best = '?';
  long bestD = -1;
  for (const auto& c : colours) {
    const long d = long{r - c.r} * (r - c.r) + long{g - c.g} * (g - c.g) + long{b - c.b} * (b - c.b);
    if (bestD < 0 || d < bestD) bestD = d, best = c.name;
  }
  return best;
}

TEST(DrawMetafile, TheMetafileShowsInLibreOfficeAsTheBitmap) {
  KORVE_NEED(std::system("command -v soffice >/dev/null 2>&1") == 0, "soffice (package libreoffice-draw)");
  KORVE_NEED(std::system("command -v convert >/dev/null 2>&1") == 0, "convert (package imagemagick)");
  E2eDir dir;
  dir.write("d.pf0", "draw open metafile \"" + dir.file("m.cgm") + "\" area 0 0 399 299\n" + figures() +
                         "draw open bitmap \"" + dir.file("b.bmp") + "\" 400 300\n" + figures());
  const std::string keys = "{idle}\n" + typed("procedures compile \"" + dir.file("d") + "\"") +
                           typed("run \"" + dir.file("d") + "\" in-memory") + "{quit}\n";
  const E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string cmd = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" +
                          dir.path + "/profile' --convert-to png m.cgm >soffice.log 2>&1 && " +
                          "convert m.png -resize 400x300! lo.png && convert b.bmp bmp.png";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << e2eSlurp(dir.file("soffice.log"));
  const Shot lo = readPng(dir.file("lo.png")), bmp = readPng(dir.file("bmp.png"));
  ASSERT_EQ(bmp.width, 400);
  ASSERT_EQ(bmp.height, 300);
  ASSERT_EQ(lo.width, 400);
  // Two points of the page, then one inside each box and the disc.
  const struct {
    int x, y;
    char want;
  } probes[] = {{160, 20, 'w'}, {30, 150, 'w'}, {70, 50, 'r'}, {250, 90, 'b'}, {340, 50, 'k'}};
  for (const auto& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(named(bmp.at(p.x, p.y)), p.want);
    EXPECT_EQ(named(lo.at(p.x, p.y)), p.want);
  }
}

}  // namespace draw_metafile_test
