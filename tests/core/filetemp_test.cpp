// The temporary folder: where it is, that it is made closed to others, that
// anything else in its place (a link, a folder open to others, another user's
// folder) is refused with message 35045 and nothing is written, and that its
// files are new, unique and private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "file_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<int> messages;
void noteMessage(int number, int, const char*) { messages.push_back(number); }

// Sets or unsets an environment variable for the test, putting it back after.
struct EnvVar {
  std::string name, saved;
  bool had;
  EnvVar(const char* n, const char* value) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (v) saved = v;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvVar() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

int modeOf(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class TempFolder : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    messages.clear();
    fileUp.message = noteMessage;
  }
};

}  // namespace

TEST_F(TempFolder, ItsPlaceComesFromTheEnvironment) {
  char out[FILE_PATH_MAX];
  std::string uid = std::to_string(getuid());
  struct Case {
    const char* runtime;
    const char* tmpdir;
    std::string want;
  } cases[] = {
      {"/run/user/7", "/var/tmp", "/run/user/7/korvelune/"},
      {nullptr, "/var/tmp", "/var/tmp/korvelune-" + uid + "/"},
      {nullptr, nullptr, "/tmp/korvelune-" + uid + "/"},
      {"relative", "also-relative", "/tmp/korvelune-" + uid + "/"},  // only absolute folders count
  };
  for (const Case& c : cases) {
    EnvVar r("XDG_RUNTIME_DIR", c.runtime), t("TMPDIR", c.tmpdir);
    ASSERT_EQ(fileTempPath(out, sizeof out), 1);
    EXPECT_EQ(out, c.want);
  }
}

TEST_F(TempFolder, ItIsMadeClosedToOthersAndItsFilesArePrivateAndNew) {
  EnvVar r("XDG_RUNTIME_DIR", dir.path.c_str());
  mode_t mask = umask(0);  // whatever the mask allows, the folder is closed
  char folder[FILE_PATH_MAX];
  EXPECT_EQ(fileTempDir(folder, sizeof folder), 1);
  umask(mask);
  EXPECT_EQ(folder, dir / "korvelune/");
  EXPECT_EQ(modeOf(dir / "korvelune"), 0700);
  char a[FILE_PATH_MAX], b[FILE_PATH_MAX];
  int fa = fileTempCreate("mac_view", ".tmp", a, sizeof a);
  int fb = fileTempCreate("mac_view", ".tmp", b, sizeof b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  close(fa);
  close(fb);
  EXPECT_NE(std::string(a), std::string(b));
  std::string name = fs::path(a).filename();
  EXPECT_EQ(name.size(), std::string("mac_view").size() + 6 + 4);
  EXPECT_EQ(name.substr(0, 8), "mac_view");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(modeOf(a), 0600);
  EXPECT_EQ(fileInTempDir(a), 1);
  EXPECT_TRUE(messages.empty());
}

// Whatever stands in its place that is not this user's closed folder is not
// used: message 35045, and nothing is written there or through it.
TEST_F(TempFolder, AnythingElseInItsPlaceIsRefused) {
  EnvVar r("XDG_RUNTIME_DIR", dir.path.c_str());
  fs::create_directories(dir / "elsewhere");
  struct Case {
    const char* what;
    bool (*make)(const std::string& place, const std::string& target);  // false: cannot be made here
  } cases[] = {
      {"a symbolic link", [](const std::string& p, const std::string& t) { return symlink(t.c_str(), p.c_str()) == 0; }},
      {"a folder open to others",
       [](const std::string& p, const std::string&) { return fs::create_directory(p) && chmod(p.c_str(), 0755) == 0; }},
      {"a file", [](const std::string& p, const std::string&) {
         writeFile(p, "x");
         return true;
       }},
      // Only root can give a folder away; elsewhere this case says so and is left out.
      {"another user's folder", [](const std::string& p, const std::string&) {
         return fs::create_directory(p) && chmod(p.c_str(), 0700) == 0 && geteuid() == 0 &&
                chown(p.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(dir / "korvelune", ec);
    messages.clear();
    if (!c.make(dir / "korvelune", dir / "elsewhere")) {
      std::printf("skipped: %s cannot be made by this user\n", c.what);
      continue;
    }
    char folder[FILE_PATH_MAX] = "x", path[FILE_PATH_MAX] = "x";
    EXPECT_EQ(fileTempDir(folder, sizeof folder), 0);
    EXPECT_STREQ(folder, "");
    EXPECT_EQ(fileTempCreate("hand", ".ws", path, sizeof path), -1);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(messages, (std::vector<int>{FILE_MSG_TEMP, FILE_MSG_TEMP}));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    if (fs::is_directory(fs::symlink_status(dir / "korvelune"))) {
      EXPECT_TRUE(fs::is_empty(dir / "korvelune"));
    }
  }
}

// Only a regular file directly inside the folder counts as one of its files.
TEST_F(TempFolder, ItsFilesAreRegularFilesDirectlyInside) {
  EnvVar r("XDG_RUNTIME_DIR", dir.path.c_str());
  char folder[FILE_PATH_MAX];
  ASSERT_EQ(fileTempDir(folder, sizeof folder), 1);
  std::string t = folder;
  writeFile(t + "doc.ws", "x");
  writeFile(dir / "outside.ws", "x");
  fs::create_directory(t + "sub");
  writeFile(t + "sub/deeper.ws", "x");
  ASSERT_EQ(symlink((dir / "outside.ws").c_str(), (t + "link.ws").c_str()), 0);
  struct Case {
    std::string path;
    int inside;
  } cases[] = {
      {t + "doc.ws", 1},          {dir / "outside.ws", 0},      {t + "sub/deeper.ws", 0},
      {t + "link.ws", 0},         {t + "sub", 0},               {t + "missing.ws", 0},
      {t + "../korvelune/doc.ws", 0}, {t, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fileInTempDir(c.path.c_str()), c.inside) << c.path;
}
