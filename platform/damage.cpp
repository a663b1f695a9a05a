#include "platform/damage.h"

#include <algorithm>
#include <vector>

#include "host/host.h"
#include "platform/paint.h"
#include "platform/window.h"

int gioDamageQuiet;

namespace {

// Where the main window's cell grid lay when the stamps were made.
struct Grid {
  HostWnd wnd = 0;
  bool modern = false;
  int x = 0, y = 0, cw = 0, ch = 0, cols = 0, rows = 0;
  bool operator==(const Grid&) const = default;
};

uint32_t serial = 1;
uint32_t resetAt = 1;  // nothing before this serial can be told
bool installed = false;
Grid grid;
std::vector<uint32_t> stamps;
std::vector<uint32_t> quiet;  // when a quiet painter last drew on each cell

// The latest changes that were stamped, oldest first overwritten: a restore
// of saved pixels tells by them whether the cells at its edge were drawn on
// only where it puts the pixels back.
struct Change {
  uint32_t serial;
  HostRect r;
};
constexpr size_t kChanges = 512;
Change changes[kChanges];
size_t changesNext;

GioWindow* mainWindow() {
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (w->kind == GIO_KIND_MAIN && w->cells) return w;
  return nullptr;
}

Grid currentGrid() {
  Grid g;
  GioWindow* w = mainWindow();
  if (!w || w->cellwidth <= 0 || w->cellheight <= 0 || w->ncols <= 0 || w->nrows <= 0) return g;
  HostPoint o{0, 0};
  if (!hostClientToScreen(w->hwnd, &o)) return g;
  // The modern look draws each cell one pixel right of and below its grid
  // place.
  const int shift = gioModernLook ? 1 : 0;
  g.wnd = w->hwnd;
  g.modern = gioModernLook;
  g.x = o.x + w->areax + w->gridx + shift;
  g.y = o.y + w->areay + w->gridy + shift;
  g.cw = w->cellwidth;
  g.ch = w->cellheight;
  g.cols = w->ncols;
  g.rows = w->nrows;
  return g;
}

// The stamps start again when the grid moved or changed: all of it counts
// as drawn on.
bool gridCurrent() {
  const Grid g = currentGrid();
  if (g == grid && g.wnd) return true;
  grid = g;
  resetAt = ++serial;
  stamps.assign(static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows), 0);
  quiet.assign(stamps.size(), 0);
  return false;
}

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void drawn(const HostRect* r) {
  ++serial;
  if (!r) {
    if (gioDamageQuiet <= 0) resetAt = serial;
    return;
  }
  if (!gridCurrent() || r->right <= r->left || r->bottom <= r->top) return;
  const int c1 = std::max(floorDiv(r->left - grid.x, grid.cw), 0);
  const int c2 = std::min(floorDiv(r->right - 1 - grid.x, grid.cw), grid.cols - 1);
  const int r1 = std::max(floorDiv(r->top - grid.y, grid.ch), 0);
  const int r2 = std::min(floorDiv(r->bottom - 1 - grid.y, grid.ch), grid.rows - 1);
  if (c1 > c2 || r1 > r2) return;  // wholly off the grid
  if (gioDamageQuiet <= 0) changes[changesNext++ % kChanges] = Change{serial, *r};
  std::vector<uint32_t>& to = gioDamageQuiet > 0 ? quiet : stamps;
  for (int row = r1; row <= r2; ++row)
    std::fill(to.begin() + row * grid.cols + c1, to.begin() + row * grid.cols + c2 + 1, serial);
}

// The rectangle wholly inside the grid.
bool inGrid(int left, int top, int right, int bottom) {
  return installed && gridCurrent() && left >= 0 && top >= 0 && left < right && top < bottom && right <= grid.cols &&
         bottom <= grid.rows;
}

}  // namespace

uint32_t gioDamageNow() { return serial; }

bool gioDamagedSince(uint32_t since, int row, int col1, int col2) {
  if (!installed || since < resetAt || !gridCurrent()) return true;
  if (row < 0 || row >= grid.rows || col1 < 0 || col2 >= grid.cols || col1 > col2) return true;
  const uint32_t* line = stamps.data() + row * grid.cols;
  for (int c = col1; c <= col2; ++c)
    if (line[c] > since) return true;
  return false;
}

namespace {

// The cells of the rectangle and one more all round, inside the grid.
struct Ring {
  int left, top, right, bottom;
};
Ring ringOf(int left, int top, int right, int bottom) {
  return {std::max(left - 1, 0), std::max(top - 1, 0), std::min(right + 1, grid.cols), std::min(bottom + 1, grid.rows)};
}

HostRect cellBox(int col, int row) {
  return {grid.x + col * grid.cw, grid.y + row * grid.ch, grid.x + (col + 1) * grid.cw, grid.y + (row + 1) * grid.ch};
}

bool inside(const HostRect& a, const HostRect& b) {
  return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

// The changes after serial at that reach outside back: only they can have
// left a cell's pixels other than back puts them. Empty with *reaches false
// when the changes kept do not reach back that far.
void changesOutside(const HostRect& back, uint32_t at, std::vector<HostRect>* out, bool* reaches) {
  out->clear();
  const size_t kept = std::min(changesNext, kChanges);
  *reaches = !(kept == kChanges && changes[changesNext % kChanges].serial > at + 1);
  if (!*reaches) return;
  for (size_t k = 0; k < kept; ++k)
    if (changes[k].serial > at && !inside(changes[k].r, back)) out->push_back(changes[k].r);
}

// Whether every change after the save on the cell's pixels lay inside back,
// given the changes that reach outside it.
bool changedOnlyInside(const HostRect& cell, const HostRect& back, const std::vector<HostRect>& outside) {
  for (const HostRect& r : outside) {
    const HostRect on{std::max(r.left, cell.left), std::max(r.top, cell.top), std::min(r.right, cell.right),
                      std::min(r.bottom, cell.bottom)};
    if (on.left < on.right && on.top < on.bottom && !inside(on, back)) return false;
  }
  return true;
}

}  // namespace

std::vector<uint32_t> gioDamageCopyOut(int left, int top, int right, int bottom) {
  std::vector<uint32_t> out;
  if (!inGrid(left, top, right, bottom)) return out;
  // The serial the copy was made at comes first.
  out.push_back(++serial);
  const Ring g = ringOf(left, top, right, bottom);
  for (int row = g.top; row < g.bottom; ++row)
    out.insert(out.end(), stamps.begin() + row * grid.cols + g.left, stamps.begin() + row * grid.cols + g.right);
  return out;
}

void gioDamageCopyIn(int left, int top, int right, int bottom, int x, int y, int width, int height,
                     const std::vector<uint32_t>& saved) {
  if (saved.empty() || saved[0] < resetAt || !inGrid(left, top, right, bottom)) return;
  const Ring g = ringOf(left, top, right, bottom);
  const size_t n = static_cast<size_t>(g.right - g.left) * static_cast<size_t>(g.bottom - g.top);
  HostPoint o{x, y};
  if (saved.size() != n + 1 || !hostClientToScreen(grid.wnd, &o)) return;
  const HostRect back{o.x, o.y, o.x + width, o.y + height};
  const uint32_t at = saved[0];
  static std::vector<HostRect> outside;
  bool reaches = false;
  changesOutside(back, at, &outside, &reaches);
  const uint32_t* from = saved.data() + 1;
  for (int row = g.top; row < g.bottom; ++row)
    for (int c = g.left; c < g.right; ++c, ++from) {
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(grid.cols) + static_cast<size_t>(c);
      const HostRect cell = cellBox(c, row);
      if (quiet[i] <= at && (inside(cell, back) || (reaches && changedOnlyInside(cell, back, outside))))
        stamps[i] = *from;
    }
}

void gioDamageInstall() {
  if (installed && hostDrawnHook == drawn) return;
  hostDrawnHook = drawn;
  installed = true;
  resetAt = ++serial;
}

void gioDamageReset() {
  if (hostDrawnHook == drawn) hostDrawnHook = nullptr;
  installed = false;
  grid = Grid{};
  stamps.clear();
  quiet.clear();
  changesNext = 0;
  resetAt = ++serial;
  gioDamageQuiet = 0;
}
