// The installed resource libraries, with a user library of members a test
// makes in front of them (so a test can add or spoil a font, a template or a
// PostScript file: the user library's member wins over the installed one).
// The library is built by the resource builder; a test that asks again for
// the same members reuses the file built before. Closes them at the end.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "core/reslib.h"

struct Member {
  std::string name;
  int type;
  std::vector<uint8_t> bytes;
};

class LibraryScope {
 public:
  explicit LibraryScope(const std::vector<Member>& user = {}) {
    namespace fs = std::filesystem;
    resLibClose();
    sysInstallPath = KORVE_BUILD_ROOT;
    Built& built = builtLibraries();
    std::string key;
    for (const Member& m : user)
      key += m.name + "/" + std::to_string(m.type) + "/" +
             std::to_string(std::hash<std::string_view>{}(
                 std::string_view(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size()))) + ";";
    fs::path folder;
    auto found = built.byMembers.find(key);
    if (found != built.byMembers.end()) {
      folder = found->second;
    } else {
      folder = built.dir() / std::to_string(built.byMembers.size());
      fs::create_directories(folder / "lib");
      if (!user.empty()) {
        std::string list;
        for (size_t i = 0; i < user.size(); ++i) {
          std::string src = "m" + std::to_string(i);
          std::ofstream(folder / src, std::ios::binary)
              .write(reinterpret_cast<const char*>(user[i].bytes.data()),
                     static_cast<std::streamsize>(user[i].bytes.size()));
          list += user[i].name + " " + std::to_string(user[i].type) + " copy " + src + "\n";
        }
        std::ofstream(folder / "lib.txt") << list;
        std::string cmd = std::string("'") + KORVE_BUILD_ROOT "/tools/resbuild/resbuild' library '" +
                          (folder / "lib.txt").string() + "' '" + (folder / "lib" / "resource.lrl").string() + "'";
        if (std::system(cmd.c_str()) != 0) return;
      }
      built.byMembers[key] = folder;
    }
    std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/", (folder / "lib").c_str());
    ok_ = resLibOpen() == 1;
  }
  ~LibraryScope() {
    resLibClose();
    fileFolderTable[4][0] = '\0';
  }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
  bool ok() const { return ok_; }

 private:
  // User libraries built so far in this process, by their members.
  struct Built {
    std::filesystem::path root;
    std::map<std::string, std::filesystem::path> byMembers;
    const std::filesystem::path& dir() {
      if (root.empty()) {
        root = std::filesystem::path(testing::TempDir()) / ("userlibs_" + std::to_string(getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
      }
      return root;
    }
    ~Built() {
      std::error_code ec;
      if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
  };
  static Built& builtLibraries() {
    static Built b;
    return b;
  }
  bool ok_ = false;
};

// No library at all (fonts, templates and printer files are missing).
inline void librariesClose() { resLibClose(); }

// The bytes of a text.
inline std::vector<uint8_t> memberText(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
