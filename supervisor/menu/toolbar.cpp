// The toolbar: every command item of a tree that names an image becomes a
// picture button in a window docked on one side of the frame; the right-hand
// items form a group at the far end. Pressing shows the item's line help on
// the status line, releasing over a button sends its key code. Edges are
// drawn in the system's solid button colours, so a button drawn pressed and
// then unpressed looks exactly as it did before.
#include "supervisor/menu/show.h"

#include <new>

#include "platform/colour.h"
#include "platform/debuglog.h"
#include "platform/decor.h"
#include "platform/event.h"
#include "platform/image.h"
#include "platform/app.h"
#include "platform/statusline.h"
#include "platform/window.h"

// Turns a menu tree into buttons, lays them out in a docked window and changes mouse events over
// them into key events. gioToolbarOpen empties the record, collects the buttons and then, where a
// window can be shown, lays them out and opens or reopens it. Collecting must come before layout,
// because it sets the cell size that layout divides by. Later size calls place the buttons again,
// and gioToolbarEvent finds them by the resulting rectangles. All of this shares the one
// gioToolbar record, whose pressed pointer points into its button vectors.
GioToolbar* gioToolbar;

namespace {
GioImage* noImage(int, const char*) { return nullptr; }

// Drops the one image reference each button holds. Copies of a button share that reference, so it
// is released here and not in a destructor. pressed must be cleared as well, since it points into
// the emptied vectors.
void releaseButtons(GioToolbar* tb) {
  for (auto* group : {&tb->left, &tb->right}) {
    for (GioToolbarButton& b : *group)
      if (b.image) objRelease(&b.image->obj);
    group->clear();
  }
  tb->pressed = nullptr;
}

// A colour of the record as a drawing colour word: the system colours
// (negative indexes) as solid RGB, since a negative index would draw by
// exclusive or.
uint32_t solidColour(int32_t c) {
  // System colours follow the first 16 entries: -1 gives index 16, -2 gives 17 and -3 gives 18.
  // Anything past the table is held to its last entry.
  if (c >= 0) return static_cast<uint32_t>(c);
  int index = 15 - c;
  if (index >= GIO_COLOURS) index = GIO_COLOURS - 1;
  HostColour h = gioColours[index];
  return gioRgb(hostRed(h) << 8, hostGreen(h) << 8, hostBlue(h) << 8);
}

// Walks the tree depth first, so buttons appear in menu order. An item with a submenu is entered
// and gets no button, even if it names an image. The depth limit ends the recursion on a tree
// nested too deeply.
void collect(GioToolbar* tb, MnuMenu* m, int userMode, int lang, int library, int depth) {
  if (depth > MNU_REGISTRY) return;
  for (int i = 0; i < m->count; ++i) {
    MnuValue sub, icon, key, help, right;
    mnuAttrGet(m, i, userMode, lang, MNU_CH_MENU, &sub);
    if (sub.menu) {
      collect(tb, sub.menu, userMode, lang, library, depth + 1);
      continue;
    }
    if (mnuAttrGet(m, i, userMode, lang, MNU_ICON, &icon) != MNU_OK || !icon.text || !*icon.text) continue;
    GioImage* image = gioToolbarImage(library, icon.text);
    if (!image) continue;
    mnuAttrGet(m, i, userMode, lang, MNU_CH_KEY, &key);
    mnuAttrGet(m, i, userMode, lang, MNU_LINEHELP, &help);
    mnuAttrGet(m, i, userMode, lang, MNU_CH_JUSTIFY, &right);
    GioToolbarButton b{};
    b.right = right.num != 0;
    b.image = image;
    b.width = image->dib ? image->dib->width : image->width;
    b.height = image->dib ? image->dib->height : image->height;
    b.border = 1;
    b.key = static_cast<uint16_t>(key.num);
    b.userMode = userMode;
    b.lang = lang;
    b.item = i;
    b.light = tb->light;
    b.dark = tb->dark;
    b.ref = mnuRefOf(m, i);
    // Until push_back succeeds the image reference belongs to this loop, so the handler must
    // release it. Afterwards releaseButtons does.
    try {
      b.lineHelp = help.text ? help.text : "";
      (b.right ? tb->right : tb->left).push_back(b);
    } catch (const std::bad_alloc&) {
      objRelease(&image->obj);  // a button that cannot be kept is left out
      continue;
    }
    // The cell grows to the largest image plus one pixel of edge on each side: a 16-pixel image
    // needs a cell of 18.
    if (b.width + 2 > tb->cellWidth) tb->cellWidth = b.width + 2;
    if (b.height + 2 > tb->cellHeight) tb->cellHeight = b.height + 2;
  }
}

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// Places one group: from corner (x0, y0), perLine buttons a line, stepping
// by dir (1 from the top left, -1 back from the bottom right).
void placeGroup(GioToolbar* tb, std::vector<GioToolbarButton>& group, bool rows, int perLine, int x0, int y0,
                int dir) {
  // (x0, y0) is the top left of the group's first cell, also when dir is -1. With hspace 2 and
  // cellWidth 18 a step is 20, so the second right-hand button stands 20 pixels left of the first.
  // perLine must be at least 1, which the caller ensures by skipping empty groups.
  int along = rows ? tb->hspace + tb->cellWidth : tb->vspace + tb->cellHeight;
  int across = rows ? tb->vspace + tb->cellHeight : tb->hspace + tb->cellWidth;
  for (size_t k = 0; k < group.size(); ++k) {
    int pos = static_cast<int>(k) % perLine, line = static_cast<int>(k) / perLine;
    int cx = x0 + dir * (rows ? pos * along : line * across);
    int cy = y0 + dir * (rows ? line * across : pos * along);
    GioToolbarButton& b = group[k];
    b.x1 = cx + (tb->cellWidth - b.width) / 2;
    b.y1 = cy + (tb->cellHeight - b.height) / 2;
    b.x2 = b.x1 + b.width;
    b.y2 = b.y1 + b.height;
    b.pressed = 0;
  }
}

// The right and bottom bounds are exclusive, and the edge lines around the image do not count as a
// hit. A button not yet laid out has an empty rectangle and is never found.
GioToolbarButton* buttonAt(GioToolbar* tb, int x, int y) {
  for (auto* group : {&tb->left, &tb->right})
    for (GioToolbarButton& b : *group)
      if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2) return &b;
  return nullptr;
}

void drawWith(GioToolbar* tb, GioToolbarButton* b, int pressed) {
  b->pressed = pressed;
  gioToolbarButtonDraw(tb, b);
}
}  // namespace

GioImage* (*gioToolbarImage)(int library, const char* name) = noImage;
void gioToolbarImageReset() { gioToolbarImage = noImage; }

// Finds the fewest lines on which both groups fit side by side; even sides run in rows, odd ones
// in columns. Example: 10 left and 3 right buttons, width 200, gap 4 and step 20 give perLine 196
// / 20 = 9. One line would need 13, two need 5 + 2 = 7, so lines is 2. If nothing below 300 lines
// fits, 300 is used.
void gioToolbarLayout(GioToolbar* tb, int side, int width, int height, int apply, int* outw, int* outh) {
  int nl = static_cast<int>(tb->left.size()), nr = static_cast<int>(tb->right.size());
  int gap = nl > 0 && nr > 0 ? tb->gap : 0;
  bool rows = (side & 1) == 0;
  int step = rows ? tb->hspace + tb->cellWidth : tb->vspace + tb->cellHeight;
  int room = rows ? width : height;
  int perLine = (room - gap) / step;
  int lines = 300;
  for (int n = 1; n < 300; ++n)
    if (ceilDiv(nl, n) + ceilDiv(nr, n) <= perLine) {
      lines = n;
      break;
    }
  int w = rows ? width : (tb->hspace + tb->cellWidth) * lines;
  int h = rows ? (tb->vspace + tb->cellHeight) * lines : height;
  if (outw) *outw = w;
  if (outh) *outh = h;
  // Without apply this is a pure measurement: the record and the rectangles stay as they were.
  if (!apply) return;
  tb->width = w;
  tb->height = h;
  if (nl > 0) placeGroup(tb, tb->left, rows, ceilDiv(nl, lines), tb->hspace / 2, tb->vspace / 2, 1);
  if (nr > 0)
    placeGroup(tb, tb->right, rows, ceilDiv(nr, lines), w - tb->hspace / 2 - tb->cellWidth,
               h - tb->vspace / 2 - tb->cellHeight, -1);
  // placeGroup has just marked the placed buttons as not pressed, so the pointer must agree.
  tb->pressed = nullptr;
}

int gioToolbarSize(GioWindow* w, int width, int height, int, int* outw, int* outh) {
  if (!gioToolbar || !w) return 0;
  gioToolbarLayout(gioToolbar, w->dock, width, height, 1, outw, outh);
  return 1;
}

void gioToolbarButtonDraw(GioToolbar* tb, GioToolbarButton* b) {
  if (!gioWindowById(tb->window)) return;
  int prev = gioSelect(tb->window);
  uint32_t light = solidColour(b->light), dark = solidColour(b->dark);
  int x1 = b->x1, y1 = b->y1, x2 = b->x2, y2 = b->y2;
  // The pressed image moves one pixel right and down and so covers the right and bottom edges.
  // Drawing the unpressed state puts the image back first in place and renews all four edges,
  // which is why no background is cleared.
  if (!b->pressed) {
    gioLine(x1 - 1, y1 - 1, x2, y1 - 1, static_cast<int32_t>(light));
    gioLine(x1 - 1, y1 - 1, x1 - 1, y2, static_cast<int32_t>(light));
    gioLine(x2, y2, x2, y1 - 1, static_cast<int32_t>(dark));
    gioLine(x2, y2, x1 - 1, y2, static_cast<int32_t>(dark));
    im_draw(b->image, x1, y1, 0);
  } else {
    gioLine(x1 - 1, y1 - 1, x2, y1 - 1, static_cast<int32_t>(dark));
    gioLine(x1 - 1, y1 - 1, x1 - 1, y2, static_cast<int32_t>(dark));
    gioLine(x1, y1, x2, y1, static_cast<int32_t>(dark));
    gioLine(x1, y1, x1, y2, static_cast<int32_t>(dark));
    im_draw(b->image, x1 + 1, y1 + 1, 0);
  }
  if (prev > 0) gioSelect(prev);
}

void gioToolbarPaint(GioToolbar* tb) {
  if (!tb || !tb->visible) return;
  for (auto* group : {&tb->left, &tb->right})
    for (GioToolbarButton& b : *group) gioToolbarButtonDraw(tb, &b);
}

int gioToolbarOpen(MnuMenu* menu, int userMode, int lang) {
  GioToolbar* tb = gioToolbar;
  if (!menu) {
    if (!tb) return 0;
    // Hiding keeps the window, the buttons and their images; they are replaced at the next open or
    // freed by gioToolbarCloseAll.
    tb->visible = 0;
    tb->pressed = nullptr;
    if (gioWindowById(tb->window)) gioInvalidate(tb->window);
    return 1;
  }
  if (tb) {
    releaseButtons(tb);
  } else {
    tb = new (std::nothrow) GioToolbar;
    if (!tb) return 0;
    gioToolbar = tb;
  }
  tb->cellWidth = tb->cellHeight = 0;
  tb->visible = 1;
  tb->pressed = nullptr;
  // Any menu of a tree shows the whole tree, since building starts from its root. Library and side
  // are read from there too.
  MnuMenu* root = menu->tree->root;
  tb->menu = mnuRefOf(root, -1);
  MnuValue library, side;
  mnuAttrGet(root, 0, userMode, lang, MNU_BMPLIB, &library);
  mnuAttrGet(root, 0, userMode, lang, MNU_TOOLBAR_POS, &side);
  collect(tb, root, userMode, lang, library.num, 0);
  tb->side = side.num & 3;

  GioWindow* frame = gioCurrentTop;
  if (!frame || hostBackend() == HOST_BACKEND_TERMINAL) return 1;  // nothing to show it in
  GioOpenParams p{};
  p.flags = GIO_WF_NOCELLS | GIO_WF_NOCOPY;
  p.kind = GIO_KIND_TOOLBAR;
  p.dock = tb->side;
  p.title = "";
  p.borderx = p.bordery = tb->margin;
  p.fgcolour = static_cast<uint32_t>(tb->frameColour);
  p.bgcolour = static_cast<uint32_t>(tb->background);
  // Opening and drawing may change the current window, so it is remembered here and selected again
  // below if it still exists.
  int cur = gioCurrentWindow();
  if (!gioWindowById(tb->window)) {
    int w = gioCurrent ? gioCurrent->gridwidth : frame->clientwidth;
    int h = gioCurrent ? gioCurrent->gridheight : frame->clientheight;
    gioToolbarLayout(tb, tb->side, w - 2 * tb->margin, h - 2 * tb->margin, 1, &p.width, &p.height);
    int id = gioOpen(frame->id, &p);
    tb->window = id > 0 ? id : -1;
    if (id > 0) gioSetEventHook(id, gioToolbarEvent, tb);
  } else {
    gioSetEventHook(tb->window, gioToolbarEvent, tb);
    p.width = tb->width;
    p.height = tb->height;
    gioReopen(tb->window, &p);
  }
  if (cur > 0 && gioWindowById(cur)) gioSelect(cur);
  gioToolbarPaint(tb);
  return 1;
}

void gioToolbarCloseAll() {
  GioToolbar* tb = gioToolbar;
  if (!tb) return;
  // The global is cleared first, so a size call during the close finds no record and answers 0.
  // The window goes before the record because its event hook still holds tb.
  gioToolbar = nullptr;
  if (gioWindowById(tb->window)) gioClose(tb->window);
  releaseButtons(tb);
  delete tb;
}

int gioToolbarEvent(GioEvent* ev, void* toolbar) {
  GioToolbar* tb = static_cast<GioToolbar*>(toolbar);
  if (!ev || !tb || ev->code < 0xD000 || ev->code > 0xDFFF || !tb->visible) {
    gioDebugLog("hidden toolbar");
    return 1;
  }
  GioToolbarButton* hit = buttonAt(tb, ev->x, ev->y);
  switch (ev->code) {
    case EV_PAINT_REQUEST:
      gioToolbarPaint(tb);
      return 0;
    case EV_LEFT_DOWN:
    case EV_DRAG:
      // Sliding from one button to another releases the old one before the new one is pressed;
      // sliding off all buttons also clears the help.
      if (tb->pressed && tb->pressed != hit) drawWith(tb, tb->pressed, 0);
      tb->pressed = hit;
      if (hit) {
        drawWith(tb, hit, 1);
        gioStatusSetText(hit->lineHelp.c_str());
      } else {
        gioStatusSetText("");
      }
      return 0;
    case EV_LEFT_UP:
    case EV_LEFT_UP_DOUBLE: {
      if (tb->pressed) {
        drawWith(tb, tb->pressed, 0);
        tb->pressed = nullptr;
        gioStatusSetText("");
      }
      // What counts is the button under the release, not the one first pressed: pressing A and
      // letting go over B sends B's key.
      if (!hit) return 0;
      int item = -1;
      MnuMenu* m = mnuRefResolve(hit->ref, &item);
      if (!m) return 0;  // the item is gone: nothing is delivered
      // The event is changed only after the reference has resolved. The key is the one read by
      // collect, so a later change of the item's key shows after the next gioToolbarOpen. The item
      // index comes from the reference, as hit->item dates from the build.
      ev->code = hit->key;
      ev->window = m;
      MnuValue chosen;
      chosen.num = item;
      mnuAttrSet(m, item, hit->userMode, hit->lang, MNU_USER_SELECT, &chosen);
      gioDebugLog("toolbar event 1");
      return 1;
    }
    default:
      return 0;
  }
}
