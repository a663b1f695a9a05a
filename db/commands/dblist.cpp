// Command 28: a box over the work area listing every open view with its
// database files, the view's order and each file's record count, a page at
// a time. The screen under the box is saved first and put back at the end,
// also when the user leaves at a page break with Escape.
#include "db/commands/dblist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/views/vwaccess.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

// Measures the texts of the listed views, turns the widest into a column layout, then prints the
// views against it. dbIndexListCmd drives the rest: it collects views from dbViewList, has
// dbListColumns place the columns, and calls drawHead for the first page and again after each page
// break. The measuring pass has to come first, because the Layout it fills fixes where drawHead
// puts headings and borders and where the rows print. The screen area must be saved before the
// first drawHead, and the same rectangle serves for the restore.
enum : int { LIST_KEY_ESCAPE = 763 };

// Screen positions shared by drawHead and the row loop: r0 and r1 are the work area's first and
// last rows, left and right the box edges, w1 and w2 the widths for view names and order texts.
struct Layout {
  int r0, r1;
  int left, right;
  int w1, w2;
  int col1, col2, col3, col4;
};

// Views without a file (no name, or the name of message 1) are not listed.
bool listed(const DbView* v) {
  return v->vw_name[0] && std::strcmp(v->vw_name, msgGetText(VW_UNNAMED_TEXT, nullptr)) != 0;
}

// The order's text: the key's item name in message 1296, the selection's
// name, or message 1297 for the natural order.
std::string orderText(DbView* v, int width) {
  const DbViewOrder& o = v->vw_order;
  if (o.kind == DB_ORDER_KEY) {
    const char* name = vwFileFieldName(v, o.keyField);
    char text[600];
    std::snprintf(text, sizeof text, msgGetText(DBM_LIST_BY_KEY, nullptr), name ? name : "");
    std::string s = text;
    // A cut text gives its last character to ']': 20 characters at width 12 keep the first 11 and
    // the bracket. Selection and natural order texts return whole, and the caller cuts them.
    if (static_cast<int>(s.size()) > width && width > 0) {
      s.resize(static_cast<size_t>(width));
      s.back() = ']';
    }
    return s;
  }
  if (o.kind == DB_ORDER_SELECTION) return o.selName;
  return msgGetText(DBM_LIST_NATURAL, nullptr);
}

int orderWidth(DbView* v) {
  const DbViewOrder& o = v->vw_order;
  if (o.kind == DB_ORDER_KEY) {
    const char* name = vwFileFieldName(v, o.keyField);
    return static_cast<int>(std::strlen(name ? name : "")) + 6;
  }
  if (o.kind == DB_ORDER_SELECTION) return static_cast<int>(std::strlen(o.selName));
  // The natural order asks for no width of its own; the caller's starting minimum of 8 applies.
  return 0;
}

int keyWait() {
  msgInfo(DBM_LIST_PAUSED);
  scrClearRows(uiPromptRow(), uiPromptRow());
  return keyGet();
}

void drawHead(const Layout& L) {
  const int colour = scrColorRoles[ROLE_STANDARD];
  const CellRect area{static_cast<int16_t>(L.r0 + 1), static_cast<int16_t>(L.left), static_cast<int16_t>(L.r1 - 5),
                      static_cast<int16_t>(L.right)};
  scrScrollUp(0, &area, colour);
  const std::string title = msgGetText(DBM_LIST_TITLE, nullptr);
  const int centre = (L.left + L.right) / 2;
  scrPutString(title.c_str(), colour, L.r0 + 2, std::max(L.left + 1, centre - static_cast<int>(title.size()) / 2));
  // The headings: three words, then the rest at the last column.
  const std::string heads = msgGetText(DBM_LIST_HEADINGS, nullptr);
  const int at[4] = {L.col1, L.col2 + 1, L.col3 + 1, L.col4 + 3};
  size_t p = 0;
  // The fourth heading takes the whole rest of the message, so it may contain blanks; the first
  // three end at the next blank.
  for (int k = 0; k < 4 && p < heads.size(); ++k) {
    while (p < heads.size() && heads[p] == ' ') ++p;
    size_t end = k < 3 ? heads.find(' ', p) : heads.size();
    if (end == std::string::npos) end = heads.size();
    scrPutString(heads.substr(p, end - p).c_str(), colour, L.r0 + 4, at[k]);
    p = end;
  }
  const int h = L.r1 - L.r0 - 5;
  auto u8 = [](int x) { return static_cast<uint8_t>(std::clamp(x, 0, 255)); };
  // Neighbouring boxes share a border column: the first column's box ends at col2 - 1, where the
  // next begins. The outer box and the column boxes all end on row r1 - 5.
  const uint8_t boxes[] = {
      3, u8(L.r0 + 1), u8(L.left),     u8(L.right - L.left + 1), u8(h),
      1, u8(L.r0 + 3), u8(L.left),     u8(L.right - L.left + 1), 3,
      1, u8(L.r0 + 3), u8(L.left),     u8(L.col2 - L.left),      u8(h - 2),
      1, u8(L.r0 + 3), u8(L.col2 - 1), u8(L.col3 - L.col2 + 1),  u8(h - 2),
      1, u8(L.r0 + 3), u8(L.col3 - 1), u8(L.col4 - L.col3 + 1),  u8(h - 2),
      1, u8(L.r0 + 3), u8(L.col4 - 1), u8(L.right - L.col4 + 2), u8(h - 2),
      0, 0, 0, 0, 0};
  boxDrawJoined(boxes, colour, 0);
}

}  // namespace

std::string dbListShortName(const char* name, int width) {
  std::string s = name ? name : "";
  if (static_cast<int>(s.size()) <= width || width <= 4) return s.substr(0, static_cast<size_t>(std::max(width, 0)));
  // Leading folders go: "..." and the end of the name from a folder on.
  const size_t keep = static_cast<size_t>(width - 3);
  // For "/data/sales/orders" at width 14, keep is 11 and from is 7; the next slash is at 11,
  // giving ".../orders". With no slash there, or only a closing one, the tail starts mid-name.
  size_t from = s.size() - keep;
  const size_t slash = s.find('/', from);
  if (slash != std::string::npos && slash + 1 < s.size()) from = slash;
  return "..." + s.substr(from);
}

void dbListColumns(int c0, int c1, int w1, int w2, int* outW1, int* outW2, int* left, int* col1, int* col2, int* col3,
                   int* col4) {
  // Names give way first. With c1 = 80, w1 = 40 and w2 = 20, total is 43 and w1 drops to 23. With
  // w2 = 30, w1 would be 13, so it is held at 18 and w2 becomes 25.
  if (c1 < w1 + w2 + 37) {
    const int total = c1 - 37;
    w1 = total - w2;
    if (w1 < 18) {
      w1 = 18;
      w2 = std::min(w2, total - 18);
    }
  }
  const int width = w1 + w2 + 34;
  const int centre = (c1 - c0 + 1) / 2;
  *left = centre - width / 2;
  *col1 = *left + 2;
  *col2 = *col1 + w1 + 3;
  *col3 = *col2 + 11;
  *col4 = *col3 + w2 + 3;
  *outW1 = w1;
  *outW2 = w2;
}

int dbIndexListCmd(int) {
  std::vector<DbView*> views;
  int w1 = 0, w2 = 8;
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    if (!listed(v)) continue;
    views.push_back(v);
    w1 = std::max(w1, static_cast<int>(std::strlen(v->vw_name)));
    w2 = std::max(w2, orderWidth(v));
  }
  if (views.empty()) {
    msgError(DBM_LIST_NONE);
    return 0;
  }
  std::reverse(views.begin(), views.end());  // oldest first
  Layout L{};
  L.r0 = ScreenLayout[LAY_FIRST_ROW];
  L.r1 = ScreenLayout[LAY_LAST_ROW];
  dbListColumns(ScreenLayout[LAY_FIRST_COL], ScreenLayout[LAY_LAST_COL], w1, w2, &L.w1, &L.w2, &L.left, &L.col1,
                &L.col2, &L.col3, &L.col4);
  L.left = std::max(L.left, 1);
  L.right = std::min(L.left + L.w1 + L.w2 + 34, static_cast<int>(scrScreenCols));
  const CellRect area{static_cast<int16_t>(L.r0 + 1), static_cast<int16_t>(L.left), static_cast<int16_t>(L.r1 - 5),
                      static_cast<int16_t>(L.right)};
  void* saved = dbScreenSave(area.top, area.left, area.bottom, area.right);
  const int colour = scrColorRoles[ROLE_STANDARD];
  drawHead(L);
  int row = L.r0 + 6, key = 0;
  bool stopped = false;
  for (DbView* v : views) {
    const int lines = std::max<int>(v->vw_nfiles, 1);
    // A view moves to a new page rather than being split. If r1 - 5 is 20, three files fit from
    // row 17 but not from 18. The second test prevents a break on a page that is still empty; a
    // view too long for one page loses its last files.
    if (row + lines - 1 >= L.r1 - 5 && row > L.r0 + 6) {
      key = keyWait();
      if (key == LIST_KEY_ESCAPE) {
        stopped = true;
        break;
      }
      drawHead(L);
      row = L.r0 + 6;
    }
    scrPutString(dbListShortName(v->vw_name, L.w1).c_str(), colour, row, L.col1);
    for (int i = 0; i < v->vw_nfiles && row < L.r1 - 5; ++i, ++row) {
      DbHandle* h = v->vw_files ? v->vw_files[i] : nullptr;
      // A file without an open state still uses up its row, since the loop's step advances it.
      if (!h || !h->fileState) continue;
      scrPutString(std::string(h->fileState->stem).substr(0, 10).c_str(), colour, row, L.col2 + 1);
      if (i == 0)
        scrPutString(orderText(v, L.w2).substr(0, static_cast<size_t>(L.w2)).c_str(), colour, row, L.col3 + 1);
      char count[32];
      std::snprintf(count, sizeof count, "%9ld", static_cast<long>(h->fileState->recCount));
      scrPutString(count, colour, row, L.col4 + 1);
    }
    // The file loop did not run, so the row holding the view's name is passed here.
    if (!v->vw_nfiles) ++row;
  }
  // After Escape at a page break no second key is asked for, and that key is returned.
  if (!stopped) key = keyWait();
  if (saved) {
    scrRestore(saved, &area);
    memFree(&saved);
  }
  return key;
}
