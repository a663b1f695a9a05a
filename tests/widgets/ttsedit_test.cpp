// The speech-definition sheet: saving sorts the pronunciation pairs and
// records their count, F7 adds a pair, the choices of options 1, 40 and 80
// switch sections at once, a created file left with Escape is deleted, and
// the option reader hands every option to the speech output.
#include "tests/common/keys.h"
#include "widgets/ttsedit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "supervisor/speech/tts.h"
#include "syspref_support.h"

namespace {

namespace fs = std::filesystem;


// A small definition: file output with a section per choice, two pairs out
// of order.
const char* const kDef =
    "hSpeech\n"
    "m[1]Output\n1\nFile Program\n"
    "u[1001]1001\np[2]Output file\nc 40\nout.txt\nu[1001]1001\n"
    "u[2001]2001\np[30]Speech program\nc 40\nsay\nu[2001]2001\n"
    "m[40]Cues\n2\nYes No\n"
    "u[1040]1040\nm[45]Cue 0\n1\nNone One\nu[1040]1040\nu[2040]2040\nu[2040]2040\n"
    "m[80]Commands\n2\nYes No\n"
    "u[1080]1080\np[81]Command 1\nc 40\n\nu[1080]1080\nu[2080]2080\nu[2080]2080\n"
    "P[199]Words\nc 5\n2\n"
    "p[200]Word\nc 20\nzebra\np[201]Say\nc 20\nzed\n"
    "p[200]Word\nc 20\nApple\np[201]Say\nc 20\nap\n"
    "$\n";

struct Options {
  std::vector<std::pair<int, std::string>> seen;
};
void collect(void* ctx, int key, const char* value) {
  static_cast<Options*>(ctx)->seen.push_back({key, value});
}

class TtsEdit : public PrefScreen {
 protected:
  std::vector<std::pair<int, std::string>> errors;
  static TtsEdit* self;
  void SetUp() override {
    PrefScreen::SetUp();
    self = this;
    ttsUpcallsReset();
    ttsEditInstall();
    ttsUp.error = [](int number, const char* arg) { self->errors.push_back({number, arg ? arg : ""}); };
  }
  void TearDown() override {
    ttsUpcallsReset();
    PrefScreen::TearDown();
  }
  FileRec fileOf(const fs::path& p) {
    FileRec f{};
    f.handle = -1;
    std::snprintf(f.path, sizeof f.path, "%s", p.c_str());
    return f;
  }
  // The options of a file as the speech output reads them.
  static std::vector<std::pair<int, std::string>> options(const fs::path& p) {
    Options o;
    EXPECT_EQ(ttsOptLoad(p.c_str(), collect, &o), 1);
    return o.seen;
  }
  static std::vector<std::pair<int, std::string>> pairsOf(const std::vector<std::pair<int, std::string>>& all) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& kv : all)
      if (kv.first >= 199 && kv.first <= 201) out.push_back(kv);
    return out;
  }
};
TtsEdit* TtsEdit::self;

TEST_F(TtsEdit, F10SortsThePairsAndCountsThem) {
  write(work() / "a.tts", kDef);
  FileRec f = fileOf(work() / "a.tts");
  // To the last pair, a new pair after it, a word typed into it.
  keys = {{CTRL_END, {}}, {F7, {}}, {336, {}}, {'m', {}}, {'i', {}}, {'d', {}}, {ENTER, {}}, {F10, {}}};
  EXPECT_EQ(ttsDefEdit(&f, 0, "a.tts"), 1);
  EXPECT_TRUE(errors.empty());
  using P = std::pair<int, std::string>;
  EXPECT_EQ(pairsOf(options(work() / "a.tts")),
            (std::vector<P>{{199, "3"}, {200, "Apple"}, {201, "ap"}, {200, "mid"}, {201, ""}, {200, "zebra"}, {201, "zed"}}));
  std::string saved = read(work() / "a.tts");
  // Hidden sections are written with their own letters.
  EXPECT_NE(saved.find("p[30]Speech program\nc 40\nsay\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("m[45]Cue 0\n1\nNone One\n"), std::string::npos) << saved;
}

TEST_F(TtsEdit, ChoicesSwitchSectionsAtOnce) {
  write(work() / "a.tts", kDef);
  FileRec f = fileOf(work() / "a.tts");
  std::string before, after;
  auto snap = [](std::string* out) {
    return [out] {
      for (int r = 1; r <= 25; ++r) *out += row(r) + "\n";
    };
  };
  keys = {{SPACE, snap(&before)}, {ESC, snap(&after)}};
  EXPECT_EQ(ttsDefEdit(&f, 0, "a.tts"), 0);
  EXPECT_NE(before.find("Output file"), std::string::npos) << before;
  EXPECT_EQ(before.find("Speech program"), std::string::npos) << before;
  EXPECT_NE(after.find("Speech program"), std::string::npos) << after;
  EXPECT_EQ(after.find("Output file"), std::string::npos) << after;
  EXPECT_EQ(read(work() / "a.tts"), kDef);  // left with Escape: unchanged
}

TEST_F(TtsEdit, ACreatedFileLeftWithEscapeIsDeleted) {
  fs::copy_file(fs::path(KORVE_SOURCE_ROOT) / "resources/startup/tts.def", install() / "zqsys/tts.def");
  FileRec f = fileOf(work() / "new.tts");
  keys = {{ESC, {}}};
  EXPECT_EQ(ttsDefEdit(&f, 1, "new.tts"), 0);
  EXPECT_FALSE(fs::exists(work() / "new.tts"));
  EXPECT_TRUE(errors.empty());

  keys = {{F10, {}}};
  f = fileOf(work() / "new.tts");
  EXPECT_EQ(ttsDefEdit(&f, 1, "new.tts"), 1);
  ASSERT_TRUE(fs::exists(work() / "new.tts"));
  // The template's options reach a loaded definition.
  TtsDef* d = ttsDefLoad((work() / "new.tts").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, 1);
  EXPECT_STREQ(d->outName, "speech.txt");
  EXPECT_EQ(d->sentenceEnd, 1);
  EXPECT_EQ(d->pairCount, 1);
  EXPECT_EQ(d->pronCount, 1);
  ttsDefFree(d);
}

TEST_F(TtsEdit, AMissingSwitchOptionIsReported) {
  std::string def = kDef;
  def.replace(def.find("m[80]Commands\n2\nYes No\n"), std::string("m[80]Commands\n2\nYes No\n").size(), "");
  write(work() / "b.tts", def);
  FileRec f = fileOf(work() / "b.tts");
  keys = {{F10, {}}};
  EXPECT_EQ(ttsDefEdit(&f, 0, "b.tts"), 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, TTS_MSG_TEMPLATE);
  EXPECT_EQ(errors[0].second, "b.tts");
  EXPECT_EQ(read(work() / "b.tts"), def);
}

TEST_F(TtsEdit, TheOptionReaderGivesValuesAsText) {
  write(work() / "a.tts", kDef);
  std::map<int, std::string> got;
  for (const auto& kv : options(work() / "a.tts")) got.emplace(kv.first, kv.second);
  EXPECT_EQ(got[1], "1");     // a choice: its number
  EXPECT_EQ(got[2], "out.txt");
  EXPECT_EQ(got[81], "");     // an empty text
  EXPECT_EQ(got[1001], "1001");
  Options o;
  EXPECT_EQ(ttsOptLoad((work() / "none.tts").c_str(), collect, &o), 0);
  EXPECT_TRUE(o.seen.empty());
}

}  // namespace
