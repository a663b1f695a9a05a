// Program entry and the command-line splitter. The shell already split the
// arguments; they are joined again and split by the program's own rules, so
// "-a" commands keep their quote characters exactly as the supervisor expects.
#include "supervisor/entry.h"

#include <cstdlib>
#include <cstring>


std::string entryJoinArgs(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    const char* a = argv[i];
    bool wrap = *a == '\0' || std::strchr(a, ' ') != nullptr;
    if (wrap) line += '"';
    line += a;
    if (wrap) line += '"';
  }
  return line;
}

int entrySplit(const char* line, char** argv) {
  int index = 1;
  bool literal = false;
  const char* p = line;
  while (*p && index < ENTRY_MAX_ARGS) {
    while (*p == ' ') ++p;
    if (!*p) break;
    bool quoted = false;
    if (*p == '"' && !literal) {
      quoted = true;
      ++p;
    }
    const char* end = p;
    while (*end && *end != (quoted ? '"' : ' ')) ++end;
    size_t len = static_cast<size_t>(end - p);
    char* arg = static_cast<char*>(std::malloc(len + 1));
    if (!arg) return -1;
    std::memcpy(arg, p, len);
    arg[len] = '\0';
    if (arg[0] == '-' && (arg[1] == 'A' || arg[1] == 'a')) literal = true;
    argv[index++] = arg;
    p = end;
    if (quoted && *p == '"') ++p;
  }
  argv[index] = nullptr;
  return index - 1;
}

int entryPickModule(int argc, char** argv) {
  bool skip = false;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* a = argv[i];
    if (!skip) {
      switch (a[0]) {
        case 'S': case 's': return 1;
        case 'W': case 'w': return 2;
        case 'D': case 'd': return 3;
        case 'C': case 'c': return 4;
        default: break;
      }
    }
    if (a[0] == '"') skip = true;
    size_t n = std::strlen(a);
    if (n > 0 && a[n - 1] == '"') skip = false;
  }
  return 0;
}

int korveMain(int, char**) { return 0; }
