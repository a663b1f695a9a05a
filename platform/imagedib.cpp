// Device-independent bitmaps and BMP files for images. The reader checks every
// header field and length against the file's size before it uses it, so a
// damaged file gives status 5, never a read outside the data.
// Layout of a BMP file: 14-byte file header ("BM", size, 0, pixel offset),
// then the 40-byte header, the colour table and the pixels.
#include "platform/image.h"

#include "core/bytes.h"
#include "core/mem.h"
#include "platform/debuglog.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
int dibColoursFor(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }
bool dibDepthOk(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }
}  // namespace

// Reading (offsets in the 40-byte header after the 14-byte file header):
//  0 4 size   4 4 width   8 4 height (below 0: rows top-down)   14 2 bits
//  16 4 compression (0; 3 with three masks for 24 and 32 bits)   32 4 colours used

GioDib* dibFromBmpBytes(const uint8_t* data, size_t size, int* status) {
  int dummy;
  if (!status) status = &dummy;
  *status = IM_ERR_FORM;
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
  uint32_t offset = memGetULong(data + 10);
  const uint8_t* h = data + 14;
  uint32_t hsize = memGetULong(h);
  if (hsize < 40 || 14 + static_cast<uint64_t>(hsize) > size) return nullptr;
  int32_t width = memGetLong(h + 4), height = memGetLong(h + 8);
  int bits = memGetUShort(h + 14);
  uint32_t compression = memGetULong(h + 16), used = memGetULong(h + 32);
  bool topDown = height < 0;
  if (topDown) height = height == INT32_MIN ? 0 : -height;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || !dibDepthOk(bits)) return nullptr;
  if (!(compression == 0 || (compression == 3 && bits >= 24))) return nullptr;
  int ncol = dibColoursFor(bits);
  int tableCount = ncol && used > 0 && static_cast<int>(used) < ncol ? static_cast<int>(used) : ncol;
  uint64_t tableAt = 14 + static_cast<uint64_t>(hsize) + (compression == 3 && hsize == 40 ? 12 : 0);
  if (tableAt + 4ull * tableCount > size) return nullptr;
  GioDib* d = dibNew(width, height, bits);
  if (!d) {
    *status = IM_ERR_MEMORY;
    return nullptr;
  }
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(d->rowsize) * height > size || offset < tableAt) {
    dibFree(d);
    return nullptr;
  }
  std::memcpy(d->colours, data + tableAt, 4u * tableCount);
  for (int y = 0; y < height; ++y) {
    int src = topDown ? height - 1 - y : y;
    std::memcpy(d->pixels + static_cast<size_t>(y) * d->rowsize, data + offset + static_cast<size_t>(src) * d->rowsize,
                d->rowsize);
  }
  *status = 0;
  return d;
}

GioDib* dibLoadBmp(const char* name, int* status) {
  int dummy;
  if (!status) status = &dummy;
  FILE* f = name ? std::fopen(name, "rb") : nullptr;
  if (!f) {
    *status = IM_ERR_OPEN;
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (bytes.size() + got > (size_t(1) << 30)) {
      std::fclose(f);
      *status = IM_ERR_FORM;
      return nullptr;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(f);
  return dibFromBmpBytes(bytes.data(), bytes.size(), status);
}

int dibSaveBmp(const GioDib* dib, const char* name) {
  if (!dib || !dib->block) return IM_ERR_FORM;
  FILE* f = name ? std::fopen(name, "wb") : nullptr;
  if (!f) return IM_ERR_OPEN;
  uint8_t head[14] = {'B', 'M'};
  memPutLong(head + 2, 14 + dib->blocksize);
  memPutLong(head + 10, 14 + 40 + 4 * dib->ncolours);
  // 24 and 32 bits: stored without bit masks, which plain readers expect.
  uint8_t info[40];
  std::memcpy(info, dib->block, 40);
  memPutLong(info + 16, 0);
  bool ok = std::fwrite(head, 1, 14, f) == 14 && std::fwrite(info, 1, 40, f) == 40 &&
            std::fwrite(dib->block + 40, 1, dib->blocksize - 40, f) == static_cast<size_t>(dib->blocksize - 40);
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : IM_ERR_WRITE;
}
