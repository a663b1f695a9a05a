// Plain text and pictures through the system clipboard. Text leaves with CR LF
// line ends and comes back without any CR; pictures come back as
// device-independent bitmaps, with a status code when none can be made.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dib.h"

int gioClipPutText(const char* text);
char* gioClipGetText();
// The clipboard's picture, or null with PIC_CLIP (none), PIC_FORM or PIC_MEMORY.
GioDib* gioClipGetPicture(int* status);

// The CR LF form of a text leaving for the clipboard (a new block, or none
// when memory is short), and the CR-free form of a text coming back.
char* gioClipTextOut(const char* text);
char* gioClipTextIn(const char* text);
