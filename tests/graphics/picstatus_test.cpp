// The message each picture status shows, read from the built shared overlay.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

namespace {
// Calls gfxReportStatus with display switched off and compares what lands in msgLastText with text
// looked up in the overlay that SetUp loads and shares, so no wording is copied here.
class PicStatusReport : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = Overlay{};
    ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
    ASSERT_EQ(ovLoad(&shared, 1), 1);
    ovSetShared(&shared);
    msgShowReset();
    msgEnabled = 0;  // what would be shown is kept in msgLastText
  }
  void TearDown() override {
    msgShowReset();
    msgEnabled = 1;
    // Unshared before ovFree, so the shared pointer never refers to a freed overlay; gtest runs
    // TearDown even when an ASSERT in SetUp fails.
    ovSetShared(nullptr);
    ovFree(&shared);
  }
  Overlay shared;
};

TEST_F(PicStatusReport, EachStatusShowsItsMessage) {
  struct Case {
    int status, message;
  } cases[] = {{2, 34889}, {3, 34892}, {4, 34883}, {5, 35167}, {6, 35164}, {7, 35165}};
  for (const Case& c : cases) {
    msgLastText[0] = 0;
    int before = msgErrorCount;
    gfxReportStatus(c.status);
    EXPECT_STREQ(msgLastText, msgGetText(c.message, nullptr)) << c.status;
    // Without this, a missing text could pass as empty equal to empty.
    EXPECT_GT(msgTextLength(c.message), 0) << c.status;
    EXPECT_EQ(msgErrorCount, before + 1) << c.status;
  }
  for (int other : {8, 42, -3}) {
    char expected[256];
    std::snprintf(expected, sizeof expected, msgGetText(35166, nullptr), other);
    gfxReportStatus(other);
    EXPECT_STREQ(msgLastText, expected) << other;
    // Status 42 must leave "42" in the text, which a format that drops its argument would fail.
    EXPECT_NE(std::string(msgLastText).find(std::to_string(other)), std::string::npos) << other;
  }
  msgLastText[0] = 0;
  gfxReportStatus(0);
  EXPECT_STREQ(msgLastText, "");
}
}  // namespace
