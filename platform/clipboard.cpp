// Clipboard text and pictures. Outgoing text gets a CR before every LF that
// has none (an LF CR pair becomes CR LF); incoming text loses every CR. A
// clipboard picture is checked field by field before a byte of it is copied.
#include "platform/clipboard.h"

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

// The program's own picture (packed device-independent form) first; else a
// BMP file another program put on the desktop's clipboard.
GioDib* gioClipGetPicture(int* status) {
  int dummy;
  if (!status) status = &dummy;
  *status = PIC_CLIP;
  size_t n = 0;
  if (uint8_t* packed = hostClipGetPicture(&n)) {
    GioDib* dib = dibReadPacked(packed, n, status);
    hostFree(packed);
    return dib;
  }
  uint8_t* file = hostClipGetDesktopImage(&n);
  if (!file) return nullptr;
  GioDib* dib = dibReadBytes(file, n, status);
  hostFree(file);
  return dib;
}
