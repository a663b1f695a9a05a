// The bitmap drawing device (a driver table that draws into a 4-bit bitmap:
// the test device of every picture, and the target of pictures rendered to
// BMP files) and the report of a picture status to the user.
#pragma once
#include <cstdint>

#include "platform/dib.h"
#include "platform/gd.h"

extern const GdDriver dibDeviceDriver;

// Makes the bitmap device the current driver drawing into the bitmap, which
// the caller keeps owning; resets the device. Only a 4-bit bitmap is taken:
// with any other (or none) the device is detached. 1 when attached.
int dibDeviceOpen(GioDib* bitmap);
// Detaches the device from its bitmap: the slots then draw nothing and
// gd_read_pixel gives 0. Freeing the bitmap does this by itself.
void dibDeviceDetach();
// The bitmap the device draws into, or null.
GioDib* dibDeviceBitmap();

// Shows what a PicStatus means: nothing for 0, the out-of-memory report for
// 1, a message for each failure, and an unknown code with its number.
void gfxReportStatus(int status);
