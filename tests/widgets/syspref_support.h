// Fixture of the system-preference and speech-sheet tests: the option-list
// editor's headless screen plus a scratch installation (resource libraries,
// zqsys/), a data folder, a user-library folder and a working folder that is
// the current folder. Keys can carry an action run just before delivery.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "opted_support.h"

struct PrefKey {
  int code;
  std::function<void()> before;  // may be empty
};

class PrefScreen : public OptEdScreen {
 public:
  static std::vector<PrefKey> keys;
  static std::vector<std::pair<int, std::string>> shown;  // errors with their argument
  static std::vector<int> asked, notices;
  static int reply;  // the answer to every question (1 yes)

 protected:
  std::filesystem::path dir;  // scratch root
  std::filesystem::path install() const { return dir / "install"; }
  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path user() const { return dir / "user"; }
  std::filesystem::path work() const { return dir / "work"; }
  // The user's settings folder ($XDG_CONFIG_HOME of the test) and the user's
  // copy of the preferences in it.
  std::filesystem::path config() const { return dir / "config"; }
  std::filesystem::path own() const { return config() / "korvelune/korveprf.def"; }
  void SetUp() override;
  void TearDown() override;
  static void write(const std::filesystem::path& p, const std::string& text);
  static std::string read(const std::filesystem::path& p);
  // Runs the resource builder's library kind; true when it built out.
  static bool buildLibrary(const std::string& list, const std::string& out);

 private:
  std::string installText, keepConfig;
  std::filesystem::path keepCwd;
};
