// Mouse tracking regions: which region gets a press, what each reason does
// to the event, and a click turned into a key through the key reader.
#include <vector>

#include "key_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/mtrack.h"

namespace {
struct Call {
  int who, reason;
};
std::vector<Call> mtrackCalls;
int mtrackAnswer = 1;

int record(void* data, GioEvent*, int reason) {
  mtrackCalls.push_back(Call{static_cast<int>(reinterpret_cast<intptr_t>(data)), reason});
  return mtrackAnswer;
}

// A button: a release inside delivers its key.
int button(void* data, GioEvent* ev, int reason) {
  if (reason == MTRACK_RELEASE) ev->code = static_cast<int>(reinterpret_cast<intptr_t>(data));
  return 1;
}

void* tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

GioEvent at(int code, int row, int col) {
  GioEvent ev{};
  ev.code = code;
  ev.row = row;
  ev.col = col;
  ev.x = col * 8;
  ev.y = row * 16;
  return ev;
}
}  // namespace

class Mtrack : public KeyTest {
 protected:
  void SetUp() override {
    KeyTest::SetUp();
    mtrackCalls.clear();
    mtrackAnswer = 1;
  }
};

TEST_F(Mtrack, LastAddedOfOverlappingRegionsGetsThePress) {
  ASSERT_EQ(mtrackAddCells(record, tag(1), 15, 2, 2, 10, 3), 1);
  ASSERT_EQ(mtrackAddCells(record, tag(2), 15, 3, 5, 10, 3), 1);
  GioEvent ev = at(0xF200, 3, 6);
  EXPECT_EQ(mtrackHit(&ev), 1);
  ASSERT_EQ(mtrackCalls.size(), 1u);
  EXPECT_EQ(mtrackCalls[0].who, 2);
  EXPECT_EQ(mtrackCalls[0].reason, MTRACK_PRESS);
  EXPECT_EQ(mtrackActive, mtrackList);
}

TEST_F(Mtrack, ReleaseWithoutAnActiveRegionIsLeftAlone) {
  ASSERT_EQ(mtrackAddCells(record, tag(1), 15, 1, 1, 5, 1), 1);
  GioEvent ev = at(0xF204, 1, 1);
  EXPECT_EQ(mtrackHit(&ev), 0);
  EXPECT_EQ(ev.code, 0xF204);
  ev = at(0xF200, 9, 9);  // a press outside every region
  EXPECT_EQ(mtrackHit(&ev), 0);
  EXPECT_EQ(ev.code, 0xF200);
  EXPECT_TRUE(mtrackCalls.empty());
}

TEST_F(Mtrack, ActiveRegionFollowsThePointerUntilTheRelease) {
  ASSERT_EQ(mtrackAddPixels(record, tag(1), MTRACK_PRESS | MTRACK_AGAIN | MTRACK_LEFT, 16, 8, 48, 80), 1);
  GioEvent ev = at(0xF200, 1, 1);  // pixel 8, 16: inside
  EXPECT_EQ(mtrackHit(&ev), 1);
  ev = at('k', 1, 1);  // any key while tracking is swallowed
  EXPECT_EQ(mtrackHit(&ev), 1);
  EXPECT_EQ(ev.code, KEY_NONE);
  ev = at(0xF21F, 2, 2);  // dragged inside
  EXPECT_EQ(mtrackHit(&ev), 1);
  ev = at(0xF21F, 20, 20);  // dragged out: left
  EXPECT_EQ(mtrackHit(&ev), 1);
  EXPECT_EQ(mtrackActive, nullptr);
  ev = at(0xF204, 20, 20);
  EXPECT_EQ(mtrackHit(&ev), 0);
  ASSERT_EQ(mtrackCalls.size(), 3u);
  EXPECT_EQ(mtrackCalls[1].reason, MTRACK_AGAIN);
  EXPECT_EQ(mtrackCalls[2].reason, MTRACK_LEFT);
  EXPECT_EQ(mtrackGrabToken, 0);
}

TEST_F(Mtrack, ReasonsTheMaskLacksSwallowTheEvent) {
  ASSERT_EQ(mtrackAddCells(record, tag(1), MTRACK_LEFT, 1, 1, 5, 1), 1);
  GioEvent ev = at(0xF200, 1, 2);
  EXPECT_EQ(mtrackHit(&ev), 1);
  EXPECT_EQ(ev.code, KEY_NONE);  // press not wanted: swallowed as if answered 0
  ev = at(0xF204, 1, 2);  // release not wanted either: then "left" is offered
  EXPECT_EQ(mtrackHit(&ev), 1);
  ASSERT_EQ(mtrackCalls.size(), 1u);
  EXPECT_EQ(mtrackCalls[0].reason, MTRACK_LEFT);
}

TEST_F(Mtrack, RemovingTheActiveRegionEndsTracking) {
  ASSERT_EQ(mtrackAddCells(record, tag(1), 15, 1, 1, 5, 1), 1);
  GioEvent ev = at(0xF200, 1, 1);
  mtrackHit(&ev);
  EXPECT_EQ(mtrackRemove(record, tag(2)), 0);
  EXPECT_EQ(mtrackRemove(record, tag(1)), 1);
  EXPECT_EQ(mtrackActive, nullptr);
  EXPECT_EQ(mtrackList, nullptr);
}

TEST_F(Mtrack, AClickOnAButtonRegionArrivesAsItsKey) {
  ASSERT_EQ(mtrackAddCells(button, tag(324), 15, 24, 1, 10, 1), 1);
  GioEvent ev{};
  ev.code = 0xD000;
  ev.source = EV_SRC_POINTER;
  ev.row = 24;
  ev.col = 3;
  ev.window = nullptr;
  evPost(&ev);
  ev.code = 0xD004;
  evPost(&ev);
  post('n');
  EXPECT_EQ(keyGet(), 0xF200);  // the button kept the press
  EXPECT_EQ(keyGet(), KEY_F10);  // and turned the release into its key
  EXPECT_EQ(keyGet(), 'n');
}
