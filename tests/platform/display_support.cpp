// The headless display fixture shared by the window-layer tests.
#include "display_support.h"

#include "host/host.h"
#include "platform/app.h"
#include "platform/later.h"
#include "platform/window.h"

void HeadlessDisplay::SetUp() {
  ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
  gioLaterReset();
  ASSERT_EQ(gioRegisterClasses(nullptr), 1);
  GioExitPoint exitPoint{};
  ASSERT_EQ(gioAppCreate(nullptr, 1, &exitPoint), 1);
  ASSERT_EQ(evQueueInit(), 1);
  gioDisplayOpen("Korvelune", 80, 25);
  ASSERT_NE(gioCurrent, nullptr);
  ASSERT_EQ(gioCurrent->kind, GIO_KIND_MAIN);
}

void HeadlessDisplay::TearDown() {
  gioDisplayReset();
  evQueueFree();
  gioAppFree();
  hostShutdown();
}

void HeadlessDisplay::script(const char* text, const char* baseDir) { ASSERT_EQ(hostScriptLoad(text, baseDir), 1); }

std::vector<GioEvent> HeadlessDisplay::take(int n) {
  std::vector<GioEvent> out;
  for (int i = 0; i < n; ++i) {
    GioEvent ev{};
    evGet(&ev);
    out.push_back(ev);
  }
  return out;
}

// Fontconfig keeps its configuration for the life of the process; the leak
// checker is told so instead of reporting it at exit, and does not list the
// suppressions it used, so that a death test's child (which inherits the
// parent's fonts) prints only its own message.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" __attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }
