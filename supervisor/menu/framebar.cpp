// The frame's menu bar: a menu tree turned into a host menu (labels with
// access letters, one command id per command item) that becomes the frame's
// command bar, and the translation of a chosen command into the item's key.
// The bar is built once; a choice reads the item's key again, through a
// reference that finds nothing once the item is gone, never a freed menu.
#include "supervisor/menu/show.h"

#include <cstring>
#include <new>

#include "core/chartab.h"
#include "host/menu.h"
#include "platform/debuglog.h"
#include "platform/event.h"
#include "platform/fontslot.h"
#include "platform/later.h"
#include "platform/shims.h"
#include "platform/window.h"
#include "supervisor/base/keyhooks.h"

namespace {

struct GioMenuCmd {
  MnuRef ref;    // the item
  uint16_t key;  // its key when the bar was built
};

struct GioMenuBar {
  HostMenu* top = nullptr;
  int userMode = 0, lang = 0;
  MnuRef tree;                   // the root shown
  std::vector<GioMenuCmd> cmds;  // index = command id; entry 0 unused
  GioMenuBar* next = nullptr;
};

GioMenuBar* bars;               // newest first
HostMenu* placeholder;          // one greyed empty entry; made on the first showing
GioMenuBar* installed;          // the tree shown (gioMenuTree)
GioMenuBar* inUse;              // the command table and indexes in use

enum { LABEL_MAX = 2 * MNU_TITLE_LEN + 2 };

unsigned upperOf(unsigned char c) {
  if (chrUpperMap) return chrUpperMap[c];
  return c >= 'a' && c <= 'z' ? c - 32u : c;
}
bool isLetter(unsigned c) {
  if (chrClassTable) return (chrClassTable[c & 255] & CHR_LETTER) != 0;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

GioWindow* frameWindow() {
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (w->kind == GIO_KIND_FRAME) return w;
  return nullptr;
}

struct Label {
  int item;
  std::string text;
};

// The labels of a menu's items in the language, through the output character
// table, "\a" turned into the byte 7; empty labels are left out.
bool readLabels(MnuMenu* m, int userMode, int lang, std::vector<Label>* out) {
  for (int i = 0; i < m->count; ++i) {
    MnuValue v;
    if (mnuAttrGet(m, i, userMode, lang, MNU_DESC, &v) != MNU_OK) return false;
    if (!v.text || !*v.text) continue;
    std::string s;
    for (const char* p = v.text; *p; ++p) s += static_cast<char>(gioOutCharTable[static_cast<unsigned char>(*p)]);
    size_t bell = s.find("\\a");
    if (bell != std::string::npos) s.replace(bell, 2, 1, '\x07');
    out->push_back(Label{i, s});
  }
  return true;
}

// Marks an access letter in every label without one: from the common
// beginning on, the first letter no other label of this level uses yet.
void markAccessLetters(std::vector<Label>* labels) {
  size_t common = 0;
  if (labels->size() >= 2) {
    const std::string& first = (*labels)[0].text;
    common = first.size();
    for (const Label& l : *labels) {
      size_t k = 0;
      while (k < common && k < l.text.size() && l.text[k] == first[k]) ++k;
      common = k;  // never past the shortest label
    }
  }
  bool used[256] = {};
  for (const Label& l : *labels) {
    size_t amp = l.text.find('&');
    if (amp != std::string::npos && amp + 1 < l.text.size())
      used[upperOf(static_cast<unsigned char>(l.text[amp + 1])) & 255] = true;
  }
  for (Label& l : *labels) {
    if (l.text.find('&') != std::string::npos) continue;
    for (size_t k = common; k < l.text.size(); ++k) {
      unsigned u = upperOf(static_cast<unsigned char>(l.text[k])) & 255;
      if (!isLetter(u) || used[u]) continue;
      used[u] = true;
      l.text.insert(k, 1, '&');
      break;
    }
  }
}

// Fills into with the entries of one menu (and its submenus below them).
bool buildMenu(MnuMenu* m, int userMode, int lang, HostMenu* into, std::vector<GioMenuCmd>* cmds, int depth) {
  if (depth > MNU_REGISTRY) return false;
  std::vector<Label> labels;
  if (!readLabels(m, userMode, lang, &labels)) return false;
  markAccessLetters(&labels);
  for (const Label& l : labels) {
    MnuValue sub;
    mnuAttrGet(m, l.item, userMode, lang, MNU_CH_MENU, &sub);
    if (sub.menu) {
      HostMenu* drop = hostMenuCreate();
      if (!drop) return false;
      if (!hostMenuAppendPopup(into, drop, l.text.c_str())) {
        hostMenuDestroy(drop);
        return false;
      }
      if (!buildMenu(sub.menu, userMode, lang, drop, cmds, depth + 1)) return false;
      continue;
    }
    MnuValue key;
    mnuAttrGet(m, l.item, userMode, lang, MNU_CH_KEY, &key);
    int id = static_cast<int>(cmds->size());
    if (id >= 0x10000 || !hostMenuAppendItem(into, id, l.text.c_str(), 0)) return false;
    cmds->push_back(GioMenuCmd{mnuRefOf(m, l.item), static_cast<uint16_t>(key.num)});
  }
  return true;
}

// The window layer's record of the frame's menu never outlives the menu.
void forgetRecorded(const HostMenu* menu) {
  for (MenuBarEntry& e : menuBarTable)
    if (menu && e.menu == menu) e.menu = nullptr;
}

void barFree(GioMenuBar* bar) {
  for (GioMenuBar** p = &bars; *p; p = &(*p)->next)
    if (*p == bar) {
      *p = bar->next;
      break;
    }
  if (inUse == bar) inUse = nullptr;
  if (installed == bar) installed = nullptr;
  forgetRecorded(bar->top);
  hostMenuDestroy(bar->top);
  delete bar;
}

bool sameTree(const MnuRef& a, const MnuRef& b) {
  return a.handle == b.handle && a.menuSerial == b.menuSerial;
}

int gioMenuInstall(MnuMenu* menu, int userMode, int lang) {
  if (!placeholder) {
    placeholder = hostMenuCreate();
    if (!placeholder) return 0;
    if (!hostMenuAppendItem(placeholder, 0, "", HOST_MENU_GRAYED)) {
      hostMenuDestroy(placeholder);
      placeholder = nullptr;
      return 0;
    }
  }
  MnuMenu* root = menu->tree->root;
  MnuRef tree = mnuRefOf(root, -1);
  GioMenuBar* earlier = nullptr;
  for (GioMenuBar* b = bars; b; b = b->next)
    if (sameTree(b->tree, tree)) earlier = b;
  GioMenuBar* bar = new (std::nothrow) GioMenuBar;
  if (!bar) return 0;
  bar->top = hostMenuCreate();
  bar->userMode = userMode;
  bar->lang = lang;
  bar->tree = tree;
  bool built = false;
  try {
    bar->cmds.reserve(static_cast<size_t>(menu->tree->totalItems) + 1);
    bar->cmds.push_back(GioMenuCmd{});
    built = bar->top && buildMenu(root, userMode, lang, bar->top, &bar->cmds, 0);
  } catch (const std::bad_alloc&) {
    built = false;
  }
  if (!built) {
    hostMenuDestroy(bar->top);
    delete bar;
    return 0;
  }
  if (GioWindow* f = frameWindow()) gioMenuBarCreate(f->hwnd, bar->top);
  if (earlier) {
    if (installed == earlier) installed = bar;
    barFree(earlier);
  }
  if (!installed) installed = bar;
  bar->next = bars;
  bars = bar;
  inUse = bar;
  return 1;
}

// Takes a bar off the frame: keepBar 1 puts the placeholder back; 0 leaves
// the frame with no menu bar at all, one bar's height shorter.
void closeBar(GioMenuBar* bar, int keepBar) {
  GioWindow* f = frameWindow();
  if (placeholder && f) {
    if (keepBar == 0) {
      HostRect r{};
      hostWindowRect(f->hwnd, &r);
      gioDebugLog("gioMenuClose() :: SetMenu(NULL) :: %d %d", r.right - r.left, r.bottom - r.top);
      gioMenuBarCreate(f->hwnd, nullptr);
      // Here the menu bar is the command bar's band above the frame: without
      // a program menu the band goes too.
      if (HostWnd band = hostCmdBarOf(f->hwnd)) {
        hostCmdBarDestroy(band);
        if (menuBarWindow == band) menuBarWindow = f->hwnd;
      }
      hostWindowRect(f->hwnd, &r);
      gioDebugLog("gioMenuClose(): %d %d", r.right - r.left, r.bottom - r.top);
      hostMoveWindow(f->hwnd, r.left, r.top, r.right - r.left,
                     r.bottom - r.top - hostMetric(HOST_METRIC_MENU_HEIGHT), 1);
    } else if (keepBar == 1) {
      gioMenuBarCreate(f->hwnd, placeholder);
    }
  }
  if (bar) barFree(bar);
}

int menuHandleOfEvent(void* window) { return mnuHandleOf(window) + 1; }

}  // namespace

int gioMenuOpen(MnuMenu* menu, int userMode, int lang) {
  if (menu) return gioMenuInstall(menu, userMode, lang);
  if (installed) {
    closeBar(installed, 1);
    installed = nullptr;
  }
  return 1;
}

void gioMenuReset() {
  closeBar(installed, 0);
  installed = nullptr;
  if (placeholder) {
    forgetRecorded(placeholder);
    hostMenuDestroy(placeholder);
    placeholder = nullptr;
  }
}

void gioMenuClose(MnuMenu* menu, int keepBar) {
  GioMenuBar* bar = nullptr;
  if (menu) {
    MnuRef tree = mnuRefOf(menu->tree->root, -1);
    for (GioMenuBar* b = bars; b; b = b->next)
      if (sameTree(b->tree, tree)) bar = b;
  }
  closeBar(bar, keepBar);
}

MnuMenu* gioMenuShown() { return installed ? mnuRefResolve(installed->tree, nullptr) : nullptr; }

int gioMenuEvent(GioEvent* ev, HostWnd) {
  if (!ev || ev->source != EV_SRC_MENU || !installed || !inUse) return 0;
  int id = ev->code;
  if (id < 1 || id >= static_cast<int>(inUse->cmds.size())) return 0;
  int item = -1;
  MnuMenu* m = mnuRefResolve(inUse->cmds[static_cast<size_t>(id)].ref, &item);
  MnuValue kind, key;
  if (!m || mnuAttrGet(m, item, inUse->userMode, inUse->lang, MNU_CH_TYPE, &kind) != MNU_OK ||
      mnuAttrGet(m, item, inUse->userMode, inUse->lang, MNU_CH_KEY, &key) != MNU_OK) {
    ev->code = KEY_NONE;  // the item is gone: the choice delivers nothing
    return 1;
  }
  if (kind.num != 0) return 0;
  ev->code = key.num;
  ev->window = m;
  MnuValue chosen;
  chosen.num = item;
  mnuAttrSet(m, item, inUse->userMode, inUse->lang, MNU_USER_SELECT, &chosen);
  return 1;
}

void gioMenuFreeAll() {
  while (bars) barFree(bars);
  installed = inUse = nullptr;
  forgetRecorded(placeholder);
  hostMenuDestroy(placeholder);
  placeholder = nullptr;
}

void mnuShowInstall() {
  gioLater.menuEvent = gioMenuEvent;
  gioLater.toolbarLayout = gioToolbarSize;
  keyUp.menuHandleOf = menuHandleOfEvent;
}
