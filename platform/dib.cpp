// The bitmap record and its one BMP reader and writer, for files, for whole
// files held in memory and for the clipboard's packed bitmaps. The reader
// checks every header field, and bounds the colour table and the pixel rows
// by the bytes the source holds before it allocates anything.
#include "platform/dib.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"

const uint8_t dibStdPalette[16][3] = {
    {0, 0, 0},     {0, 0, 128},   {0, 128, 0},   {0, 128, 128}, {128, 0, 0},    {128, 0, 128},
    {128, 128, 0}, {160, 160, 160}, {64, 64, 64}, {0, 0, 255},   {0, 255, 0},    {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};

namespace {
enum : int { DIB_INFO = 40, DIB_FILE_HEAD = 14, DIB_CORE = 12, DIB_MAX_SIDE = 32767 };

const GioDib* dibWatched;
void (*dibWatchGone)(const GioDib*);

uint32_t dibTableSize(int bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }
bool dibDepthOk(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }
int64_t dibRowBytes(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// Where the reader takes its bytes: a stream or a block in memory. `size` is
// how many bytes the source holds from where reading began; a read past it
// fails as "ends early" without touching the stream.
struct DibIn {
  FILE* stream;
  const uint8_t* data;
  uint64_t pos;
  uint64_t size;
  int err;
};

bool dibGet(DibIn& in, void* dst, uint64_t n) {
  if (n > in.size || in.pos > in.size - n) {
    in.err = PIC_FORM;
    return false;
  }
  if (in.stream) {
    if (std::fread(dst, 1, static_cast<size_t>(n), in.stream) != n) {
      in.err = std::ferror(in.stream) ? PIC_READ : PIC_FORM;
      return false;
    }
  } else {
    std::memcpy(dst, in.data + in.pos, static_cast<size_t>(n));
  }
  in.pos += n;
  return true;
}

bool dibSkipTo(DibIn& in, uint64_t at) {
  uint8_t buf[512];
  while (in.pos < at) {
    uint64_t n = at - in.pos < sizeof buf ? at - in.pos : sizeof buf;
    if (!dibGet(in, buf, n)) return false;
  }
  return true;
}

// Reading, in the order of the data:
//   file header (files only): 0 "BM", 2 file size, 6 two reserved words, 10 pixel offset
//   info header (40 bytes or more): 0 size, 4 width, 8 height (below 0: rows top-down),
//     12 planes (1), 14 bits, 16 compression, 20 image size, 24/28 resolution,
//     32 colours used, 36 important colours; 40.. three colour masks in longer headers
//   core header (12 bytes): 0 size, 4 width (16 bits), 6 height, 8 planes, 10 bits
//   colour table: entries of 4 bytes (blue, green, red, 0), 3 after a core header
//   pixel rows: at the pixel offset, which must not lie inside headers or table
// Compression 3 is read for 32 bits with the standard masks only: those rows
// are laid out as with compression 0.
GioDib* dibParse(DibIn& in, bool fileHeader, bool packed, int* status) {
  *status = PIC_FORM;
  uint8_t h[DIB_INFO + 12] = {};
  uint32_t offset = 0;
  if (fileHeader) {
    if (!dibGet(in, h, DIB_FILE_HEAD) || h[0] != 'B' || h[1] != 'M') {
      if (in.err == PIC_READ) *status = PIC_READ;
      return nullptr;
    }
    offset = memGetULong(h + 10);
  }
  uint64_t headStart = in.pos;
  if (!dibGet(in, h, 4)) {
    *status = in.err;
    return nullptr;
  }
  uint32_t hsize = memGetULong(h);
  int64_t width, height;
  int planes, bits;
  uint32_t compression = 0, used = 0, stated = 0, entry = 4;
  if (hsize == DIB_CORE && !packed) {
    if (!dibGet(in, h + 4, DIB_CORE - 4)) {
      *status = in.err;
      return nullptr;
    }
    width = memGetUShort(h + 4);
    height = memGetUShort(h + 6);
    planes = memGetUShort(h + 8);
    bits = memGetUShort(h + 10);
    entry = 3;
  } else if (hsize == DIB_INFO || (hsize > DIB_INFO && !packed)) {
    uint32_t keep = hsize < sizeof h ? hsize : static_cast<uint32_t>(sizeof h);
    if (!dibGet(in, h + 4, keep - 4) || !dibSkipTo(in, headStart + hsize)) {
      *status = in.err;
      return nullptr;
    }
    width = memGetLong(h + 4);
    height = memGetLong(h + 8);
    planes = memGetUShort(h + 12);
    bits = memGetUShort(h + 14);
    compression = memGetULong(h + 16);
    stated = memGetULong(h + 20);
    used = memGetULong(h + 32);
  } else {
    return nullptr;
  }
  if (planes != 1 || !dibDepthOk(bits) || (packed && bits == 32)) return nullptr;
  if (compression == 3 && bits == 32 && !packed && (hsize == DIB_INFO || hsize >= DIB_INFO + 12)) {
    if (hsize == DIB_INFO && !dibGet(in, h + DIB_INFO, 12)) {  // the masks follow the header
      *status = in.err;
      return nullptr;
    }
    if (memGetULong(h + 40) != 0xFF0000 || memGetULong(h + 44) != 0xFF00 || memGetULong(h + 48) != 0xFF)
      return nullptr;
  } else if (compression != 0) {
    return nullptr;
  }
  bool topDown = height < 0 && !packed;
  if (topDown) height = -height;
  if (width < 1 || height < 1 || width > DIB_MAX_SIDE || height > DIB_MAX_SIDE) return nullptr;
  uint32_t full = dibTableSize(bits), entries = full;
  if (full == 0 ? used != 0 : (used > full || (packed && used != 0 && used != full))) return nullptr;
  if (used) entries = used;  // a short table: the rest stays black
  int64_t rowBytes = dibRowBytes(width, bits), pixelBytes = rowBytes * height;
  if (DIB_INFO + 4 * static_cast<int64_t>(full) + pixelBytes > INT32_MAX) return nullptr;
  if (packed && stated != 0 && stated != pixelBytes) return nullptr;
  uint64_t tableEnd = in.pos + static_cast<uint64_t>(entries) * entry;
  uint64_t pixelAt = tableEnd;
  if (fileHeader) {
    pixelAt = offset;  // counted from the start of the file header
    if (pixelAt < tableEnd) return nullptr;
  }
  if (pixelAt > in.size || static_cast<uint64_t>(pixelBytes) > in.size - pixelAt) return nullptr;
  GioDib* dib = dibCreate(static_cast<int>(width), static_cast<int>(height), bits);
  if (!dib) {
    *status = PIC_MEMORY;
    return nullptr;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t e[4];
    if (!dibGet(in, e, entry)) {
      *status = in.err;
      return dibFree(dib);
    }
    std::memcpy(dib->colours + 4 * i, e, 3);
  }
  if (!dibSkipTo(in, pixelAt)) {
    *status = in.err;
    return dibFree(dib);
  }
  for (int64_t y = 0; y < height; ++y) {
    int64_t row = topDown ? height - 1 - y : y;
    if (!dibGet(in, dib->pixels + row * rowBytes, static_cast<uint64_t>(rowBytes))) {
      *status = in.err;
      return dibFree(dib);
    }
  }
  *status = PIC_OK;
  return dib;
}

DibIn dibInMemory(const uint8_t* data, size_t size) { return DibIn{nullptr, data, 0, data ? size : 0, PIC_FORM}; }
}  // namespace

GioDib* dibCreate(int width, int height, int bits) {
  if (width < 1 || height < 1 || !dibDepthOk(bits)) return nullptr;
  uint32_t ncolours = dibTableSize(bits);
  int64_t rowBytes = dibRowBytes(width, bits);
  int64_t image = rowBytes * height;
  int64_t size = DIB_INFO + 4 * static_cast<int64_t>(ncolours) + image;
  if (size > INT32_MAX) return nullptr;
  GioDib* dib = static_cast<GioDib*>(memAllocZero(sizeof(GioDib)));
  if (!dib) return nullptr;
  dib->block = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(size)));
  if (!dib->block) {
    memFree(&dib);
    return nullptr;
  }
  // Info header: size, width, height, planes, bits, compression 0 at every
  // depth (plain readers refuse bit fields without masks), image size, two
  // resolutions, colours used, important colours.
  uint8_t* h = dib->block;
  memPutLong(h + 0, DIB_INFO);
  memPutLong(h + 4, width);
  memPutLong(h + 8, height);
  memPutShort(h + 12, 1);
  memPutShort(h + 14, bits);
  memPutLong(h + 16, 0);
  memPutLong(h + 20, image);
  memPutLong(h + 32, ncolours);
  dib->width = width;
  dib->height = height;
  dib->bits = static_cast<uint16_t>(bits);
  dib->rowBytes = static_cast<int32_t>(rowBytes);
  dib->ncolours = ncolours;
  dib->colours = h + DIB_INFO;
  dib->pixels = dib->colours + 4 * ncolours;
  dib->size = static_cast<int32_t>(size);
  return dib;
}

GioDib* dibCreate16(int width, int height) {
  GioDib* dib = dibCreate(width, height, 4);
  if (!dib) return nullptr;
  for (int i = 0; i < 16; ++i) {
    dib->colours[4 * i] = dibStdPalette[i][2];
    dib->colours[4 * i + 1] = dibStdPalette[i][1];
    dib->colours[4 * i + 2] = dibStdPalette[i][0];
  }
  return dib;
}

GioDib* dibFree(GioDib* dib) {
  if (!dib) return nullptr;
  if (dib == dibWatched) {
    void (*gone)(const GioDib*) = dibWatchGone;
    dibWatched = nullptr;
    dibWatchGone = nullptr;
    if (gone) gone(dib);
  }
  memFree(&dib->block);
  memFree(&dib);
  return nullptr;
}

void dibOnFree(const GioDib* dib, void (*gone)(const GioDib*)) {
  dibWatched = gone ? dib : nullptr;
  dibWatchGone = dib ? gone : nullptr;
}

int dibWriteFile(const GioDib* dib, FILE* stream) {
  if (!dib || !dib->block || !stream) return PIC_WRITE;
  // File header: "BM", file size, two reserved words, offset of the pixel rows.
  uint8_t head[DIB_FILE_HEAD] = {'B', 'M'};
  memPutLong(head + 2, DIB_FILE_HEAD + static_cast<int64_t>(dib->size));
  memPutLong(head + 10, DIB_FILE_HEAD + DIB_INFO + 4 * static_cast<int64_t>(dib->ncolours));
  if (std::fwrite(head, 1, sizeof head, stream) != sizeof head) return PIC_WRITE;
  if (std::fwrite(dib->block, 1, static_cast<size_t>(dib->size), stream) != static_cast<size_t>(dib->size))
    return PIC_WRITE;
  return std::fflush(stream) == 0 ? PIC_OK : PIC_WRITE;
}

int dibSaveWith(const char* path, int (*write)(FILE* stream, const void* data), const void* data) {
  if (!path || !*path) return PIC_OPEN;
  // The work file: the picture's name with a unique suffix, in its folder.
  static unsigned serial;
  char work[FILE_PATH_MAX + 16];
  int fd = -1;
  unsigned seed = static_cast<unsigned>(std::time(nullptr)) * 31u;
  for (int i = 0; i < 100 && fd < 0; ++i) {
    if (std::snprintf(work, sizeof work, "%s.%08X~", path, seed + ++serial) >= FILE_PATH_MAX) return PIC_OPEN;
    fd = sysSopen(work, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL | SYS_O_BINARY, 0, 0666);
    if (fd < 0 && sysLastError != EEXIST) return PIC_OPEN;
  }
  if (fd < 0) return PIC_OPEN;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    sysClose(fd);
    sysRemove(work);
    return PIC_MEMORY;
  }
  int status = write(f, data);
  if (std::fclose(f) != 0 && status == PIC_OK) status = PIC_WRITE;
  if (status != PIC_OK) {
    sysRemove(work);
    return status;
  }
  // A picture found under another letter case is the one replaced.
  char from[4 * FILE_PATH_MAX], to[4 * FILE_PATH_MAX];
  if (sysHostName(work, from, sizeof from, 1) != 0 || sysHostName(path, to, sizeof to, 1) != 0 ||
      std::rename(from, to) != 0) {
    sysRemove(work);
    return PIC_OPEN;
  }
  return PIC_OK;
}

int dibSave(const GioDib* dib, const char* path) {
  if (!dib || !dib->block) return PIC_FORM;
  return dibSaveWith(path, [](FILE* f, const void* d) { return dibWriteFile(static_cast<const GioDib*>(d), f); },
                     dib);
}

GioDib* dibReadFile(FILE* stream, int* status) {
  int dummy;
  if (!status) status = &dummy;
  if (!stream) {
    *status = PIC_READ;
    return nullptr;
  }
  DibIn in{stream, nullptr, 0, UINT64_MAX, PIC_FORM};
  long start = std::ftell(stream);
  if (start >= 0 && std::fseek(stream, 0, SEEK_END) == 0) {
    long end = std::ftell(stream);
    if (end >= start) in.size = static_cast<uint64_t>(end - start);
    std::fseek(stream, start, SEEK_SET);
  }
  return dibParse(in, true, false, status);
}

GioDib* dibLoad(const char* path, int* status) {
  int dummy;
  if (!status) status = &dummy;
  int fd = path && *path ? sysOpen(path, SYS_O_BINARY) : -1;
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) sysClose(fd);
    *status = PIC_OPEN;
    return nullptr;
  }
  GioDib* dib = dibReadFile(f, status);
  std::fclose(f);
  return dib;
}

GioDib* dibReadBytes(const uint8_t* data, size_t size, int* status) {
  int dummy;
  DibIn in = dibInMemory(data, size);
  return dibParse(in, true, false, status ? status : &dummy);
}

GioDib* dibReadPacked(const uint8_t* data, size_t size, int* status) {
  int dummy;
  DibIn in = dibInMemory(data, size);
  return dibParse(in, false, true, status ? status : &dummy);
}
