// What a picture status means to the user: one message for each failure of
// the BMP routines and the image and clipboard layer.
#include <cstdio>

#include "core/mem.h"
#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "supervisor/keys/msgshow.h"

namespace {
// Status 2..7: cannot open, read error, write error, not a readable BMP file,
// no clipboard picture, the image could not be made.
const int picMessages[] = {34889, 34892, 34883, 35167, 35164, 35165};
enum : int { MSG_UNKNOWN_STATUS = 35166 };
}  // namespace

void gfxReportStatus(int status) {
  if (status == PIC_OK) return;
  if (status == PIC_MEMORY) {
    memFail();
  } else if (status >= PIC_OPEN && status <= PIC_IMAGE) {
    msgError(picMessages[status - PIC_OPEN]);
  } else {
    char format[256];
    std::snprintf(format, sizeof format, "%s", msgGetText(MSG_UNKNOWN_STATUS, nullptr));
    msgErrorf(format, status);
  }
}
