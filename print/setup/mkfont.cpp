// Bitmap font building: the outline font's glyphs rasterised for one size and
// resolution, laid out after the sizes an existing bitmap font file of the
// same name already holds.
#include "print/setup/mkfont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/sys.h"
#include "lang/commands/cmd.h"
#include "print/base/fontfile.h"
#include "print/base/fontmatch.h"
#include "print/setup/fontsel.h"
#include "print/base/glyphras.h"
#include "print/setup/picture.h"
#include "print/base/printer.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int {
  MKF_OUTLINE_HEADER = 544,
  MKF_METRICS_AT = 396,
  MKF_RECORDS_AT = 20,
  MKF_RECORD = 12,
  MKF_FILE_MAX = 64 << 20,  // a member larger than this is no font
};

// The whole of a library member, or false.
bool mkfReadMember(const char* name, int type, std::vector<uint8_t>* out, bool* missing) {
  FileRec f{};
  *missing = false;
  if (!fileBuildName(name, FOLDER_AS_TYPED, "", &f) || !fileOpenMember(&f, type, 0)) {
    *missing = true;
    return false;
  }
  bool ok = f.size >= 0 && f.size <= MKF_FILE_MAX;
  if (ok) {
    out->assign(static_cast<size_t>(f.size), 0);
    ok = f.size == 0 || fileReadAt(0, f.size, out->data(), &f);
  }
  fileClose(&f);
  return ok;
}

struct MkfSize {
  uint16_t size, attr;
  std::vector<uint8_t> data;
};

}  // namespace

int mkfScale(double v, double s) {
  double r = v * s / 65536.0;
  if (!(r == r)) return 0;
  return static_cast<int>(std::clamp(r, -1.0e9, 1.0e9));
}

void mkfFileName(char* out, int size, const char* outline, int sideways) {
  const char* dot = std::strrchr(outline ? outline : "", '.');
  std::snprintf(out, static_cast<size_t>(size), "f%03d%c%03d.%s", prDesc ? prDesc->pd_hres : 0, sideways ? 'v' : 'h',
                prDesc ? prDesc->pd_vres : 0, dot ? dot + 1 : "");
}

int mkfBuildBytes(const PrFont* font, std::vector<uint8_t>* out) {
  if (!prDesc || !font) return MKF_MSG_NO_PRINTER;
  if (!font->pf_file) return MKF_MSG_NO_OUTLINE;  // a font of the description itself
  const bool sideways = font->pf_rotation == 270;
  std::vector<uint8_t> outline;
  bool missing = false;
  if (!mkfReadMember(font->pf_file, PR_MEMBER_STROKE_FONT, &outline, &missing))
    return missing ? MKF_MSG_NO_OUTLINE : MKF_MSG_READ;
  if (outline.size() < MKF_OUTLINE_HEADER) return MKF_MSG_READ;
  const uint32_t block = memGetULong(&outline[MKF_METRICS_AT]);
  if (block > outline.size() || outline.size() - block < MKF_METRICS) return MKF_MSG_READ;
  const uint8_t* m = &outline[block];

  // The sizes an existing file of that name holds, but the one rebuilt.
  char name[64];
  mkfFileName(name, sizeof name, font->pf_file, sideways);
  std::vector<MkfSize> sizes;
  std::vector<uint8_t> old;
  uint8_t header[MKF_HEADER] = {};
  if (mkfReadMember(name, PR_MEMBER_BITMAP_FONT, &old, &missing)) {
    if (old.size() < MKF_HEADER) return MKF_MSG_READ;
    const int count = memGetUShort(&old[126]);
    if (count > MKF_MAX_SIZES - 1) return MKF_MSG_FULL;
    if (old.size() < MKF_HEADER + static_cast<size_t>(count + 1) * MKF_DIR_ENTRY) return MKF_MSG_READ;
    std::memcpy(header, old.data(), MKF_HEADER);
    for (int i = 0; i < count; ++i) {
      const uint8_t* e = &old[MKF_HEADER + static_cast<size_t>(i) * MKF_DIR_ENTRY];
      const uint32_t from = memGetULong(e + 12), to = memGetULong(e + 12 + MKF_DIR_ENTRY);
      if (from > to || to > old.size()) return MKF_MSG_READ;
      MkfSize s{memGetUShort(e), memGetUShort(e + 2), {}};
      if (s.size == font->pf_size && s.attr == font->pf_flags) continue;  // replaced
      s.data.assign(old.begin() + from, old.begin() + to);
      sizes.push_back(std::move(s));
    }
  } else if (!missing) {
    return MKF_MSG_READ;
  } else {
    memPutShort(header, 1);
    memPutShort(header + 2, 1);
    std::memcpy(header + 8, &outline[8], 80);
    std::snprintf(reinterpret_cast<char*>(header + 88), 32, "%s", prFontFileName(outline.data()));
    std::memcpy(header + 120, &outline[120], 6);
  }

  // Scales of the size.
  const int S = font->pf_size;
  const int R1 = sideways ? prDesc->pd_hres : prDesc->pd_vres;
  const int R2 = sideways ? prDesc->pd_vres : prDesc->pd_hres;
  const int body = m[1] - m[6];
  if (body <= 0 || m[12] == 0) return MKF_MSG_FAILED;
  const int H = std::max(1, S * R1 / 720);
  double yscale = (H - 1) * 65536.0 / (body + 1);
  if (!sideways) yscale = -yscale;
  const int W = std::max(1, static_cast<int>(static_cast<long long>(S) * R2 * (m[12] + 1) / (static_cast<long long>(body) * 720)));
  const double xscale = (W - 1) * 65536.0 / m[12];
  const double yoffset = sideways ? 0.0 : -(m[0] + 1) * yscale / 65536.0;
  const double ymag = std::fabs(yscale);

  // Metric bytes of the bitmap font.
  MkfSize made{font->pf_size, font->pf_flags, std::vector<uint8_t>(MKF_METRICS, 0)};
  uint8_t* nm = made.data.data();
  for (int i = 0; i <= 10; ++i) {
    int v = mkfScale(m[i], ymag);
    if (i == 0) v = std::max(v, 1);
    if (v >= 255 || v < 0) return MKF_MSG_TOO_BIG;
    nm[i] = static_cast<uint8_t>(v);
  }
  for (int i = 11; i <= 12; ++i) {
    int v = mkfScale(m[i], xscale) + 1;
    if (v >= 255 || v < 0) return MKF_MSG_TOO_BIG;
    nm[i] = static_cast<uint8_t>(v);
  }
  std::memcpy(nm + 14, m + 14, 2);
  nm[16] = 0;

  // The raster: upright, rows of the glyph's height and the widest advance;
  // sideways, the roles swap.
  const int count = std::min<int>(memGetUShort(&outline[124]), 256);
  int widest = 1;
  for (int k = 0; k < count; ++k) widest = std::max(widest, mkfScale(m[MKF_RECORDS_AT + k * MKF_RECORD + 1], xscale) + 1);
  const int tall = std::max(H, static_cast<int>(nm[0]) - nm[5] + 1);
  const int rows = sideways ? widest : tall;
  const int cols = sideways ? tall : widest;
  const int rowBytes = (cols + 7) / 8;
  std::vector<uint8_t> raster(static_cast<size_t>(rows) * rowBytes);
  std::vector<uint8_t> cross(static_cast<size_t>(std::min(cols + 1, 65535)));

  for (int k = 0; k < count; ++k) {
    msgInfo(MKF_MSG_PROGRESS, k + 1, count);
    const uint8_t* rec = m + MKF_RECORDS_AT + k * MKF_RECORD;
    const uint32_t from = memGetULong(rec + 4), to = memGetULong(rec + 8);
    if (from > to || to > outline.size() - block) return MKF_MSG_READ;
    GlyphRaster g{};
    g.gr_points = m + from;
    g.gr_count = static_cast<uint16_t>(std::min<uint32_t>((to - from) / 2, 65535));
    g.gr_char = rec;
    g.gr_raster = raster.data();
    g.gr_raster_bytes = static_cast<int32_t>(raster.size());
    g.gr_first_row = 0;
    g.gr_last_row = static_cast<uint16_t>(rows - 1);
    g.gr_stride = rowBytes * 8;
    g.gr_sideways = static_cast<int16_t>(sideways);
    g.gr_no_lead = 1;
    g.gr_yscale = yscale;
    g.gr_xscale = xscale;
    g.gr_yoffset = yoffset;
    g.gr_slant_base = static_cast<uint16_t>(std::max(0, mkfScale(m[4], yscale) + static_cast<int>(yoffset)));
    g.gr_cross = cross.data();
    g.gr_cross_size = static_cast<uint16_t>(cross.size());
    if (strokeGlyphRaster(&g) != 0) return MKF_MSG_FAILED;

    const int lead = static_cast<int8_t>(rec[0]), advance = rec[1], trail = static_cast<int8_t>(rec[2]);
    int nt = mkfScale(trail, xscale);
    if (nt != 0) nt += nt > 0 ? 1 : -1;
    int width = advance ? mkfScale(advance, xscale) + 1 : 0;
    int nl = mkfScale(lead + advance + trail, xscale) + 1 - nt - width;
    if (nl == 0 && width == 0 && nt == 0) {
      if (advance) width = 1;
      else nl = 1;
    }
    width = std::clamp(width, 0, 255);
    const size_t recAt = static_cast<size_t>(MKF_RECORDS_AT + k * MKF_RECORD);
    uint8_t* out8 = made.data.data() + recAt;
    out8[0] = static_cast<uint8_t>(std::clamp(nl, -128, 127));
    out8[1] = static_cast<uint8_t>(width);
    out8[2] = static_cast<uint8_t>(std::clamp(nt, -128, 127));
    memPutLong(out8 + 4, static_cast<int64_t>(made.data.size()));
    // The glyph's bitmap: upright its rows top to bottom, width dots each;
    // sideways one raster row a dot of its width, bytes reversed.
    if (!sideways) {
      const int wb = (width + 7) / 8;
      for (int r = 0; r < rows; ++r)
        for (int b = 0; b < wb; ++b) {
          uint8_t v = b < rowBytes ? raster[static_cast<size_t>(r) * rowBytes + b] : 0;
          if (b == wb - 1 && width % 8) v &= static_cast<uint8_t>(0xFF << (8 - width % 8));
          made.data.push_back(v);
        }
    } else {
      for (int r = 0; r < width && r < rows; ++r)
        for (int b = rowBytes - 1; b >= 0; --b) made.data.push_back(raster[static_cast<size_t>(r) * rowBytes + b]);
    }
    memPutLong(made.data.data() + recAt + 8, static_cast<int64_t>(made.data.size()));  // the pushes moved the block
    std::fill(raster.begin(), raster.end(), 0);
  }
  if (made.data.size() > 0x7FFFFFFF) return MKF_MSG_FAILED;
  sizes.push_back(std::move(made));

  // The file: header, directory, the sizes' data in order.
  const int n = static_cast<int>(sizes.size());
  memPutShort(header + 126, n);
  out->assign(header, header + MKF_HEADER);
  out->resize(MKF_HEADER + static_cast<size_t>(n + 1) * MKF_DIR_ENTRY, 0);
  size_t at = out->size();
  for (int i = 0; i < n; ++i) {
    uint8_t* e = out->data() + MKF_HEADER + static_cast<size_t>(i) * MKF_DIR_ENTRY;
    memPutShort(e, sizes[static_cast<size_t>(i)].size);
    memPutShort(e + 2, sizes[static_cast<size_t>(i)].attr);
    memPutShort(e + 10, 8);
    memPutLong(e + 12, static_cast<int64_t>(at));
    at += sizes[static_cast<size_t>(i)].data.size();
  }
  memPutLong(out->data() + MKF_HEADER + static_cast<size_t>(n) * MKF_DIR_ENTRY + 12, static_cast<int64_t>(at));
  for (const MkfSize& s : sizes) out->insert(out->end(), s.data.begin(), s.data.end());
  return 0;
}

int mkfBuild(const PrFont* font) {
  std::vector<uint8_t> bytes;
  if (int r = mkfBuildBytes(font, &bytes)) return r;
  char path[FILE_PATH_MAX];
  const int fd = fileTempCreate("bitm", ".tmp", path, sizeof path);  // 35045 shown when it fails
  if (fd < 0) return 0;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const int chunk = static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 20));
    const int w = sysWrite(fd, bytes.data() + done, chunk);
    if (w <= 0) ok = false;
    else done += static_cast<size_t>(w);
  }
  sysClose(fd);
  if (!ok) {
    sysRemove(path);
    return MKF_MSG_READ;
  }
  // Kept as a file, it goes to the data folder under its member name.
  char name[64], member[FILE_PATH_MAX + 64];
  mkfFileName(name, sizeof name, font->pf_file, font->pf_rotation == 270);
  // The data folder, or the current one when none is set (never the
  // temporary folder the file was built in).
  const char* data = fileFolderTable[FOLDER_DATA];
  std::snprintf(member, sizeof member, "%s%s", data[0] ? data : "./", name);
  resLibStoreCompiled(path, member, PR_MEMBER_BITMAP_FONT);
  sysRemove(path);  // gone already unless the store left it
  return 0;
}

int prMakeFont(int param) {
  // The request: cleared, sideways when bit 0 asks for it.
  PrFont req{};
  req.pf_rotation = (param & 1) ? 270 : 0;
  prFontOptions = MKF_FONT_OPTIONS;
  FontId id{};
  fidFromPrFont(&id, &req);
  if (!mfsFontDialog(&id, prDesc)) return 1;

  fidToPrFont(&id, &req);
  int count = 0;
  int failure = 0;
  if (!prFontFind(&req, 8, &count)) {
    failure = MKF_MSG_FAILED;
  } else if (req.pf_kind == 5) {
    // A bitmap font already: built again from the outline font it came from
    // only when the user says so.
    if (askMsg(MKF_MSG_ALREADY_BITMAP) != 1) {
      prFontRelease(&req);
      msgInfof("%s", "");  // the status row cleared
      return 1;
    }
    prFontOptions = static_cast<uint16_t>(prFontOptions | MKF_NO_BITMAPS);
    prFontRelease(&req);
    req = PrFont{};
    fidToPrFont(&id, &req);
    if (!prFontFind(&req, 8, &count)) failure = MKF_MSG_FAILED;
  }
  msgInfof("%s", "");  // the status row cleared
  if (!failure) {
    failure = mkfBuild(&req);
    if (failure < 0) failure = MKF_MSG_FAILED;
  }
  prFontRelease(&req);
  if (failure) msgError(failure);
  return 0;
}

void prMakeFontCommand() {
  const int param = cmdCursor ? *cmdCursor++ : 0;
  const uint16_t options = prFontOptions;
  const int escaped = prMakeFont(param);
  // The printer is loaded again so that its fonts include the new one.
  if (!escaped) prLoadPreferred(0);
  prFontOptions = options;
}
