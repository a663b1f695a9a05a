// The metafile tests' driver program (not installed): writes the test
// pictures as metafiles, and renders any metafile into a 16-colour BMP file
// through cgmToDib, with the installed fonts and templates of the build tree
// (or of KORVE_ROOT).
//   cgm_driver write test|plain FILE [direct] [outlines]
//   cgm_driver render FILE BMP WIDTH [HEIGHT]
// Exit status 0 when done, 1 with the reason on stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "testpic.h"

namespace {
// Plain texts in three fonts (no escapes: TEXT elements only), on a frame.
void drawPlain() {
  const ColourRec teal{0, 128, 128, 0, 3};
  cgiLive.cgiInteriorStyle(1);
  cgiLive.cgiFillColour(&teal);
  CgiRect frame{20, 20, 619, 459};
  cgiLive.cgiRectangle(&frame);
  const char* lines[] = {"Korvelune", "Plain text", "AVWA 1234"};
  int y = 400;
  for (int f : {1, 5, 9}) {
    cgiLive.cgiFontSelect(f);
    cgiLive.cgiCharHeight(24 + 2 * f);
    for (const char* l : lines) {
      std::string s = std::string(1, static_cast<char>(std::strlen(l))) + l;
      CgiPoint p{40, y}, e{0, 0};
      cgiLive.cgiText(&p, &e, 0, reinterpret_cast<const uint8_t*>(s.data()));
      y -= 44;
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: cgm_driver write test|plain FILE [direct] [outlines]\n"
               "       cgm_driver render FILE BMP WIDTH [HEIGHT]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const char* root = std::getenv("KORVE_ROOT");
  sysInstallPath = root && *root ? root : KORVE_BUILD_ROOT;
  resLibOpen();
  static Overlay shared{};
  std::string qif = std::string(sysInstallPath) + "/zqsys/korve.qif";
  if (ovOpen(&shared, qif.c_str()) && ovLoad(&shared, 1) == 1) ovSetShared(&shared);
  msgEnabled = 0;  // a message is printed below, not shown
  std::string cmd = argv[1];
  if (cmd == "write") {
    std::string what = argv[2];
    bool outlines = false;
    for (int i = 4; i < argc; ++i) {
      if (std::strcmp(argv[i], "direct") == 0) SysSettings[SET_GRAPHICS] |= GFX_DIRECT_METAFILE;
      else if (std::strcmp(argv[i], "outlines") == 0) outlines = true;
      else return usage();
    }
    void (*draw)() = what == "test" ? drawTestPictureWithArcs : what == "plain" ? drawPlain : nullptr;
    if (!draw) return usage();
    if (!writeMetafile(argv[3], testPictureExtent, draw, outlines, true)) {
      std::fprintf(stderr, "cgm_driver: %s not written (message %d)\n", argv[3], cgiError);
      return 1;
    }
    return 0;
  }
  if (cmd == "render" && argc >= 5) {
    int w = std::atoi(argv[4]), h = argc > 5 ? std::atoi(argv[5]) : 0;
    GioDib* dib = cgmToDib(argv[2], w, h);
    if (!dib) {
      std::fprintf(stderr, "cgm_driver: %s\n", msgLastText);
      return 1;
    }
    int st = dibSave(dib, argv[3]);
    dibFree(dib);
    if (st != PIC_OK) {
      std::fprintf(stderr, "cgm_driver: %s not written (status %d)\n", argv[3], st);
      return 1;
    }
    return 0;
  }
  return usage();
}
