// The node pool: its size limits, the least-recently-used victim through a
// wrap of the use counter, a reallocation that cannot get its memory (the
// old pool stays, with its changed nodes), node position 0, and key files of
// an enciphered database.
#include <gtest/gtest.h>

#include <cstring>

#include "core/mem.h"
#include "db/storage/ctblock.h"
#include "db/storage/ctindex.h"
#include "keyfile_support.h"

namespace {

const std::vector<FieldSpec> ctpoolFields = {{"NAME", DB_T_TEXT, 20}};

std::string name(int v) {
  char b[24];
  std::snprintf(b, sizeof b, "name%04d", v);
  return b;
}

int allocLeft;  // node memory blocks the test allocator still hands out
void* countedAlloc(size_t size) { return allocLeft-- > 0 ? memAlloc(size) : nullptr; }

// Each block on its own: every byte XORed with the key and its place.
void testCipher(CipherCtx* c) {
  if (!(c->mode & (CIPHER_ENCODE | CIPHER_DECODE))) return;
  for (unsigned i = 0; i < c->count; ++i) c->target[i] = static_cast<uint8_t>(c->source[i] ^ c->key[i % 16] ^ (i * 7));
}

}  // namespace

TEST_F(KeyFileTest, PoolSizesAreBounded) {
  CtIndexContext* ctx = nullptr;
  ASSERT_EQ(ctContextCreate(3, CT_UNITS_STD, &ctx), 0);
  struct Case {
    int buffers;
    int error;
  } cases[] = {{2, CTE_POOL}, {3, 0}, {1169, 0}, {1170, CTE_POOL}, {-1, CTE_POOL}, {40, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffers);
    int before = ctx->bufferCount;
    EXPECT_EQ(ctBuffersAlloc(ctx, c.buffers), c.error);
    EXPECT_EQ(ctx->bufferCount, c.error ? before : c.buffers);
  }
  ctSlotClose(&ctx, 0);
  EXPECT_EQ(ctx, nullptr);
  // Node memory of units x 128 + 504 bytes stays within 65,500 bytes.
  EXPECT_EQ(ctContextCreate(3, 508, &ctx), CTE_MEMORY);
  EXPECT_EQ(ctContextCreate(3, 0, &ctx), CTE_MEMORY);
  EXPECT_EQ(ctx, nullptr);
  ASSERT_EQ(ctContextCreate(3, 507, &ctx), 0);
  ctSlotClose(&ctx, 0);
}

TEST_F(KeyFileTest, TheVictimIsTheLeastRecentlyUsedBufferThroughACounterWrap) {
  CtIndexContext* ctx = nullptr;
  ASSERT_EQ(ctContextCreate(4, CT_UNITS_STD, &ctx), 0);
  CtNodeBuf* b = ctx->buffers;
  // Buffers never used go last-first.
  for (int i = 3; i >= 0; --i) {
    ASSERT_EQ(ctBufferVictim(ctx, nullptr), &b[i]);
    ctBufferStamp(ctx, &b[i]);
  }
  EXPECT_EQ(ctBufferVictim(ctx, nullptr), &b[3]);
  ctBufferStamp(ctx, &b[3]);
  EXPECT_EQ(ctBufferVictim(ctx, nullptr), &b[2]);

  // Round and round up to the wrap: stamps 65532..65535 go to b3, b0, b1, b2;
  // the next one wraps and shifts them down by the smallest less one.
  ctSlotClose(&ctx, 0);
  ASSERT_EQ(ctContextCreate(4, CT_UNITS_STD, &ctx), 0);
  b = ctx->buffers;
  for (int k = 1; k <= 65535; ++k) ctBufferStamp(ctx, &b[(k - 1) % 4]);
  EXPECT_EQ(b[3].stamp, 65532);
  EXPECT_EQ(ctBufferVictim(ctx, nullptr), &b[3]);
  ctBufferStamp(ctx, &b[3]);
  EXPECT_EQ(b[0].stamp, 2);
  EXPECT_EQ(b[1].stamp, 3);
  EXPECT_EQ(b[2].stamp, 4);
  EXPECT_EQ(b[3].stamp, 5);
  EXPECT_EQ(ctBufferVictim(ctx, nullptr), &b[0]);

  // A buffer left at stamp 1 while the others go round: at the wrap there
  // is nothing to shift off, and it is still the one to go.
  ctSlotClose(&ctx, 0);
  ASSERT_EQ(ctContextCreate(4, CT_UNITS_STD, &ctx), 0);
  b = ctx->buffers;
  ctBufferStamp(ctx, &b[3]);
  for (int k = 2; k <= 65535; ++k) ctBufferStamp(ctx, &b[(k - 2) % 3]);
  ctBufferStamp(ctx, &b[0]);
  EXPECT_EQ(b[3].stamp, 1);
  EXPECT_EQ(b[2].stamp, 2);
  EXPECT_EQ(b[1].stamp, 4);
  EXPECT_EQ(b[0].stamp, 5);
  EXPECT_EQ(ctBufferVictim(ctx, nullptr), &b[3]);
  ctBufferStamp(ctx, &b[3]);
  EXPECT_EQ(ctBufferVictim(ctx, nullptr), &b[2]);
  ctSlotClose(&ctx, 0);
}

TEST_F(KeyFileTest, APoolThatCannotBeHadLeavesTheOldOneWorking) {
  DbHandle* h = handle("t", ctpoolFields, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndexContext* ctx = ctGlobalContext;
  int k = use(h, 0);
  // Changed nodes in the pool (exclusive use writes them at the flush).
  for (int v = 0; v < 500; ++v) ASSERT_EQ(ctAddKey(ctx, k, keyOf(h, 0, {{name(v)}}).data(), v + 1), 0);
  auto allFound = [&]() {
    int found = 0;
    for (int v = 0; v < 500; ++v) found += ctSearchEqual(ctx, k, keyOf(h, 0, {{name(v)}}).data()) == v + 1;
    return found;
  };
  ctNodeMemoryAlloc = countedAlloc;
  allocLeft = 2;
  EXPECT_EQ(ctBuffersAlloc(ctx, 64), CTE_MEMORY);
  EXPECT_EQ(ctx->bufferCount, CT_BUFFERS_DEFAULT);
  EXPECT_EQ(allFound(), 500);
  // Neither the configured count nor the last resort of 3: 2021, and the
  // program goes on with the pool it has.
  allocLeft = 0;
  EXPECT_EQ(ctBuffersFallback(ctx), CTE_MEMORY);
  EXPECT_EQ(indexShownCount(2021), 1);
  EXPECT_EQ(ctx->bufferCount, CT_BUFFERS_DEFAULT);
  EXPECT_EQ(allFound(), 500);
  // Fewer buffers than asked are kept; the changes reached the file first.
  allocLeft = 40;
  EXPECT_EQ(ctBuffersAlloc(ctx, 64), 0);
  EXPECT_EQ(ctx->bufferCount, 40);
  EXPECT_EQ(allFound(), 500);
  EXPECT_EQ(get(path("t") + ".key")[16], 0);  // flushed: the mark is clear
  // Bulk work never shrinks a pool of 32 or more; a small one grows to 32.
  ctNodeMemoryAllocReset();
  EXPECT_EQ(ctBuffersEnlarge(ctx), 0);
  EXPECT_EQ(ctx->bufferCount, 40);
  ctConfiguredBuffers = 12;
  EXPECT_EQ(ctBuffersFallback(ctx), 0);
  EXPECT_EQ(ctx->bufferCount, 12);
  EXPECT_EQ(ctBuffersEnlarge(ctx), 1);
  EXPECT_EQ(ctx->bufferCount, 32);
  EXPECT_EQ(allFound(), 500);
  // A context whose pool cannot be had is not made at all.
  CtIndexContext* other = nullptr;
  ctNodeMemoryAlloc = countedAlloc;
  allocLeft = 2;
  EXPECT_EQ(ctContextCreate(8, CT_UNITS_STD, &other), CTE_MEMORY);
  EXPECT_EQ(other, nullptr);
}

TEST_F(KeyFileTest, NodePositionZeroIsAnInternalError) {
  DbHandle* h = handle("t", ctpoolFields, {{{{0, 20}}, 0}});
  ASSERT_EQ(createKeys(h), 0);
  CtIndex* I = ctIndexFind(ctGlobalContext, use(h, 0));
  EXPECT_EQ(ctNodeGet(0, I), nullptr);
  EXPECT_EQ(ctGlobalContext->error, CTE_NODE0);
  EXPECT_EQ(indexShownCount(2278, CTE_NODE0), 1);
}

TEST_F(KeyFileTest, AnEncipheredDatabaseKeepsItsKeyFileEnciphered) {
  DbHandle* h = handle("t", ctpoolFields, {{{{0, 20}}, 0}});
  h->cipher->method = 1;
  h->cipher->routine = testCipher;
  for (int i = 0; i < 16; ++i) h->cipher->key[i] = static_cast<uint8_t>(0x31 * i + 5);
  ASSERT_EQ(createKeys(h), 0);
  int k = use(h, 0);
  for (int v = 0; v < 300; ++v) ASSERT_EQ(ctAddKey(ctGlobalContext, k, keyOf(h, 0, {{name(v)}}).data(), v + 1), 0);
  ASSERT_EQ(closeKeys(h), 0);
  std::string raw = get(path("t") + ".key");
  EXPECT_EQ(raw.find("name0"), std::string::npos);
  EXPECT_NE(memGetShort(raw.data()), 97);
  // The first node, deciphered, is the plain node the pool held.
  ASSERT_EQ(openKeys(h), 0);
  k = use(h, 0);
  CtIndex* I = ctIndexFind(ctGlobalContext, k);
  CtNodeBuf* node = ctNodeGet(2048, I);
  ASSERT_NE(node, nullptr);
  std::string block = raw.substr(2048, 2048);
  EXPECT_NE(std::memcmp(block.data(), node->memory, 2048), 0);
  CipherCtx c = *h->cipher;
  ctCipherRun(&c, reinterpret_cast<uint8_t*>(block.data()), 2048, CIPHER_BLOCK_DECODE);
  EXPECT_EQ(std::memcmp(block.data() + 14, node->memory + 14, 2034), 0);
  for (int v = 0; v < 300; ++v) EXPECT_EQ(ctSearchEqual(ctGlobalContext, k, keyOf(h, 0, {{name(v)}}).data()), v + 1);
  // The caller's buffer is plain again after a block write.
  uint8_t buf[64];
  for (int i = 0; i < 64; ++i) buf[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(ctBlockWrite(h->cipher, 100000, 64, buf, &h->fileState->keyFile), 1);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(buf[i], i);
  uint8_t back[64];
  ASSERT_EQ(fileReadAt(100000, 64, back, &h->fileState->keyFile), 1);
  EXPECT_NE(std::memcmp(back, buf, 64), 0);
  ASSERT_EQ(ctBlockRead(h->cipher, 100000, 64, back, &h->fileState->keyFile), 1);
  EXPECT_EQ(std::memcmp(back, buf, 64), 0);
}
