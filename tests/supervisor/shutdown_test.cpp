// The shutdown steps from a signal: a step that asks a question gets Escape at
// once instead of a wait nobody would end, and a document with unsaved changes
// goes to a recovery copy beside it, never over it or over an older copy, and
// never through a link; the step says on stderr where the changes went.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../common/scratch.h"
#include "core/file.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/loop/shutdown.h"
#include "ui_support.h"

namespace {

namespace fs = std::filesystem;

std::string docPath;   // the test document
int askedAnswer;       // what the question in the step got
long askedMs;          // how long it took

// The step a document module would register: it asks whether to save (on a
// signal nobody answers), then keeps the unsaved changes beside the document.
void documentStep(int fromSignal) {
  auto t0 = std::chrono::steady_clock::now();
  askedAnswer = askReply("Save the changes? (Y/N)", "YN");
  askedMs = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  if (!fromSignal) return;
  char copy[FILE_PATH_MAX];
  int fd = superRecoveryOpen(docPath.c_str(), copy, sizeof copy);
  if (fd >= 0) {
    EXPECT_EQ(write(fd, "unsaved text", 12), 12);
    close(fd);
  }
  superRecoveryReport(docPath.c_str(), fd >= 0 ? copy : nullptr);
}

// Distinct steps, each with a number of its own.
int stepRuns[SUPER_SHUTDOWN_STEPS + 1];
template <int N> void numberedStep(int) { ++stepRuns[N]; }
template <size_t... N> std::vector<SuperShutdownStep> manySteps(std::index_sequence<N...>) {
  return {numberedStep<static_cast<int>(N)>...};
}

class Shutdown : public UiScreen {
 protected:
  Scratch dir;
  void SetUp() override {
    UiScreen::SetUp();
    superShutdownReset();
    docPath = dir / "report.txt";
    put(docPath, "saved text");
    askedAnswer = -9;
  }
  void TearDown() override {
    superShutdownReset();
    UiScreen::TearDown();
  }
  // One signal's run of the step, with what it said on stderr.
  std::string runFromSignal() {
    superShutdownReset();
    EXPECT_EQ(superShutdownAdd(documentStep), 1);
    testing::internal::CaptureStderr();
    superShutdownRun(1);
    return testing::internal::GetCapturedStderr();
  }
};

}  // namespace

TEST_F(Shutdown, FromASignalNoQuestionWaitsAndChangesGoBesideTheDocument) {
  std::string said = runFromSignal();
  EXPECT_EQ(askedAnswer, 0);  // Escape: no
  EXPECT_LT(askedMs, 1000);
  EXPECT_EQ(get(docPath), "saved text");
  EXPECT_EQ(get(docPath + ".save"), "unsaved text");
  EXPECT_NE(said.find(docPath + ".save"), std::string::npos) << said;
  EXPECT_EQ(superShutdownFromSignal(), 0);
  EXPECT_NE(keyModuleSource, nullptr);

  // An older copy is never replaced, a link in the way is not followed.
  ASSERT_EQ(symlink((dir / "target").c_str(), (docPath + ".save1").c_str()), 0);
  said = runFromSignal();
  EXPECT_EQ(get(docPath + ".save"), "unsaved text");
  EXPECT_FALSE(exists(dir / "target"));
  EXPECT_EQ(get(docPath + ".save2"), "unsaved text");
  EXPECT_NE(said.find(".save2"), std::string::npos) << said;
  EXPECT_EQ(get(docPath), "saved text");

  // With every name taken the step says the changes could not be kept.
  for (int n = 3; n < SUPER_RECOVERY_TRIES; ++n) put(docPath + ".save" + std::to_string(n), "older");
  said = runFromSignal();
  EXPECT_NE(said.find("could not be kept"), std::string::npos) << said;
  EXPECT_EQ(get(docPath), "saved text");
}

TEST_F(Shutdown, TheListKeepsItsOrderAndItsSize) {
  static std::string order;
  order.clear();
  SuperShutdownStep a = [](int) { order += "a"; };
  SuperShutdownStep b = [](int) { order += "b"; };
  EXPECT_EQ(superShutdownAdd(a), 1);
  EXPECT_EQ(superShutdownAdd(b), 1);
  EXPECT_EQ(superShutdownAdd(a), 1);  // already listed: keeps its place
  superShutdownRun(0);
  EXPECT_EQ(order, "ab");
  superShutdownReset();
  int added = 0;
  for (SuperShutdownStep s : manySteps(std::make_index_sequence<SUPER_SHUTDOWN_STEPS + 1>()))
    added += superShutdownAdd(s);
  EXPECT_EQ(added, SUPER_SHUTDOWN_STEPS);
}

namespace {

// The file-record form the modules' writers take: a finished copy stays and
// is named on stderr; a failed one is removed and stderr says so. A document
// without a file of its own goes to the data folder.
TEST_F(Shutdown, ACopyAsAFileRecordStaysOnlyWhenItsWriterSucceeded) {
  FileRec copy{};
  testing::internal::CaptureStderr();
  ASSERT_EQ(superRecoveryBegin(docPath.c_str(), &copy), 1);
  EXPECT_EQ(fileWrite(7, "changes", &copy), 1);
  superRecoveryEnd(docPath.c_str(), &copy, 1);
  ASSERT_EQ(superRecoveryBegin(docPath.c_str(), &copy), 1);
  EXPECT_EQ(fileWrite(4, "half", &copy), 1);
  superRecoveryEnd(docPath.c_str(), &copy, 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(get(docPath + ".save"), "changes");
  EXPECT_FALSE(exists(docPath + ".save1"));
  EXPECT_EQ(get(docPath), "saved text");
  EXPECT_NE(said.find(docPath + ".save\n"), std::string::npos) << said;
  EXPECT_NE(said.find("could not be kept"), std::string::npos) << said;

  char untitled[FILE_PATH_MAX];
  char kept[FILE_DIR_MAX];
  std::memcpy(kept, fileFolderTable[FOLDER_DATA], sizeof kept);
  std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", dir.path.c_str());
  ASSERT_EQ(superRecoveryUntitled("untitled", untitled, sizeof untitled), 1);
  EXPECT_EQ(std::string(untitled), dir / "untitled");
  EXPECT_EQ(superRecoveryUntitled("untitled", untitled, 5), 0);  // does not fit: refused, not cut
  std::memcpy(fileFolderTable[FOLDER_DATA], kept, sizeof kept);
}

}  // namespace
