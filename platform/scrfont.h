// Screen fonts: the faces of the eleven style slots, the cache of the
// system's font families, and reference-counted graphics fonts opened by
// family, size (tenths of a point) and attribute flags, with ids from 1024.
#pragma once
#include <cstdint>

#include "host/host.h"

extern const char* const fontSlotFaces[11];

// Results of gioFontOpen.
enum : int { FONT_ERR_FAMILY = -1, FONT_ERR_MEMORY = -3, FONT_ERR_REFUSED = -4, FONT_ERR_HEIGHT = -5 };

int fontCacheBuild();
int fontFamilyCount();
const char* fontFamilyName(int number);
const char* fontFamilyNearest(const char* name);
int fontFamilyFlags(const char* name);
int gioFontOpen(const char* family, int height, int width, int flags);
int fontRelease(int id);
void fontReleaseAll();
int fontSelect(int id);
void fontMetrics(int* height, int* ascent, int* descent, const char** name);
int fontTextWidth(const char* text, int n);
int fontPixToTenthsY(int pixels);
int fontPixToTenthsX(int pixels);
int fontTenthsToPixY(int tenths);
int fontTenthsToPixX(int tenths);
// Marks the family cache for rebuilding at the next font service (tests).
void fontCacheInvalidate();
// The use count of an open font; 0 when no font has the id (tests).
int fontUseCount(int id);
