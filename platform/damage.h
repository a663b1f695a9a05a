// Which cells of the main window were drawn on since a given moment. Every
// change of the shown pixels stamps the main window's cells it touches with
// a rising serial; a painter that keeps what it drew can then leave alone a
// run of cells nobody has drawn on since. Anything it cannot place (the whole
// framebuffer, a moved or resized window, other cell sizes) counts as drawn
// on everywhere.
#pragma once
#include <cstdint>
#include <vector>

// The serial of the latest change; a painter notes it after drawing.
uint32_t gioDamageNow();
// True when any of the main window's cells col1..col2 of row (0-based) may
// have been drawn on after serial, or when that cannot be told.
bool gioDamagedSince(uint32_t serial, int row, int col1, int col2);
// While above 0, changes are not stamped: a painter redrawing cells whose
// pixels it tracks itself.
extern int gioDamageQuiet;
// Keeps the stamps of the cells left..right-1 of rows top..bottom-1 (0-based)
// and of the cells all round them, with the pixels a caller saves from there;
// empty when they cannot be told.
std::vector<uint32_t> gioDamageCopyOut(int left, int top, int right, int bottom);
// The pixels of the client rectangle (x, y, width, height) are back as they
// were saved with those cells: each cell there, or round them, whose pixels
// are all back takes back the stamp it had then, but for cells a quiet
// painter drew on meanwhile.
void gioDamageCopyIn(int left, int top, int right, int bottom, int x, int y, int width, int height,
                     const std::vector<uint32_t>& saved);
// Starts the tracking (the host's drawn hook); safe to call again.
void gioDamageInstall();
// Forgets all stamps and stops the tracking (display reset, tests).
void gioDamageReset();
