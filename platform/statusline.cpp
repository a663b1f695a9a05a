// The status line window: opened as a docked child of the frame (or re-made
// when open), painted whole on every paint request and after a text change.
// Painting selects the status window for a moment: the caller's current
// window must be back afterwards, whatever happened in between.
#include "platform/statusline.h"

#include <cstring>

#include "platform/cells.h"
#include "platform/event.h"
#include "platform/paint.h"
#include "platform/window.h"

int gioStatusId = -1;
int gioStatusWidth;
long gioStatusPaints;

namespace {
int statusFg, statusBg;
char statusText[STATUS_TEXT_MAX + 1];
bool statusDescCleared;

void statusDescClearDefault() {}

void statusRepaint() {
  if (gioStatusId < 0) return;
  GioWindow* w = gioWindowById(gioStatusId);
  if (!w) return;
  int prev = gioSelect(gioStatusId);
  gioStyleSelect(0);
  int width = gioStatusWidth > 0 ? gioStatusWidth : w->clientwidth;
  gioFillRect(0, 0, width, w->cellheight, static_cast<uint32_t>(statusBg));
  int n = static_cast<int>(std::strlen(statusText));
  if (n > 0) gioTextRun(statusText, n, 0, 0, statusFg, statusBg);
  ++gioStatusPaints;
  if (prev > 0) gioSelect(prev);
}

// What the terminal display shows of the status line below the grid.
int statusHostLine(char* text, size_t cap, int* attr) {
  if (gioStatusId < 0 || cap == 0) return 0;
  std::strncpy(text, statusText, cap - 1);
  text[cap - 1] = '\0';
  *attr = ((statusBg & 15) << 4) | (statusFg & 15);
  return 1;
}

int statusEventHook(GioEvent* ev, void*) {
  if (ev && ev->code == EV_PAINT_REQUEST) statusRepaint();
  return 1;
}
}  // namespace

void (*gioStatusDescClear)() = statusDescClearDefault;

int gioStatusOpen(int foreground, int background, int) {
  statusFg = foreground;
  statusBg = background;
  if (!statusDescCleared) {
    statusDescCleared = true;
    gioStatusDescClear();
  }
  hostSetStatusLineHook(statusHostLine);
  GioWindow* frame = gioCurrentTop;
  if (!frame) return GIO_ERR_PARENT;
  int ch = gioCurrent ? gioCurrent->cellheight : frame->cellheight;
  GioOpenParams p{};
  p.flags = GIO_WF_NOCELLS | GIO_WF_NOCOPY;
  p.kind = GIO_KIND_STATUS;
  p.dock = GIO_DOCK_BOTTOM;
  p.title = "";
  p.x = 0;
  p.y = frame->clientheight - ch - 2;
  p.width = frame->clientwidth - 2;
  p.height = ch;
  int cur = gioCurrentWindow();
  int id;
  if (gioStatusId >= 0 && gioWindowById(gioStatusId)) id = gioReopen(gioStatusId, &p);
  else id = gioOpen(frame->id, &p);
  if (cur > 0 && gioWindowById(cur)) gioSelect(cur);
  if (id <= 0) return id;
  gioStatusId = id;
  gioStatusWidth = p.width;
  int r = gioSetEventHook(id, statusEventHook, nullptr);
  statusRepaint();  // opened again, perhaps in other colours
  return r;
}

void gioStatusClose() {
  if (gioStatusId < 0) return;
  int id = gioStatusId;
  gioStatusId = -1;
  if (gioWindowById(id)) gioClose(id);
}

void gioStatusSetText(const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n > STATUS_TEXT_MAX) n = STATUS_TEXT_MAX;
  if (std::strlen(statusText) == n && std::memcmp(statusText, text, n) == 0) return;
  std::memcpy(statusText, text, n);
  statusText[n] = 0;
  statusRepaint();
}

int gioStatusIsOpen() { return gioStatusId >= 0 ? 1 : 0; }

const char* gioStatusText() { return statusText; }

int gioStatusLayout(GioWindow* w, int width, int, int, int* outw, int* outh) {
  gioStatusWidth = width;
  *outw = width;
  *outh = w ? w->cellheight : 0;
  return 1;
}

void gioStatusReset() {
  gioStatusClose();
  statusText[0] = 0;
  statusDescCleared = false;
  gioStatusDescClear = statusDescClearDefault;
  gioStatusPaints = 0;
  gioStatusWidth = 0;
}
