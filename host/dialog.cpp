// Resource bundles and modal dialogs of the host layer. A bundle is read whole
// and every entry checked before use; a dialog is laid out in character cells
// of the default font, so each backend shows it on its own grid. Keys are taken
// by the dialog's own loop; the rest of the program keeps painting meanwhile.
#include "host/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/bytes.h"

// ---------------------------------------------------------------------------
// Bundles
// ---------------------------------------------------------------------------

struct HostRes {
  // A private copy of the whole bundle; entries refer to it by offset, so it must not change once
  // they are checked.
  std::vector<uint8_t> bytes;
  // The offset counts from the start of the bundle. hostResFromBytes has checked offset and length
  // against the size, so the parsers use them without testing again.
  struct Entry {
    int kind, id;
    uint32_t offset, length;
  };
  std::vector<Entry> entries;
};

namespace {

// Sizes in bytes of the head (mark and entry count) and of one entry in the table that follows it;
// two entries end at byte 8 + 2 * 12 = 32.
enum { RES_HEAD = 8, RES_ENTRY = 12, RES_MAX_ENTRIES = 4096 };

// Reads fields from one entry's data, refusing to step past its end.
struct ResReader {
  // A read past the end gives 0 and clears ok, and nothing sets ok back, so a caller can read
  // several fields and test once before trusting them.
  const uint8_t* p;
  size_t n, at = 0;
  bool ok = true;
  int u8() {
    if (at + 1 > n) return ok = false, 0;
    return p[at++];
  }
  int s16() {
    if (at + 2 > n) return ok = false, 0;
    int v = memGetShort(p + at);
    at += 2;
    return v;
  }
  // Undoes the sign: a stored 0xFFFF comes back as 65535, which the parsers compare with to find
  // their special ids.
  int u16() { return s16() & 0xFFFF; }
  // A counted text, cut to cap - 1 bytes.
  void text(char* out, size_t cap) {
    size_t len = static_cast<size_t>(u16());
    if (!ok || at + len > n) {
      ok = false;
      out[0] = '\0';
      return;
    }
    // A long text is cut in out but skipped whole, so the next field is read from the right place:
    // with cap 8 and a length of 10, 7 bytes are copied and the position moves by 10.
    size_t k = len < cap - 1 ? len : cap - 1;
    std::memcpy(out, p + at, k);
    out[k] = '\0';
    at += len;
  }
};

// The first match wins when a bundle repeats a kind and id. A null bundle simply finds nothing.
const HostRes::Entry* resFind(const HostRes* res, int kind, int id) {
  if (!res) return nullptr;
  for (const HostRes::Entry& e : res->entries)
    if (e.kind == kind && e.id == id) return &e;
  return nullptr;
}

// Returns the number of items, or -1 for damaged data. Without out it counts them all, which also
// serves as the check at load time; with out it returns at most max. Five items and max 3 give 3
// written and 3 returned.
int resParseMenu(const HostRes* res, const HostRes::Entry& e, HostMenuItem* out, int max) {
  ResReader r{res->bytes.data() + e.offset, e.length};
  int count = 0;
  HostMenuItem tmp;
  // A menu stores no count: items run to the end of the entry, and an empty entry is a menu of
  // none.
  while (r.ok && r.at < r.n) {
    // Items that have no place in out are still parsed into a scratch item, so damage after the
    // first max items is found too.
    HostMenuItem& it = (out && count < max) ? out[count] : tmp;
    it.level = r.u8();
    it.id = r.u16();
    if (it.id == 0xFFFF) it.id = HOST_MENU_POPUP;
    r.text(it.text, sizeof it.text);
    if (!r.ok) return -1;
    ++count;
  }
  return r.ok ? (out && count > max ? max : count) : -1;
}

// Returns 1 only when the items end exactly where the entry does; data left over counts as damage.
// The template is overwritten even when the result is 0.
int resParseDialog(const HostRes* res, const HostRes::Entry& e, HostDlgTemplate* t) {
  ResReader r{res->bytes.data() + e.offset, e.length};
  *t = HostDlgTemplate{};
  t->x = r.u16();
  t->y = r.u16();
  t->cx = r.u16();
  t->cy = r.u16();
  int count = r.u16();
  r.text(t->caption, sizeof t->caption);
  // The count is tested before the loop because it indexes the fixed items array.
  if (!r.ok || count > HOST_DLG_MAX_ITEMS) return 0;
  for (int i = 0; i < count; ++i) {
    HostDlgItemDef& it = t->items[i];
    it.kind = r.u8();
    it.id = r.u16();
    if (it.id == 0xFFFF) it.id = -1;  // a plain label
    it.x = r.u16();
    it.y = r.u16();
    it.cx = r.u16();
    it.cy = r.u16();
    it.flags = r.u8();
    r.text(it.text, sizeof it.text);
    // The kind is an unsigned byte, so one comparison with the highest kind is enough.
    if (!r.ok || it.kind > HOST_DLG_BUTTON) return 0;
  }
  t->count = count;
  return r.at == r.n ? 1 : 0;
}

}  // namespace

// Null for data that fails a check; otherwise a new bundle the caller releases with hostResFree.
// The bytes are copied, so the caller keeps its own buffer.
HostRes* hostResFromBytes(const uint8_t* bytes, size_t n) {
  if (!bytes || n < RES_HEAD || std::memcmp(bytes, "KLB1", 4) != 0) return nullptr;
  uint32_t count = memGetULong(bytes + 4);
  // The whole table has to fit in the data before the loop reads any entry from it.
  if (count > RES_MAX_ENTRIES || RES_HEAD + static_cast<size_t>(count) * RES_ENTRY > n) return nullptr;
  std::unique_ptr<HostRes> res(new (std::nothrow) HostRes);
  if (!res) return nullptr;
  res->bytes.assign(bytes, bytes + n);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + RES_HEAD + i * RES_ENTRY;
    HostRes::Entry e{memGetUShort(p), memGetUShort(p + 2), memGetULong(p + 4), memGetULong(p + 8)};
    // The offset is tested first so that n - e.offset cannot wrap. With 100 bytes, offset 90 and
    // length 20 fail because only 10 bytes remain.
    if (e.offset > n || e.length > n - e.offset) return nullptr;
    if (e.kind < HOST_RES_STRING || e.kind > HOST_RES_DIALOG) return nullptr;
    res->entries.push_back(e);
  }
  // Every menu and dialog must parse, so users of the bundle meet no damage later.
  for (const HostRes::Entry& e : res->entries) {
    if (e.kind == HOST_RES_MENU && resParseMenu(res.get(), e, nullptr, 0) < 0) return nullptr;
    HostDlgTemplate t;
    if (e.kind == HOST_RES_DIALOG && !resParseDialog(res.get(), e, &t)) return nullptr;
  }
  return res.release();
}

HostRes* hostResLoad(const char* path) {
  if (!path || !path[0]) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Tested before the data is appended, so memory use stays within 16 MiB however long the file
    // is.
    if (data.size() + n > (16u << 20)) {  // no language library is this large
      std::fclose(f);
      return nullptr;
    }
    data.insert(data.end(), buf, buf + n);
  }
  std::fclose(f);
  return hostResFromBytes(data.data(), data.size());
}

void hostResFree(HostRes* res) { delete res; }

// Without a buffer it returns the full length, not counting the final zero, so a caller needs one
// byte more than that. With one it returns the bytes copied, which may be fewer; -1 means there is
// no such string.
int hostResString(const HostRes* res, int id, char* out, size_t cap) {
  const HostRes::Entry* e = resFind(res, HOST_RES_STRING, id);
  if (!e) return -1;
  if (!out || cap == 0) return static_cast<int>(e->length);
  size_t k = e->length < cap - 1 ? e->length : cap - 1;
  std::memcpy(out, res->bytes.data() + e->offset, k);
  out[k] = '\0';
  return static_cast<int>(k);
}

int hostResMenu(const HostRes* res, int id, HostMenuItem* out, int max) {
  const HostRes::Entry* e = resFind(res, HOST_RES_MENU, id);
  if (!e) return -1;
  return resParseMenu(res, *e, out, max < 0 ? 0 : max);
}

int hostResDialog(const HostRes* res, int id, HostDlgTemplate* out) {
  const HostRes::Entry* e = resFind(res, HOST_RES_DIALOG, id);
  if (!e || !out) return 0;
  return resParseDialog(res, *e, out);
}

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

struct HostDlgItem {
  // For every kind but the edit field the shown text is def.text, which hostDlgSetText may change;
  // the edit field shows text instead.
  HostDlgItemDef def;
  bool enabled;
  std::string text;                // edit: the value
  int cursor = 0, scroll = 0;      // edit: cursor and first shown character
  int checked = 0;                 // check box
  std::vector<std::string> rows;   // list
  int sel = -1, top = 0;           // list: selection, first shown row
};

// One dialog, reusable for several runs. wnd is set just while hostDlgRun is working, and done is
// what ends its loop. The result starts as 2, the same value a cancel gives.
struct HostDlg {
  HostDlgTemplate tmpl;
  std::vector<HostDlgItem> items;
  int focus = -1;                  // item index
  bool running = false, done = false;
  int result = 2;
  HostWnd wnd = 0;
  HostDlgCommandFn fn = nullptr;
  void* ctx = nullptr;
  int cw = 8, ch = 16;             // cell size in pixels
};

namespace {

const char* const dlgClass = "korve dialog";

// Finds the first item with this id, of the given kind unless kind is negative. The pointer goes
// into the items vector, which keeps its size after hostDlgCreate.
HostDlgItem* dlgItem(HostDlg* d, int id, int kind = -1) {
  if (!d) return nullptr;
  for (HostDlgItem& it : d->items)
    if (it.def.id == id && (kind < 0 || it.def.kind == kind)) return &it;
  return nullptr;
}
// Casts const away merely to share the search; the result is const again, so nothing is changed
// through it.
const HostDlgItem* dlgItem(const HostDlg* d, int id, int kind = -1) {
  return dlgItem(const_cast<HostDlg*>(d), id, kind);
}

bool dlgFocusable(const HostDlgItem& it) { return it.enabled && it.def.kind != HOST_DLG_STATIC; }

// Outside a run there is no window, so the setters can be used before hostDlgRun and the values
// show at the first paint.
void dlgRedraw(HostDlg* d) {
  if (d->wnd) hostInvalidate(d->wnd, nullptr, 1);
}

// Cells of an item: column, row (below the caption row), width, height.
HostRect dlgCells(const HostDlgItemDef& def) {
  // A column is 4 template units and a row 8; positions round down and sizes up. An item at 10,16
  // sized 50 by 14 gets column 2, row 3, width 13 and height 2, so {2, 3, 15, 5}; right and bottom
  // are exclusive.
  int col = def.x / 4, row = def.y / 8 + 1;
  int w = (def.cx + 3) / 4, h = (def.cy + 7) / 8;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  return {col, row, col + w, row + h};
}

// The text without its "&" marks ("&&" is one "&"); the mnemonic letter.
std::string dlgPlain(const char* text, char* mnemonic) {
  // "&Save && exit" becomes "Save & exit" with the mnemonic S. The first marked letter counts, and
  // a lone "&" at the very end is kept as text.
  std::string s;
  if (mnemonic) *mnemonic = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '&' && p[1]) {
      ++p;
      if (*p != '&' && mnemonic && !*mnemonic) *mnemonic = *p;
    }
    s += *p;
  }
  return s;
}

char dlgUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

void dlgFocusTo(HostDlg* d, int index) {
  if (index == d->focus) return;
  d->focus = index;
  dlgRedraw(d);
}

// The next focusable item after (dir 1) or before (dir -1) the focus.
void dlgTab(HostDlg* d, int dir) {
  int n = static_cast<int>(d->items.size());
  if (n == 0) return;
  int i = d->focus;
  for (int step = 0; step < n; ++step) {
    // From no focus, Tab starts at the first item and Shift+Tab at the last: with 4 items, (-1 + 1
    // + 4) % 4 is 0 and (0 - 1 + 4) % 4 is 3. After n steps every item has been tried, so the loop
    // ends even when none takes the focus.
    i = ((i < 0 ? (dir > 0 ? -1 : 0) : i) + dir + n) % n;
    if (dlgFocusable(d->items[static_cast<size_t>(i)])) {
      dlgFocusTo(d, i);
      return;
    }
  }
}

// The callback sees each event first, and a nonzero return suppresses the default. Otherwise a
// cancel ends the dialog with 2 and a clicked button ends it with its id; other events have no
// default.
void dlgNotify(HostDlg* d, int id, int code) {
  if (d->fn && d->fn(d, id, code, d->ctx)) return;
  if (code == HOST_DLGN_CANCEL) {
    hostDlgEnd(d, 2);
    return;
  }
  const HostDlgItem* it = dlgItem(d, id);
  if (code == HOST_DLGN_CLICKED && it && it->def.kind == HOST_DLG_BUTTON) hostDlgEnd(d, id);
}

// Activates an item as a click or Space does.
void dlgActivate(HostDlg* d, HostDlgItem& it) {
  if (!it.enabled) return;
  if (it.def.kind == HOST_DLG_CHECK) {
    // Changed before the notification, so that a callback asking hostDlgCheck gets the new state.
    it.checked = !it.checked;
    dlgRedraw(d);
    dlgNotify(d, it.def.id, HOST_DLGN_CLICKED);
  } else if (it.def.kind == HOST_DLG_BUTTON) {
    // Id 2 is the cancel button: it reports the same event as Escape and as closing the window.
    dlgNotify(d, it.def.id, it.def.id == 2 ? HOST_DLGN_CANCEL : HOST_DLGN_CLICKED);
  }
}

int dlgListRows(const HostDlgItem& it) {
  HostRect c = dlgCells(it.def);
  int h = c.bottom - c.top;
  return h > 2 ? h - 2 : 1;  // a box line above and below
}

// Moves the selection as the user does, clamped to the rows. An empty list or an unchanged
// selection causes no notification.
void dlgListMove(HostDlg* d, HostDlgItem& it, int sel) {
  int n = static_cast<int>(it.rows.size());
  if (n == 0) return;
  if (sel < 0) sel = 0;
  if (sel >= n) sel = n - 1;
  if (sel == it.sel) return;
  it.sel = sel;
  int vis = dlgListRows(it);
  if (it.sel < it.top) it.top = it.sel;
  // Scrolls just far enough to show the row: with 4 visible rows and top 0, choosing row 5 makes
  // top 2, which shows rows 2 to 5.
  if (it.sel >= it.top + vis) it.top = it.sel - vis + 1;
  dlgRedraw(d);
  dlgNotify(d, it.def.id, HOST_DLGN_SELCHANGE);
}

// Must follow any change to the text or the cursor. It clamps the cursor to the text, the place
// after the last character included, then scrolls so that the cursor has a visible cell: in an
// item 10 cells wide 8 are usable, so cursor 8 with scroll 0 gives scroll 1.
void dlgEditFix(HostDlgItem& it) {
  int len = static_cast<int>(it.text.size());
  if (it.cursor < 0) it.cursor = 0;
  if (it.cursor > len) it.cursor = len;
  HostRect c = dlgCells(it.def);
  int w = c.right - c.left - 2;  // a bracket cell each side
  if (w < 1) w = 1;
  if (it.cursor < it.scroll) it.scroll = it.cursor;
  if (it.cursor >= it.scroll + w) it.scroll = it.cursor - w + 1;
}

void dlgKeyDown(HostDlg* d, uint32_t vk, uint32_t mods) {
  // Tab, Escape and Return work without a focused item; the other keys stop at the null test
  // further down.
  HostDlgItem* f = d->focus >= 0 ? &d->items[static_cast<size_t>(d->focus)] : nullptr;
  switch (vk) {
    case HOST_KEY_TAB: dlgTab(d, (mods & HOST_MOD_SHIFT) ? -1 : 1); return;
    case HOST_KEY_ESCAPE: dlgNotify(d, 2, HOST_DLGN_CANCEL); return;
    case HOST_KEY_RETURN: {
      if (f && f->def.kind == HOST_DLG_BUTTON) {
        dlgActivate(d, *f);
        return;
      }
      // Return goes to the focused button, else to the first enabled default button. With neither,
      // the dialog ends with 1 and the callback is not asked.
      for (HostDlgItem& it : d->items)
        if (it.def.kind == HOST_DLG_BUTTON && (it.def.flags & HOST_DLGF_DEFAULT) && it.enabled) {
          dlgActivate(d, it);
          return;
        }
      hostDlgEnd(d, 1);
      return;
    }
    default: break;
  }
  if (!f) return;
  if (f->def.kind == HOST_DLG_CHECK || f->def.kind == HOST_DLG_BUTTON) {
    if (vk == HOST_KEY_SPACE) dlgActivate(d, *f);
    else if (vk == HOST_KEY_DOWN || vk == HOST_KEY_RIGHT) dlgTab(d, 1);
    else if (vk == HOST_KEY_UP || vk == HOST_KEY_LEFT) dlgTab(d, -1);
    return;
  }
  if (f->def.kind == HOST_DLG_LIST) {
    int page = dlgListRows(*f);
    // -1 stands for no selection, so Down gives row 0 and Page Down with 4 visible rows gives row
    // 3. Overshoots at either end are left to dlgListMove.
    int cur = f->sel < 0 ? -1 : f->sel;
    switch (vk) {
      case HOST_KEY_UP: dlgListMove(d, *f, cur < 0 ? 0 : cur - 1); break;
      case HOST_KEY_DOWN: dlgListMove(d, *f, cur + 1); break;
      case HOST_KEY_PGUP: dlgListMove(d, *f, cur - page); break;
      case HOST_KEY_PGDN: dlgListMove(d, *f, cur + page); break;
      case HOST_KEY_HOME: dlgListMove(d, *f, 0); break;
      case HOST_KEY_END: dlgListMove(d, *f, static_cast<int>(f->rows.size()) - 1); break;
      default: break;
    }
    return;
  }
  if (f->def.kind == HOST_DLG_EDIT) {
    switch (vk) {
      // The cursor may step one place outside the text here; dlgEditFix below brings it back.
      case HOST_KEY_LEFT: --f->cursor; break;
      case HOST_KEY_RIGHT: ++f->cursor; break;
      case HOST_KEY_HOME: f->cursor = 0; break;
      case HOST_KEY_END: f->cursor = static_cast<int>(f->text.size()); break;
      case HOST_KEY_BACK:
        // The cursor moves first, so the character before it is the one erased.
        if (f->cursor > 0) f->text.erase(static_cast<size_t>(--f->cursor), 1);
        break;
      case HOST_KEY_DELETE:
        if (f->cursor < static_cast<int>(f->text.size())) f->text.erase(static_cast<size_t>(f->cursor), 1);
        break;
      default: return;
    }
    dlgEditFix(*f);
    dlgRedraw(d);
  }
}

// Takes one-byte printable characters; control codes such as Backspace and Return are handled as
// keys in dlgKeyDown and would otherwise land in the text.
void dlgChar(HostDlg* d, uint32_t ch) {
  if (d->focus < 0 || ch < 32 || ch == 127 || ch > 255) return;
  HostDlgItem& f = d->items[static_cast<size_t>(d->focus)];
  if (f.def.kind != HOST_DLG_EDIT) return;
  if ((f.def.flags & HOST_DLGF_NUMBER) && (ch < '0' || ch > '9')) {
    hostBeep();
    return;
  }
  if (f.text.size() >= HOST_DLG_EDIT_MAX) {
    hostBeep();
    return;
  }
  // Makes the cursor valid before the insertion, since inserting beyond the end of a string
  // throws.
  dlgEditFix(f);
  f.text.insert(static_cast<size_t>(f.cursor), 1, static_cast<char>(ch));
  ++f.cursor;
  dlgEditFix(f);
  dlgRedraw(d);
}

// Alt+letter: the item whose text marks that letter; a label hands the focus
// to the next item that takes it.
void dlgMnemonic(HostDlg* d, uint32_t ch) {
  // The comparison ignores ASCII case. The first item carrying the letter decides, even when it is
  // disabled and nothing happens.
  char want = dlgUpper(static_cast<char>(ch));
  for (size_t i = 0; i < d->items.size(); ++i) {
    char m;
    dlgPlain(d->items[i].def.text, &m);
    if (!m || dlgUpper(m) != want) continue;
    HostDlgItem& it = d->items[i];
    if (it.def.kind == HOST_DLG_STATIC) {
      // Searches forward from the label without wrapping, so a label must stand before the field
      // it names.
      for (size_t j = i + 1; j < d->items.size(); ++j)
        if (dlgFocusable(d->items[j])) {
          dlgFocusTo(d, static_cast<int>(j));
          return;
        }
      return;
    }
    if (!dlgFocusable(it)) return;
    dlgFocusTo(d, static_cast<int>(i));
    if (it.def.kind == HOST_DLG_CHECK || it.def.kind == HOST_DLG_BUTTON) dlgActivate(d, it);
    return;
  }
}

// x and y are pixels in the dialog's window, turned into cells to match dlgCells. The first
// focusable item under the pointer takes the click.
void dlgMouse(HostDlg* d, int x, int y, bool dbl) {
  int col = x / d->cw, row = y / d->ch;
  for (size_t i = 0; i < d->items.size(); ++i) {
    HostDlgItem& it = d->items[i];
    HostRect c = dlgCells(it.def);
    if (col < c.left || col >= c.right || row < c.top || row >= c.bottom) continue;
    // Labels and disabled items are passed over, so an item that overlaps them can still be hit.
    if (!dlgFocusable(it)) continue;
    dlgFocusTo(d, static_cast<int>(i));
    if (it.def.kind == HOST_DLG_EDIT) {
      // The last -1 is the bracket cell. With the item at column 5, scroll 3 and a click in column
      // 8, the cursor becomes 3 + 8 - 5 - 1 = 5.
      it.cursor = it.scroll + col - c.left - 1;
      dlgEditFix(it);
      dlgRedraw(d);
    } else if (it.def.kind == HOST_DLG_LIST) {
      // The last -1 is the box line above the rows; a click on that line of an unscrolled list
      // gives -1 and selects nothing.
      int r = it.top + row - c.top - 1;
      if (r >= 0 && r < static_cast<int>(it.rows.size())) {
        dlgListMove(d, it, r);
        if (dbl) dlgNotify(d, it.def.id, HOST_DLGN_DBLCLK);
      }
    } else if (!dbl) {
      // The second press of a double click is left out, so a check box changes once and does not
      // flip back.
      dlgActivate(d, it);
    }
    return;
  }
}

// ---- Painting ----

struct DlgPaint {
  // Paints in cell coordinates and converts them to pixels, so dlgPaint can work with the same
  // cells as dlgMouse.
  HostDc* dc;
  int cw, ch;
  void text(int col, int row, const std::string& s, HostColour fg, HostColour bg) {
    hostSetTextColour(dc, fg);
    hostSetBkColour(dc, bg);
    hostSetBkMode(dc, HOST_BK_OPAQUE);
    hostTextOut(dc, col * cw, row * ch, s.data(), static_cast<int>(s.size()));
  }
  void fill(int col, int row, int w, int h, HostColour c) {
    HostBrush* b = hostCreateBrush(c);
    HostRect r{col * cw, row * ch, (col + w) * cw, (row + h) * ch};
    hostFillRect(dc, &r, b);
    hostDeleteBrush(b);
  }
};

std::string dlgFit(const std::string& s, int w) {
  // Must come first: a negative width cast to size_t would become huge and cut nothing.
  if (w <= 0) return "";
  return static_cast<int>(s.size()) > w ? s.substr(0, static_cast<size_t>(w)) : s;
}

// Draws everything again on each paint, items in template order, so a later item covers an earlier
// one. It takes its state from the dialog and changes none of it.
void dlgPaint(HostDlg* d, HostDc* dc) {
  const HostColour face = hostSysColour(HOST_COLOUR_BUTTON_FACE), ink = hostSysColour(HOST_COLOUR_BUTTON_TEXT);
  const HostColour hiBg = hostSysColour(HOST_COLOUR_HIGHLIGHT), hiFg = hostSysColour(HOST_COLOUR_HIGHLIGHT_TEXT);
  const HostColour win = hostSysColour(HOST_COLOUR_WINDOW), winFg = hostSysColour(HOST_COLOUR_WINDOW_TEXT);
  const HostColour grey = hostSysColour(HOST_COLOUR_BUTTON_SHADOW);
  HostFont* old = hostSelectFont(dc, hostDefaultFont());
  DlgPaint p{dc, d->cw, d->ch};
  HostRect all;
  hostClientRect(d->wnd, &all);
  // One cell more than fits, to cover a remainder at the edge: 85 pixels at 8 per cell need 11
  // columns.
  int cols = all.right / d->cw + 1, rows = all.bottom / d->ch + 1;
  p.fill(0, 0, cols, rows, face);
  p.fill(0, 0, cols, 1, hiBg);
  p.text(1, 0, dlgFit(d->tmpl.caption, cols - 2), hiFg, hiBg);
  for (size_t i = 0; i < d->items.size(); ++i) {
    const HostDlgItem& it = d->items[i];
    HostRect c = dlgCells(it.def);
    int w = c.right - c.left, h = c.bottom - c.top;
    bool focus = static_cast<int>(i) == d->focus;
    HostColour fg = it.enabled ? ink : grey;
    std::string label = dlgPlain(it.def.text, nullptr);
    switch (it.def.kind) {
      case HOST_DLG_STATIC: p.text(c.left, c.top, dlgFit(label, w), fg, face); break;
      case HOST_DLG_EDIT: {
        p.text(c.left, c.top, "[", fg, face);
        p.fill(c.left + 1, c.top, w - 2, 1, win);
        // The start is limited to the text's length because substr throws when it lies beyond the
        // end.
        p.text(c.left + 1, c.top, dlgFit(it.text.substr(std::min<size_t>(static_cast<size_t>(it.scroll), it.text.size())), w - 2),
               winFg, win);
        p.text(c.right - 1, c.top, "]", fg, face);
        if (focus) {
          int at = c.left + 1 + it.cursor - it.scroll;
          // The cursor is the character under it drawn in highlight colours, or a highlighted
          // space when it stands after the text.
          char under = it.cursor < static_cast<int>(it.text.size()) ? it.text[static_cast<size_t>(it.cursor)] : ' ';
          p.text(at, c.top, std::string(1, under), hiFg, hiBg);
        }
        break;
      }
      case HOST_DLG_CHECK: {
        std::string s = std::string(it.checked ? "[X] " : "[ ] ") + label;
        p.text(c.left, c.top, dlgFit(s, w), focus ? hiFg : fg, focus ? hiBg : face);
        break;
      }
      case HOST_DLG_LIST: {
        p.fill(c.left, c.top, w, h, win);
        p.text(c.left, c.top, std::string(static_cast<size_t>(w), '-'), focus ? hiBg : fg, win);
        p.text(c.left, c.bottom - 1, std::string(static_cast<size_t>(w), '-'), focus ? hiBg : fg, win);
        int vis = dlgListRows(it);
        for (int r = 0; r < vis; ++r) {
          int k = it.top + r;
          if (k >= static_cast<int>(it.rows.size())) break;
          bool sel = k == it.sel;
          HostColour bg = sel ? (focus ? hiBg : grey) : win;
          std::string s = dlgFit(it.rows[static_cast<size_t>(k)], w);
          // Padded with spaces so that the selection bar spans the list and not just the text.
          s.resize(static_cast<size_t>(w), ' ');
          p.text(c.left, c.top + 1 + r, s, sel ? hiFg : (it.enabled ? winFg : grey), bg);
        }
        break;
      }
      case HOST_DLG_BUTTON: {
        bool dflt = (it.def.flags & HOST_DLGF_DEFAULT) != 0;
        std::string s = std::string(dflt ? "<" : "[") + label + (dflt ? ">" : "]");
        // Centres the label: "[OK]" in 12 cells starts 4 cells in. A label wider than the item
        // starts at its left edge and is cut.
        int at = c.left + (w > static_cast<int>(s.size()) ? (w - static_cast<int>(s.size())) / 2 : 0);
        p.text(at, c.top, dlgFit(s, w), focus ? hiFg : fg, focus ? hiBg : face);
        break;
      }
      default: break;
    }
  }
  hostSelectFont(dc, old);
}

int64_t dlgProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  HostDlg* d = static_cast<HostDlg*>(hostUserData(wnd));
  // The window exists for a moment before hostDlgRun attaches the dialog to it; messages in
  // between are ignored.
  if (!d) return 0;
  int x = static_cast<int>(lparam & 0xFFFF), y = static_cast<int>((lparam >> 16) & 0xFFFF);
  (void)wparam;
  switch (msg) {
    case HOST_MSG_PAINT: {
      HostPaint ps;
      if (hostBeginPaint(wnd, &ps)) {
        dlgPaint(d, ps.dc);
        hostEndPaint(wnd, &ps);
      }
      return 0;
    }
    // Reports the background as done, since dlgPaint fills the whole client area itself.
    case HOST_MSG_ERASEBKGND: return 1;
    case HOST_MSG_LBUTTONDOWN: dlgMouse(d, x, y, false); return 0;
    case HOST_MSG_LBUTTONDBLCLK: dlgMouse(d, x, y, true); return 0;
    default: return 0;
  }
}

// Relies on the pointer messages being numbered without a gap between these two; a new one has to
// lie inside the range to be held back.
bool dlgIsPointer(uint32_t msg) { return msg >= HOST_MSG_MOUSEMOVE && msg <= HOST_MSG_MOUSEWHEEL; }

HostWnd dlgRoot(HostWnd w) {
  while (w && hostParent(w)) w = hostParent(w);
  return w;
}

}  // namespace

HostDlg* hostDlgCreate(const HostDlgTemplate* t) {
  if (!t || t->count < 0 || t->count > HOST_DLG_MAX_ITEMS) return nullptr;
  HostDlg* d = new (std::nothrow) HostDlg;
  if (!d) return nullptr;
  d->tmpl = *t;
  // The template may come from a caller and not from a bundle, so the texts are ended here before
  // anything reads them as strings.
  d->tmpl.caption[sizeof d->tmpl.caption - 1] = '\0';
  for (int i = 0; i < t->count; ++i) {
    HostDlgItem it;
    it.def = t->items[i];
    it.def.text[sizeof it.def.text - 1] = '\0';
    it.enabled = (it.def.flags & HOST_DLGF_DISABLED) == 0;
    d->items.push_back(std::move(it));
  }
  return d;
}

void hostDlgFree(HostDlg* dlg) {
  if (dlg && dlg->running) return;  // freed by its owner after the run
  delete dlg;
}

int hostDlgHasItem(const HostDlg* dlg, int id) { return dlgItem(dlg, id) ? 1 : 0; }

// Sets the value of an edit field, or the label of any other kind, cut to fit. 0 means there is no
// such item or no text.
int hostDlgSetText(HostDlg* dlg, int id, const char* text) {
  HostDlgItem* it = dlgItem(dlg, id);
  if (!it || !text) return 0;
  if (it->def.kind == HOST_DLG_EDIT) {
    it->text.assign(text, strnlen(text, HOST_DLG_EDIT_MAX));
    // The cursor goes to the end of the new value, and dlgEditFix scrolls until it can be seen.
    it->cursor = static_cast<int>(it->text.size());
    it->scroll = 0;
    dlgEditFix(*it);
  } else {
    std::snprintf(it->def.text, sizeof it->def.text, "%s", text);
  }
  dlgRedraw(dlg);
  return 1;
}

// For an edit field this is the value, for other kinds the label with its "&" marks still in it.
// Returns the bytes copied, so 0 can mean an empty text as well as a missing item.
int hostDlgGetText(const HostDlg* dlg, int id, char* out, size_t cap) {
  const HostDlgItem* it = dlgItem(dlg, id);
  if (!out || cap == 0) return 0;
  out[0] = '\0';
  if (!it) return 0;
  const std::string s = it->def.kind == HOST_DLG_EDIT ? it->text : std::string(it->def.text);
  size_t k = s.size() < cap - 1 ? s.size() : cap - 1;
  std::memcpy(out, s.data(), k);
  out[k] = '\0';
  return static_cast<int>(k);
}

// Unlike a click, this sends no notification, so a callback can call it without being called
// again.
int hostDlgSetCheck(HostDlg* dlg, int id, int on) {
  HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_CHECK);
  if (!it) return 0;
  it->checked = on ? 1 : 0;
  dlgRedraw(dlg);
  return 1;
}

int hostDlgCheck(const HostDlg* dlg, int id) {
  const HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_CHECK);
  return it ? it->checked : 0;
}

int hostDlgListClear(HostDlg* dlg, int id) {
  HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_LIST);
  if (!it) return 0;
  it->rows.clear();
  it->sel = -1;
  it->top = 0;
  dlgRedraw(dlg);
  return 1;
}

// Returns the new row's index, or -1. The selection and the scroll position stay as they are.
int hostDlgListAdd(HostDlg* dlg, int id, const char* text) {
  HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_LIST);
  if (!it || !text) return -1;
  try {
    it->rows.emplace_back(text);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  dlgRedraw(dlg);
  return static_cast<int>(it->rows.size()) - 1;
}

int hostDlgListCount(const HostDlg* dlg, int id) {
  const HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_LIST);
  return it ? static_cast<int>(it->rows.size()) : 0;
}

int hostDlgListSelect(HostDlg* dlg, int id, int row) {
  HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_LIST);
  // Row -1 is allowed and clears the selection. Unlike dlgListMove, a row out of range is refused,
  // not clamped, and no notification is sent.
  if (!it || row < -1 || row >= static_cast<int>(it->rows.size())) return 0;
  it->sel = row;
  int vis = dlgListRows(*it);
  if (row >= 0 && row < it->top) it->top = row;
  if (row >= it->top + vis) it->top = row - vis + 1;
  dlgRedraw(dlg);
  return 1;
}

int hostDlgListSel(const HostDlg* dlg, int id) {
  const HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_LIST);
  return it ? it->sel : -1;
}

int hostDlgListText(const HostDlg* dlg, int id, int row, char* out, size_t cap) {
  const HostDlgItem* it = dlgItem(dlg, id, HOST_DLG_LIST);
  if (!out || cap == 0) return -1;
  out[0] = '\0';
  if (!it || row < 0 || row >= static_cast<int>(it->rows.size())) return -1;
  // snprintf returns the length before cutting, so the bytes that really reached out are counted
  // separately.
  return std::snprintf(out, cap, "%s", it->rows[static_cast<size_t>(row)].c_str()) >= 0
             ? static_cast<int>(strnlen(out, cap))
             : -1;
}

int hostDlgEnable(HostDlg* dlg, int id, int on) {
  HostDlgItem* it = dlgItem(dlg, id);
  if (!it) return 0;
  it->enabled = on != 0;
  // The item is already marked disabled, so dlgTab passes it over and the focus goes to the next
  // one that can take it. When there is none, the focus stays.
  if (!it->enabled && dlg->focus >= 0 && &dlg->items[static_cast<size_t>(dlg->focus)] == it) dlgTab(dlg, 1);
  dlgRedraw(dlg);
  return 1;
}

int hostDlgEnabled(const HostDlg* dlg, int id) {
  const HostDlgItem* it = dlgItem(dlg, id);
  return it && it->enabled ? 1 : 0;
}

int hostDlgSetFocus(HostDlg* dlg, int id) {
  if (!dlg) return 0;
  for (size_t i = 0; i < dlg->items.size(); ++i)
    if (dlg->items[i].def.id == id && dlgFocusable(dlg->items[i])) {
      dlgFocusTo(dlg, static_cast<int>(i));
      return 1;
    }
  return 0;
}

int hostDlgFocus(const HostDlg* dlg) {
  // Returns 0 for no focus, so an item with id 0 cannot be told from that.
  if (!dlg || dlg->focus < 0) return 0;
  return dlg->items[static_cast<size_t>(dlg->focus)].def.id;
}

// Only records the wish to end: hostDlgRun notices it after the current message and removes the
// window, so callbacks can go on using the dialog after this call.
void hostDlgEnd(HostDlg* dlg, int result) {
  if (!dlg) return;
  dlg->done = true;
  dlg->result = result;
}

HostWnd hostDlgWindow(const HostDlg* dlg) { return dlg ? dlg->wnd : 0; }

// Runs the dialog and returns when it is over: -1 when it could not start, else the result given
// to hostDlgEnd. The caller still owns dlg afterwards and frees it.
int hostDlgRun(HostDlg* dlg, HostWnd owner, HostDlgCommandFn fn, void* ctx) {
  if (!dlg || dlg->running || !hostBackend()) return -1;
  hostRegisterClass(dlgClass, HOST_CS_DBLCLKS, dlgProc, hostSysColour(HOST_COLOUR_BUTTON_FACE));
  HostFontMetrics m{};
  // The cell size set at creation stays when the font gives no usable metrics, so the divisions by
  // cw and ch are not by zero.
  if (hostFontMetrics(hostDefaultFont(), &m) && m.avgCharWidth > 0 && m.height > 0) {
    dlg->cw = m.avgCharWidth;
    dlg->ch = m.height;
  }
  // Size in cells: the template's extent and every item's, plus the caption row.
  int cols = (dlg->tmpl.cx + 3) / 4, rows = (dlg->tmpl.cy + 7) / 8 + 1;
  for (const HostDlgItem& it : dlg->items) {
    HostRect c = dlgCells(it.def);
    // One spare cell beyond the outermost item: an item ending at column 30 makes the dialog at
    // least 31 wide.
    if (c.right + 1 > cols) cols = c.right + 1;
    if (c.bottom + 1 > rows) rows = c.bottom + 1;
  }
  // Remembered before the dialog's window takes the focus, so it can be given back at the end.
  HostWnd oldFocus = hostFocus();
  HostWnd parent = dlgRoot(owner ? owner : oldFocus);
  int w = cols * dlg->cw, h = rows * dlg->ch, x = 0, y = 0;
  if (parent) {
    HostRect pr;
    hostClientRect(parent, &pr);
    // Centred in the parent, or at 0 when the dialog is larger: 320 in 640 starts at 160.
    x = (pr.right - w) / 2 > 0 ? (pr.right - w) / 2 : 0;
    y = (pr.bottom - h) / 2 > 0 ? (pr.bottom - h) / 2 : 0;
  }
  HostWnd wnd = hostCreateWindow(dlgClass, dlg->tmpl.caption, 0, x, y, w, h, parent);
  if (!wnd) return -1;
  hostSetUserData(wnd, dlg);
  dlg->wnd = wnd;
  dlg->fn = fn;
  dlg->ctx = ctx;
  // Reset for each run, so an earlier result or a hostDlgEnd called before the run has no effect.
  dlg->done = false;
  dlg->result = 2;
  dlg->running = true;
  // A focus chosen earlier with hostDlgSetFocus is kept while its item can still take it;
  // otherwise the first focusable item gets it.
  if (dlg->focus < 0 || !dlgFocusable(dlg->items[static_cast<size_t>(dlg->focus)])) {
    dlg->focus = -1;
    dlgTab(dlg, 1);
  }
  // Sent before the window is shown, so the callback can fill the items unseen. If it ends the
  // dialog here, the message loop is not entered.
  dlgNotify(dlg, 0, HOST_DLGN_INIT);
  hostShowWindow(wnd, 1);
  hostSetFocus(wnd);
  hostInvalidate(wnd, nullptr, 1);
  while (!dlg->done) {
    HostMsg msg;
    if (!hostGetMessage(&msg)) {
      // The quit message was taken by this loop, so it is posted again for the program's own loop,
      // and the dialog counts as cancelled.
      hostPostQuit(static_cast<int>(msg.wparam));
      dlg->result = 2;
      break;
    }
    switch (msg.msg) {
      case HOST_MSG_KEYDOWN:
      case HOST_MSG_SYSKEYDOWN:
        hostTranslateMessage(&msg);
        dlgKeyDown(dlg, static_cast<uint32_t>(msg.wparam), msg.mods);
        break;
      case HOST_MSG_CHAR: dlgChar(dlg, static_cast<uint32_t>(msg.wparam)); break;
      case HOST_MSG_SYSCHAR: dlgMnemonic(dlg, static_cast<uint32_t>(msg.wparam)); break;
      case HOST_MSG_KEYUP:
      case HOST_MSG_SYSKEYUP: break;
      case HOST_MSG_CLOSE: dlgNotify(dlg, 2, HOST_DLGN_CANCEL); break;
      default:
        // Pointer messages for other windows are dropped; their paint and other messages still
        // pass, so they stay up to date behind the dialog.
        if (dlgIsPointer(msg.msg) && msg.wnd != wnd) break;  // modal: the program's windows wait
        hostDispatchMessage(&msg);
        // Drawing of other windows is not cut around the dialog: lay it on top again.
        if (msg.msg == HOST_MSG_PAINT && msg.wnd != wnd) hostInvalidate(wnd, nullptr, 0);
        break;
    }
  }
  // Cleared before the window is destroyed, so later setter calls find no window to redraw and
  // hostDlgFree accepts the dialog again.
  dlg->running = false;
  dlg->wnd = 0;
  hostDestroyWindow(wnd);
  if (parent) hostInvalidate(parent, nullptr, 1);
  // The old window may have been closed during the run, so it is checked before it gets the focus.
  if (oldFocus && hostIsWindow(oldFocus)) hostSetFocus(oldFocus);
  return dlg->result;
}
