// korvespell: a small command-line checker over the spelling adapter. Reads
// text (Windows-1252, or UTF-8 with -u) from standard input, cuts it into
// words at blanks and line ends, checks each word with the lexicon of the
// language (default 1) and prints every word not accepted, one a line; with
// -c the check code goes in front, with -s the correction candidates follow
// it ("word: first, second"). The installation is the folder above the
// program's own.
//   korvespell [-l LANGUAGE] [-u] [-c] [-s] < text
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cp1252.h"
#include "core/file.h"
#include "core/msg.h"
#include "lingo/spell.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

int main(int argc, char** argv) {
  int language = 1, utf8 = 0, codes = 0, suggest = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-l") && i + 1 < argc) language = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-u")) utf8 = 1;
    else if (!std::strcmp(argv[i], "-c")) codes = 1;
    else if (!std::strcmp(argv[i], "-s")) suggest = 1;
    else {
      std::fprintf(stderr, "usage: korvespell [-l LANGUAGE] [-u] [-c] [-s] < text\n");
      return 2;
    }
  }
  char exe[FILE_PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  std::string root(exe, static_cast<size_t>(n));
  root = root.substr(0, root.rfind('/'));
  root = root.substr(0, root.rfind('/') + 1);
  sysInstallPath = root.c_str();
  msgEnabled = 0;
  static Overlay texts{};
  if (!ovOpen(&texts, (root + "zqsys/kvword.qov").c_str()) || !ovLoad(&texts, 0)) {
    std::fprintf(stderr, "korvespell: the word processor's texts are missing under %s\n", root.c_str());
    return 1;
  }
  ovSetModule(&texts);
  static char work[LING_WORK_NAME_SIZE];
  lingSetWorkName(work);
  const int16_t lang = static_cast<int16_t>(language);
  if (!saScInit(&lang)) return 1;
  const int r = saScOpen();
  if (r) {
    std::fprintf(stderr, "korvespell: the lexicon of language %d does not open (%d)\n", language, r);
    saScTerm();
    return 1;
  }
  std::string word;
  char ansi[4096];
  auto flush = [&]() {
    if (word.empty()) return;
    const char* text = word.c_str();
    if (utf8) {
      if (cpFromUtf8(text, ansi, sizeof ansi) < 0) ansi[0] = '\0';
      text = ansi;
    }
    const SpellCheckResult* res = saScVerify(text);
    if (res->code) {
      const char* shown = utf8 ? word.c_str() : text;
      if (codes) std::printf("%d ", res->code);
      std::printf("%s", shown);
      if (suggest) {
        int16_t count = 0;
        char** list = saScSuggest(&count);
        for (int i = 0; i < count; ++i) {
          char out[4 * LING_CANDIDATE_SIZE];
          const char* cand = list[i];
          if (utf8 && cpToUtf8(cand, out, sizeof out) >= 0) cand = out;
          std::printf("%s%s", i ? ", " : ": ", cand);
        }
      }
      std::printf("\n");
    }
    word.clear();
  };
  for (int c; (c = std::getchar()) != EOF;) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') flush();
    else word += static_cast<char>(c);
  }
  flush();
  saScClose();
  saScTerm();
  ovSetModule(nullptr);
  ovFree(&texts);
  return 0;
}
