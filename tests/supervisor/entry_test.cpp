// The command line: shell arguments joined and split by the program's rules,
// and the start module they choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/entry.h"

namespace {

// Holds its own copies of the arguments, so it stays valid after the split's buffers are freed.
struct Split {
  int count;  // argument count including argument 0
  int module;
  std::vector<std::string> args;
};

// Runs shell arguments through join, split and module choice.
Split run(std::vector<std::string> shell) {
  std::vector<char*> in{const_cast<char*>("korvelune")};
  // These pointers reach into the strings of shell, which is a by-value parameter and so outlives
  // the join.
  for (auto& s : shell) in.push_back(s.data());
  std::string line = entryJoinArgs(static_cast<int>(in.size()), in.data());
  char* argv[ENTRY_MAX_ARGS + 1] = {};
  int n = entrySplit(line.c_str(), argv);
  // entrySplit counts from argument 1, hence n + 1. The module must be picked here, while the argv
  // strings are still allocated.
  Split r{n + 1, entryPickModule(n + 1, argv), {}};
  for (int i = 1; i <= n; ++i) {
    r.args.emplace_back(argv[i]);
    // Each split argument is a separate heap string owned by the caller, so it is copied first and
    // then freed.
    free(argv[i]);
  }
  return r;
}

}  // namespace

TEST(CommandLine, SplitsAndPicksTheModule) {
  // Quoting depends on what came before: "a b" first stays one argument without quotes, but after
  // an argument starting with -a the quotes are kept as text and blanks split, so "my file" gives
  // two arguments. An empty command line still counts 1, for argument 0.
  struct Case {
    std::vector<std::string> shell;
    int count, module;
    std::vector<std::string> args;
  } cases[] = {
      {{}, 1, 0, {}},
      {{"S"}, 2, 1, {"S"}},
      {{"word"}, 2, 2, {"word"}},
      {{"-of my file"}, 2, 0, {"-of my file"}},
      {{"D", "-afile", "load", "standard-view", "my file"},
       7, 3, {"D", "-afile", "load", "standard-view", "\"my", "file\""}},
      {{"C", "-aremember", "execute", "Some Dir", "in-memory"},
       7, 4, {"C", "-aremember", "execute", "\"Some", "Dir\"", "in-memory"}},
      {{"-aremember", "execute", "Some Work", "in-memory"}, 6, 0, {"-aremember", "execute", "\"Some", "Work\"", "in-memory"}},
      {{"a b", "c"}, 3, 4, {"a b", "c"}},
      // A start command in one shell argument, and command text with quotes.
      {{"-amacros load \"k\""}, 4, 0, {"-amacros", "load", "\"k\""}},
      {{"-amacros", "load \"my file\""}, 5, 0, {"-amacros", "load", "\"my", "file\""}},
  };
  for (const auto& c : cases) {
    Split r = run(c.shell);
    EXPECT_EQ(r.count, c.count) << c.shell.size();
    // The first case has no shell[0] to print.
    EXPECT_EQ(r.module, c.module) << (c.shell.empty() ? "" : c.shell[0]);
    EXPECT_EQ(r.args, c.args);
  }
}

TEST(CommandLine, ArgumentsAfterThe23rdAreDropped) {
  std::vector<std::string> shell;
  for (int i = 0; i < 30; ++i) shell.push_back("x" + std::to_string(i));
  Split r = run(shell);
  // 23 arguments plus argument 0; numbering starts at x0, so the 23rd is x22.
  EXPECT_EQ(r.count, 24);
  EXPECT_EQ(r.args.back(), "x22");
}

TEST(CommandLine, BlanksMakeNoEmptyArguments) {
  char* argv[ENTRY_MAX_ARGS + 1] = {};
  int n = entrySplit("a  \"b c\" d  ", argv);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(argv[1], "a");
  EXPECT_STREQ(argv[2], "b c");
  EXPECT_STREQ(argv[3], "d");
  // The array starts zeroed and the two trailing blanks must not fill a fourth slot.
  EXPECT_EQ(argv[4], nullptr);
  for (int i = 1; i <= n; ++i) free(argv[i]);
}
