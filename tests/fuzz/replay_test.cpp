// Runs every fuzz target over its seeds (tests/fuzz/corpus/<target>) and its
// stored regression inputs (tests/fuzz/regress/<target>), under the sanitizers
// of the test build: a fault that a fuzzing run once found and that comes back
// fails here without a fuzzing run. Each input goes in as a block of exactly
// its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> targetNames() {
  std::vector<std::string> names;
  for (const FuzzTarget& t : fuzzTargets()) names.push_back(t.name);
  std::sort(names.begin(), names.end());
  return names;
}

FuzzFn targetFn(const std::string& name) {
  for (const FuzzTarget& t : fuzzTargets())
    if (name == t.name) return t.run;
  return nullptr;
}

std::vector<fs::path> inputsOf(const std::string& kind, const std::string& name) {
  std::vector<fs::path> files;
  fs::path dir = fs::path(KORVE_FUZZ_DATA) / kind / name;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, SeedsAndRegressionInputsPass) {
  FuzzFn run = targetFn(GetParam());
  ASSERT_NE(run, nullptr);
  std::vector<fs::path> files = inputsOf("corpus", GetParam());
  EXPECT_FALSE(files.empty()) << "a target needs at least one seed in corpus/" << GetParam();
  std::vector<fs::path> regress = inputsOf("regress", GetParam());
  files.insert(files.end(), regress.begin(), regress.end());
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An exact-size block: reading one byte past the input is seen.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    fuzzKeysEscape();  // as the fuzzing build does before every input
    EXPECT_EQ(run(block.get(), bytes.size()), 0);
  }
}

// Each target's folder of regression inputs may only name a target that exists.
TEST(ReplayData, FoldersNameTargets) {
  std::vector<std::string> names = targetNames();
  std::error_code ec;
  for (const char* kind : {"corpus", "regress"})
    for (const auto& e : fs::directory_iterator(fs::path(KORVE_FUZZ_DATA) / kind, ec))
      EXPECT_TRUE(std::find(names.begin(), names.end(), e.path().filename().string()) != names.end())
          << e.path();
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
