// Blocks through the built-in document cipher: without its table nothing is
// written, and nothing read is handed back as if deciphered.
#include <gtest/gtest.h>

#include <cstring>

#include "../../common/scratch.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/upcall.h"
#include "db/storage/ctblock.h"

TEST(CipherBlocks, WithoutTheTableNothingPassesAsPlainText) {
  Scratch empty;
  const char* saved = sysInstallPath;
  sysInstallPath = empty.path.c_str();
  coreUp.errorText = [](const char*) {};
  enCipherUnload();

  FileRec f;
  ASSERT_NE(fileBuildName((empty / "data.db").c_str(), 3, nullptr, &f), nullptr);
  ASSERT_EQ(fileCreate(&f), 1);
  CipherCtx c = {};
  c.method = 1;
  c.routine = enCipher;
  uint8_t buf[32];
  for (int i = 0; i < 32; ++i) buf[i] = static_cast<uint8_t>('a' + i % 26);
  EXPECT_EQ(ctBlockWrite(&c, 0, 32, buf, &f), 0);
  EXPECT_EQ(fileSeekEnd(&f), 0);
  EXPECT_EQ(buf[0], 'a');
  uint8_t plain[32];
  std::memcpy(plain, buf, 32);
  ASSERT_EQ(fileWriteAt(0, 32, plain, &f), 1);
  EXPECT_EQ(ctBlockRead(&c, 0, 32, buf, &f), 0);
  fileClose(&f);

  coreUpcallsReset();
  sysInstallPath = saved;
}
