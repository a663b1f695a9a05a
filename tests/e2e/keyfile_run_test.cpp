// A keystroke file in the form the recorder writes (a "name\t= " header,
// quoted character runs and key names) given with option O with C plays from
// the first key the program reads: it opens help, leaves it and leaves the
// program through the main menu, with no key from the harness.
#include <gtest/gtest.h>

#include <string>

#include "run_support.h"

namespace {

TEST(KeyFileRun, AReplayedFileDrivesTheProgram) {
  E2eDir dir;
  dir.write("keys.kbd", "session\t= \"h\",escape,\n\t\"l\",enter\n");
  E2eResult r = e2eRun({"-OC" + dir.file("keys.kbd")}, {}, "", 30);
  // No key comes from the harness: only the replayed "l" and Enter can have
  // left the program in order (without them it would wait until killed).
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
