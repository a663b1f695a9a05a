// System services: the headless message box line, the clipboard, the
// registry file, libraries and callable entries, the program's own path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host_fixture.h"

TEST_F(HostTest, HeadlessMessageBoxPrintsOneLineAndTakesTheDefault) {
  const struct {
    uint32_t type;
    int answer;
  } cases[] = {
      {HOST_MB_OK | HOST_MB_ICONSTOP, HOST_ID_OK},
      {HOST_MB_YESNO, HOST_ID_YES},
      {HOST_MB_YESNO | HOST_MB_DEFBUTTON2, HOST_ID_NO},
      {HOST_MB_YESNOCANCEL | HOST_MB_DEFBUTTON3, HOST_ID_CANCEL},
      {HOST_MB_RETRYCANCEL, HOST_ID_RETRY},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(hostMessageBox(0, "Can not create frame window", "Critical Error", c.type), c.answer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Critical Error: Can not create frame window\n");
  }
  testing::internal::CaptureStderr();
  hostMessageBox(0, "two\nlines \xE9", "T", HOST_MB_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: two lines \xC3\xA9\n");
}

TEST_F(HostTest, ClipboardKeepsTextInHeadlessRuns) {
  EXPECT_EQ(hostClipGetText(), nullptr);
  EXPECT_FALSE(hostClipHasText());
  const char text[] = "a\r\nb\xE9";
  ASSERT_TRUE(hostClipSetText(text, std::strlen(text)));
  char* got = hostClipGetText();
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, text);
  hostFree(got);
  EXPECT_TRUE(hostClipHasText());
}

class HostRegistry : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/korveregXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    hostRegReload();
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    hostRegReload();
    std::filesystem::remove_all(dir);
  }
  std::string file() {
    std::ifstream f(dir + "/korvelune/registry");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(HostRegistry, ValuesSurviveARereadOfTheFile) {
  ASSERT_TRUE(hostRegSetString("Software\\Korvelune\\Files", "Path", "a=b]\nc\\d"));
  ASSERT_TRUE(hostRegSetNumber("Software/Korvelune/Files", "Count", -42));
  ASSERT_TRUE(hostRegSetString("Other", "x", ""));
  hostRegReload();
  char buf[64];
  ASSERT_TRUE(hostRegGetString("Software/Korvelune/Files", "Path", buf, sizeof buf));
  EXPECT_STREQ(buf, "a=b]\nc\\d");
  int64_t n = 0;
  ASSERT_TRUE(hostRegGetNumber("Software\\Korvelune\\Files\\", "Count", &n));
  EXPECT_EQ(n, -42);
  ASSERT_TRUE(hostRegGetString("Other", "x", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(hostRegGetNumber("Other", "x", &n));   // empty text is no number
  EXPECT_FALSE(hostRegGetString("Other", "missing", buf, sizeof buf));
  // Cut to the room given.
  ASSERT_TRUE(hostRegGetString("Software/Korvelune/Files", "Path", buf, 4));
  EXPECT_STREQ(buf, "a=b");
  // Deleting a key takes the keys below it too.
  ASSERT_TRUE(hostRegDelete("Software/Korvelune", nullptr));
  hostRegReload();
  EXPECT_FALSE(hostRegGetNumber("Software/Korvelune/Files", "Count", &n));
  EXPECT_TRUE(hostRegGetString("Other", "x", buf, sizeof buf));
  // No temporary file is left behind.
  struct stat st;
  EXPECT_NE(stat((dir + "/korvelune/registry.tmp" + std::to_string(getpid())).c_str(), &st), 0);
}

// The file's inode tells whether it was rewritten (every write renames a new
// file into place).
TEST_F(HostRegistry, UnchangedValuesAndHeldRunsRewriteTheFileAtMostOnce) {
  auto inode = [&]() {
    struct stat st {};
    return stat((dir + "/korvelune/registry").c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  ASSERT_TRUE(hostRegSetString("Kinds/.wkz", "", "Korvelune.Sheet"));
  ino_t first = inode();
  ASSERT_NE(first, ino_t(0));
  // The same value again: the file is left alone.
  ASSERT_TRUE(hostRegSetString("Kinds/.wkz", "", "Korvelune.Sheet"));
  EXPECT_EQ(inode(), first);
  // A changed value and a number where a text was are written.
  ASSERT_TRUE(hostRegSetNumber("Kinds/.wkz", "", 5));
  ino_t second = inode();
  EXPECT_NE(second, first);
  // Held: nothing reaches the file until the last release, then one write
  // holding every value.
  hostRegHold(1);
  hostRegHold(1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(hostRegSetNumber("Held", ("v" + std::to_string(i)).c_str(), i));
  hostRegHold(0);
  EXPECT_EQ(inode(), second);
  EXPECT_EQ(file().find("Held"), std::string::npos);
  hostRegHold(0);
  EXPECT_NE(inode(), second);
  hostRegReload();
  int64_t n = -1;
  ASSERT_TRUE(hostRegGetNumber("Held", "v19", &n));
  EXPECT_EQ(n, 19);
  // A held run that changes nothing writes nothing.
  ino_t third = inode();
  hostRegHold(1);
  ASSERT_TRUE(hostRegSetNumber("Held", "v3", 3));
  hostRegHold(0);
  EXPECT_EQ(inode(), third);
}

TEST_F(HostRegistry, DamagedLinesAreSkippedNotFatal) {
  mkdir((dir + "/korvelune").c_str(), 0700);
  std::ofstream(dir + "/korvelune/registry") << "# korvelune registry 1\n"
                                                "garbage line\n"
                                                "s orphan=before any key\n"
                                                "[Keys]\n"
                                                "n Good=7\n"
                                                "s Bad-no-equals\n"
                                                "[unclosed\n"
                                                "s Lost=1\n";
  int64_t n = 0;
  ASSERT_TRUE(hostRegGetNumber("Keys", "Good", &n));
  EXPECT_EQ(n, 7);
  char buf[16];
  EXPECT_FALSE(hostRegGetString("Keys", "Lost", buf, sizeof buf));
  EXPECT_FALSE(hostRegGetString("Keys", "Bad-no-equals", buf, sizeof buf));
  // A write keeps the good value and drops the damage.
  ASSERT_TRUE(hostRegSetNumber("Keys", "More", 1));
  EXPECT_EQ(file(), "# korvelune registry 1\n[Keys]\nn Good=7\nn More=1\n");
}

static int32_t sumArgs(void* data) {
  int32_t* block = static_cast<int32_t*>(data);
  return block[0] + 10 * block[1] + 100 * block[2];
}

TEST(HostSystem, CallbackEntryCopiesItsArgumentsAndReturnsTheResult) {
  int32_t block[3] = {0, 0, 0};
  void* entry = hostCallbackCreate(3, block, sumArgs, block);
  ASSERT_NE(entry, nullptr);
  auto fn = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t)>(entry);
  EXPECT_EQ(fn(1, 2, 3), 321);
  EXPECT_EQ(block[2], 3);
  EXPECT_EQ(fn(-1, 0, 0), -1);
  hostCallbackFree(entry);
  EXPECT_EQ(hostCallbackCreate(17, block, sumArgs, block), nullptr);
  EXPECT_EQ(hostCallbackCreate(2, nullptr, sumArgs, nullptr), nullptr);
}

TEST(HostSystem, LibrariesProgramPathAndTicks) {
  void* lib = hostLibLoad("libc.so.6");
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(hostLibProc(lib, "strlen"), nullptr);
  EXPECT_EQ(hostLibProc(lib, "no_such_procedure_here"), nullptr);
  hostLibFree(lib);
  EXPECT_EQ(hostLibLoad(""), nullptr);
  EXPECT_EQ(hostLibLoad("/nonexistent/lib.so"), nullptr);
  char path[4096];
  ASSERT_GT(hostExePath(path, sizeof path), 0u);
  EXPECT_NE(std::strstr(path, "test_host"), nullptr);
  EXPECT_EQ(hostExePath(path, 3), 0u);   // no room: nothing, not a cut path
  uint64_t a = hostTicks();
  usleep(20000);
  EXPECT_GE(hostTicks() - a, 20u);
}

TEST(HostStart, DisplayChoiceFollowsTheEnvironment) {
  // The terminal display opens when both standard streams are a terminal.
  if (isatty(0) && isatty(1)) GTEST_SKIP() << "run from a terminal: the terminal display would open in it";
  const struct {
    const char* korve;     // KORVE_DISPLAY, none: unset
    const char* display;   // DISPLAY, none: unset
    int backend;
    const char* says;      // part of the stderr line, none: silent
  } cases[] = {
      {"headless", nullptr, HOST_BACKEND_HEADLESS, nullptr},
      {"terminal", nullptr, HOST_BACKEND_NONE, "not a terminal"},
      {nullptr, nullptr, HOST_BACKEND_NONE, "not a terminal"},
      {"bogus", nullptr, HOST_BACKEND_NONE, "KORVE_DISPLAY=bogus"},
  };
  std::string keepDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  std::string keepKorve = getenv("KORVE_DISPLAY") ? getenv("KORVE_DISPLAY") : "";
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("KORVE_INPUT");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.korve ? c.korve : "(unset)");
    if (c.korve) setenv("KORVE_DISPLAY", c.korve, 1);
    else unsetenv("KORVE_DISPLAY");
    if (c.display) setenv("DISPLAY", c.display, 1);
    else unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(hostInit(), c.backend);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.says) EXPECT_NE(err.find(c.says), std::string::npos) << err;
    else EXPECT_EQ(err, "");
    hostShutdown();
  }
  if (keepDisplay.empty()) unsetenv("DISPLAY");
  else setenv("DISPLAY", keepDisplay.c_str(), 1);
  setenv("KORVE_DISPLAY", keepKorve.c_str(), 1);
}

TEST(HostStartDeathTest, WindowWithoutAnyDisplayIsRefused) {
  // In a child: the desktop libraries keep blocks that a leak check would count.
  EXPECT_EXIT(
      {
        setenv("KORVE_DISPLAY", "window", 1);
        setenv("DISPLAY", ":4711", 1);   // no X server there
        unsetenv("WAYLAND_DISPLAY");
        _exit(hostInit() == HOST_BACKEND_NONE ? 7 : 8);
      },
      testing::ExitedWithCode(7), "cannot open a window");
}

// Whether a file lies in a folder: by the folders' resolved paths, so a
// link into the folder counts and a sibling whose name starts alike does
// not; the file need not exist, its folder must.
TEST(HostSystem, PathInsideTakesResolvedFoldersNotNamePrefixes) {
  char tmpl[] = "/tmp/korve-inside-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  std::filesystem::create_directories(root + "/inst/zqsys");
  std::filesystem::create_directories(root + "/instance");
  std::filesystem::create_directory_symlink(root + "/inst/zqsys", root + "/link");
  const struct {
    std::string path, folder;
    int inside;
  } cases[] = {
      {root + "/inst/zqsys/vt100.key", root + "/inst", 1},
      {root + "/inst/zqsys/new.key", root + "/inst/", 1},
      {root + "/inst/vt100.key", root + "/inst", 1},
      {root + "/link/vt100.key", root + "/inst", 1},
      {root + "/inst/../inst/zqsys/x", root + "/inst", 1},
      {root + "/instance/vt100.key", root + "/inst", 0},
      {root + "/vt100.key", root + "/inst", 0},
      {root + "/nowhere/vt100.key", root + "/inst", 0},
      {root + "/inst/zqsys/vt100.key", root + "/missing", 0},
      {root + "/inst/zqsys/vt100.key", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(hostPathInside(c.path.c_str(), c.folder.c_str()), c.inside) << c.path << " in " << c.folder;
  std::filesystem::remove_all(root);
}
