// Clipboard text and pictures. Outgoing text gets a CR before every LF that
// has none (an LF CR pair becomes CR LF); incoming text loses every CR. A
// clipboard picture is checked field by field before a byte of it is copied.
#include "platform/clipboard.h"

#include "core/bytes.h"
#include "core/mem.h"
#include "host/host.h"

#include <cstring>

char* gioClipTextOut(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text), extra = 0;
  for (size_t i = 0; i < n; ++i)
    if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r') && text[i + 1] != '\r') ++extra;
  char* out = static_cast<char*>(memAlloc(n + extra + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c != '\n' || (i > 0 && text[i - 1] == '\r')) {
      out[o++] = c;
    } else if (text[i + 1] == '\r') {  // LF CR: the two swap places
      out[o++] = '\r';
      out[o++] = '\n';
      ++i;
    } else {
      out[o++] = '\r';
      out[o++] = '\n';
    }
  }
  out[o] = 0;
  return out;
}

char* gioClipTextIn(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* out = static_cast<char*>(memAlloc(n + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < n; ++i)
    if (text[i] != '\r') out[o++] = text[i];
  out[o] = 0;
  return out;
}

int gioClipPutText(const char* text) {
  char* out = gioClipTextOut(text);
  if (!out) return 0;
  int ok = hostClipSetText(out, std::strlen(out));
  memFree(&out);
  return ok ? 1 : 0;
}

char* gioClipGetText() {
  if (!hostClipHasText()) return nullptr;
  char* raw = hostClipGetText();
  if (!raw) return nullptr;
  char* out = raw[0] ? gioClipTextIn(raw) : nullptr;
  hostFree(raw);
  return out;
}

namespace {
int dibColourCount(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }

int64_t dibRowSize(int width, int bits) { return (static_cast<int64_t>(width) * bits + 31) / 32 * 4; }
}  // namespace

GioDib* dibNew(int width, int height, int bits) {
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) return nullptr;
  int ncolours = dibColourCount(bits);
  int64_t rowsize = dibRowSize(width, bits);
  int64_t image = rowsize * height;
  int64_t size = 40 + 4 * ncolours + image;
  if (size > INT32_MAX) return nullptr;
  GioDib* dib = static_cast<GioDib*>(memAllocZero(sizeof(GioDib)));
  if (!dib) return nullptr;
  dib->block = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(size)));
  if (!dib->block) {
    memFree(&dib);
    return nullptr;
  }
  // Header: size, width, height, planes, bits, compression, image size, ..., colours used.
  uint8_t* h = dib->block;
  memPutLong(h + 0, 40);
  memPutLong(h + 4, width);
  memPutLong(h + 8, height);
  memPutShort(h + 12, 1);
  memPutShort(h + 14, bits);
  memPutLong(h + 16, bits >= 24 ? 3 : 0);
  memPutLong(h + 20, image);
  memPutLong(h + 32, ncolours);
  dib->width = width;
  dib->height = height;
  dib->bits = bits;
  dib->rowsize = static_cast<int32_t>(rowsize);
  dib->ncolours = ncolours;
  dib->colours = h + 40;
  dib->pixels = h + 40 + 4 * ncolours;
  dib->blocksize = static_cast<int32_t>(size);
  return dib;
}

void dibFree(GioDib* dib) {
  if (!dib) return;
  memFree(&dib->block);
  memFree(&dib);
}

// Packed bitmap as the clipboard holds it:
//   0  4  header size (40)      14  2  bits per pixel (1, 4, 8, 24)
//   4  4  width                 16  4  compression (0)
//   8  4  height                20  4  image size (0 or row size x height)
//  12  2  planes (1)            32  4  colours used (0 or the full count)
// then the colour table (4 bytes an entry) and the pixels.
GioDib* gioDibFromPacked(const uint8_t* data, size_t size, int* status) {
  int dummy;
  if (!status) status = &dummy;
  *status = CLIP_PIC_FORM;
  if (!data || size < 40) return nullptr;
  if (memGetLong(data) != 40 || memGetShort(data + 12) != 1 || memGetLong(data + 16) != 0) return nullptr;
  int bits = memGetShort(data + 14);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
  int32_t width = memGetLong(data + 4), height = memGetLong(data + 8);
  if (width <= 0 || height <= 0) return nullptr;
  int full = dibColourCount(bits);
  int32_t used = memGetLong(data + 32);
  if (used != 0 && used != full) return nullptr;
  int64_t rowsize = dibRowSize(width, bits);
  if (rowsize > static_cast<int64_t>(size / static_cast<size_t>(height))) return nullptr;  // cannot fit
  int64_t image = rowsize * height;
  int32_t stated = memGetLong(data + 20);
  if (stated != 0 && stated != image) return nullptr;
  if (static_cast<uint64_t>(40 + 4 * full + image) > size) return nullptr;  // the data is shorter than it says
  GioDib* dib = dibNew(width, height, bits);
  if (!dib) {
    *status = CLIP_PIC_MEMORY;
    return nullptr;
  }
  std::memcpy(dib->block, data, static_cast<size_t>(40 + 4 * full + image));
  memPutLong(dib->block + 16, 0);
  memPutLong(dib->block + 20, image);
  memPutLong(dib->block + 32, full);
  *status = CLIP_PIC_OK;
  return dib;
}

// The packed device-independent form is the only picture form the host's
// clipboard carries, so no bitmap form is tried after it.
GioDib* gioClipGetPicture(int* status) {
  int dummy;
  if (!status) status = &dummy;
  *status = CLIP_PIC_NONE;
  size_t n = 0;
  uint8_t* packed = hostClipGetPicture(&n);
  if (!packed) return nullptr;
  GioDib* dib = gioDibFromPacked(packed, n, status);
  hostFree(packed);
  return dib;
}
