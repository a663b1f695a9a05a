// The fixture of the menu screen tests (see show_support.h).
#include "show_support.h"

#include <cstdlib>
#include <cstring>

#include "lang/menu/menulang.h"
#include "platform/app.h"
#include "platform/clipboard.h"
#include "platform/event.h"
#include "platform/image.h"
#include "platform/later.h"
#include "platform/statusline.h"
#include "platform/window.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/menu/show.h"

// Brings up a headless display for each menu test and takes it down again, recording what the menu
// code reports on the way. SetUp installs two plain functions as hooks; having no fixture object
// to write to, they push error numbers and image requests into the static lists, which start empty
// in each test. runScript then plays key scripts and collects the resulting events from the queue.
std::vector<int> MenuScreen::messages;
std::vector<std::string> MenuScreen::imageNames;

namespace {
void recordError(int number, const char*) { MenuScreen::messages.push_back(number); }

// Images named "red..." are red, "blue..." blue, "none" is missing; all 24 pixels.
GioImage* testImage(int library, const char* name) {
  // Noted before the lookup, so a request for a missing image is listed too, as in "7:none".
  MenuScreen::imageNames.push_back(std::to_string(library) + ":" + name);
  if (std::strcmp(name, "none") == 0) return nullptr;
  uint32_t rgb = std::strncmp(name, "red", 3) == 0 ? 0xFF0000 : 0x0000FF;
  return MenuScreen::makeImage(24, rgb);
}
}  // namespace

GioImage* MenuScreen::makeImage(int size, uint32_t rgb) {
  GioDib* dib = dibCreate(size, size, 32);
  if (!dib) return nullptr;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Bytes lie in the order blue, green, red: 0xFF0000 is stored as 0, 0, 255.
      uint8_t* p = dib->pixels + static_cast<size_t>(y) * dib->rowBytes + 4 * x;
      p[0] = rgb & 255;
      p[1] = (rgb >> 8) & 255;
      p[2] = (rgb >> 16) & 255;
    }
  int status = 0;
  GioImage* im = imMakeBitmap(nullptr, dib, 0, &status);
  // Only the failure path frees the DIB; once an image is made from it, the image needs the
  // pixels.
  if (!im) dibFree(dib);
  return im;
}

void MenuScreen::SetUp() {
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  gioLaterReset();
  keyUpcallsReset();
  mnuShowInstall();  // the program's own wiring of the menu screens
  mnuLangReset();
  // The recorders go in after mnuShowInstall, so they stay in place whatever that call wires up.
  mnuShowError = recordError;
  gioToolbarImage = testImage;
  messages.clear();
  imageNames.clear();
  ASSERT_EQ(gioRegisterClasses(nullptr), 1);
  GioExitPoint exitPoint{};
  ASSERT_EQ(gioAppCreate(nullptr, 1, &exitPoint), 1);
  ASSERT_EQ(evQueueInit(), 1);
  char setting[] = "";
  gioLoadLanguage(setting, KORVE_BUILD_ROOT);
  // Without a loaded language library the resource instance is the program's own, so equality
  // means the load failed.
  ASSERT_NE(gioResInstance(), gioInstance()) << "bin/kleng.dll is not built";
  gioDisplayOpen("Korvelune", 80, 25);
  ASSERT_NE(gioCurrent, nullptr);
}

void MenuScreen::TearDown() {
  gioToolbarCloseAll();
  gioMenuFreeAll();
  gioStatusReset();
  mnuFreeAll();
  mnuLangReset();
  gioToolbarImageReset();
  gioDisplayReset();
  evQueueFree();
  gioAppFree();
  gioLaterReset();
  keyUpcallsReset();
  hostShutdown();
}

HostWnd MenuScreen::frame() const { return gioFirstWindow ? gioFirstWindow->hwnd : 0; }

std::vector<int> MenuScreen::runScript(const std::string& steps, const std::string& dir) {
  std::vector<int> codes;
  EXPECT_EQ(hostScriptLoad((steps + "{Esc}\n").c_str(), dir.c_str()), 1);
  // Stops after 100 events if no Escape arrives. An Escape within the steps also ends the
  // collection early.
  for (int guard = 0; guard < 100; ++guard) {
    GioEvent ev{};
    evGet(&ev);
    if (ev.code == KEY_ESCAPE && ev.source == EV_SRC_KEYBOARD) break;
    codes.push_back(ev.code);
  }
  return codes;
}
