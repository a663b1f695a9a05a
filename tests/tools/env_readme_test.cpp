// Every environment variable the program reads by name is documented in the
// README's table of variables: the sources are searched for getenv and
// sysGetEnv calls with a literal name, and each name must be a row there.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in the first column of the README's "Environment variables" table.
std::set<std::string> documented() {
  std::string readme = readAll(fs::path(KORVE_SOURCE_ROOT) / "README.md");
  size_t at = readme.find("## Environment variables");
  EXPECT_NE(at, std::string::npos) << "the README has no table of environment variables";
  std::set<std::string> names;
  if (at == std::string::npos) return names;
  std::istringstream lines(readme.substr(at));
  std::string line;
  std::getline(lines, line);  // the heading
  static const std::regex name("`([A-Z_][A-Z0-9_]*)`");
  while (std::getline(lines, line) && line.rfind("## ", 0) != 0) {
    if (line.rfind("| `", 0) != 0) continue;
    std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m) names.insert((*m)[1]);
  }
  return names;
}

// The literal names of getenv("...") and sysGetEnv("...") calls in a source.
std::vector<std::string> literalNames(const std::string& text) {
  std::vector<std::string> names;
  for (const char* fn : {"getenv", "sysGetEnv"}) {
    std::string key = fn;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
      size_t p = at + key.size();
      while (p < text.size() && text[p] == ' ') ++p;
      if (p >= text.size() || text[p] != '(') continue;
      ++p;
      while (p < text.size() && text[p] == ' ') ++p;
      if (p >= text.size() || text[p] != '"') continue;
      size_t end = text.find('"', p + 1);
      if (end != std::string::npos) names.push_back(text.substr(p + 1, end - p - 1));
    }
  }
  return names;
}

}  // namespace

TEST(EnvReadme, EveryVariableReadIsInTheTable) {
  std::set<std::string> table = documented();
  int calls = 0;
  for (const char* folder : {"app", "core", "host", "platform", "supervisor", "widgets", "lang", "db", "wp", "ss",
                             "comm", "lingo", "graphics", "print", "graph", "isam"}) {
    fs::path dir = fs::path(KORVE_SOURCE_ROOT) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string text = readAll(e.path());
      for (const std::string& name : literalNames(text)) {
        ++calls;
        EXPECT_TRUE(table.count(name)) << name << " is read in " << e.path().string()
                                       << " but is not in the README's table";
      }
    }
  }
  EXPECT_GT(calls, 10);  // the search found the program's readers
}
