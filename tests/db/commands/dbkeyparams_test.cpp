// The storage choice before a database file name in the command stream: a
// byte 0 to 2 (own storage, kit, kit on a server) when present, else the
// file name first. Byte 1 is also an expression's tag and must be taken as
// the choice, not run as code.
#include <gtest/gtest.h>

#include <vector>

#include "db/commands/dbprecom.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"

namespace {

// The name "stock" as the command trees compile a quoted text: an
// expression item (tag, 16-bit length, a text push, the text, the end).
const std::vector<uint8_t> kName = {0x01, 0x0a, 0x00, 0x14, 's', 't', 'o', 'c', 'k', 0x00, 0x00};

}  // namespace

TEST(DbKeyParams, TheStorageByteIsReadBeforeTheFileName) {
  if (!calcStack) calcStacksInit(100, 2048);  // the peek evaluates the name
  struct Case {
    int byte;  // -1: none
    int mode, skipped;
  } cases[] = {{-1, 1, 0}, {0, 1, 1}, {1, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    std::vector<uint8_t> stream;
    if (c.byte >= 0) stream.push_back(static_cast<uint8_t>(c.byte));
    stream.insert(stream.end(), kName.begin(), kName.end());
    stream.push_back(0);
    cmdCursor = stream.data();
    ASSERT_EQ(dbKeyParamsFetch(), 1);
    EXPECT_EQ(dbKeyParams.mode, c.mode);
    EXPECT_EQ(dbKeyParams.namesFlag, 0);
    EXPECT_EQ(cmdCursor, stream.data() + c.skipped);  // the file name is next
  }
}
