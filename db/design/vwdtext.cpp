// Free texts and boxes of the view designer. A free text is typed straight
// onto the canvas in an editing area that F4 resizes with the band; a
// caller's text (a choice list) is edited the same way in its buffer. A box is
// marked with the band and drawn with single or double lines. Escape keeps
// the view as it was; every change sets the changed mark.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "db/design/vwdband.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwentry.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/edint.h"
#include "widgets/textedit.h"

namespace {

// Reads the colour parameter: 1 with the attribute byte in *attr (0 for -1,
// else the view's text colour with the foreground replaced), 0 when the
// parameter is no number (nothing shown) or out of range (2031 shown).
int colourParam(const DbView* view, uint16_t* attr) {
  if (prmNext(nullptr, 0, 1) != PK_NUMBER) return 0;
  const int n = prmInteger;
  // The number has to fit the low four bits, the foreground. With a text colour of 0x1E, 4 gives
  // 0x14: the background 0x10 stays and only the foreground changes. -1 stores 0, for which
  // vwDrawBox shows the view's own text colour.
  if (n < -1 || n > 15) {
    error(VDM_BAD_COLOUR);
    return 0;
  }
  *attr = static_cast<uint16_t>(n == -1 ? 0 : ((view->vw_coltext & 0xF0) | n));
  return 1;
}

// The state of one free-text edit, which the editor's key hook works on.
struct TextEdit {
  DbView* view;
  // The editing area in view rows and columns. resizeArea replaces it as a whole once a new area
  // is accepted, and vwFreeText takes the area from it at the start of each round.
  DbViewPos band;
  int pos;            // the placement being edited, -1 none
  int attr;
  int buffered;       // a caller's buffer is edited
  int resized;        // F4 took a new area: the editor opens again
  int16_t row, col, top, left, bottom, right;  // cursor and visible range to put back
};
// The key hook gets only the editor's own work record, so the edit's state reaches it through this
// pointer. It is set just while editArea runs the editor, and textHook uses it unchecked.
TextEdit* editing;

// Puts back the fields only and draws nothing. The range is the one vwFreeText noted on entry, not
// the one shown when F4 was pressed.
void restoreRange(DbView* view, const TextEdit& e) {
  view->vw_currow = e.row;
  view->vw_curcol = e.col;
  view->vw_toprow = e.top;
  view->vw_leftcol = e.left;
  view->vw_botrow = e.bottom;
  view->vw_rightcol = e.right;
}

// The label width left of an item's value and the label rows above it.
void labelRoom(const DbView* view, int pos, int* cols, int* rows) {
  *cols = *rows = 0;
  // A new text (-1), a free text or a box needs no label room, so both results stay 0 for whatever
  // is not an item.
  if (pos < 0 || !view->vw_pos || pos >= view->vw_npos || (view->vw_pos[pos].vp_kind & 7) != DB_POS_ITEM) return;
  const DbViewItem& it = view->vw_items[view->vw_pos[pos].vp_index];
  const int label = (it.vi_flags & DB_ITEM_LABEL) >> 5;
  // A label to the left takes its length and one column more: 5 characters need 6 columns.
  if (label == 2) *cols = static_cast<int>(std::strlen(vwItemText(&it, 0))) + 1;
  if (label == 1) *rows = 1;
}

// F4: a new editing area marked with the band.
int resizeArea(TextEdit& e) {
  DbView* view = e.view;
  const TextEdit saved = e;
  for (;;) {
    // Each round starts from the last accepted area, so a refused one is not carried into the next
    // try. Only a free area or a band given up ends the loop.
    DbViewPos b = e.band;
    b.vp_index = VW_BAND_SIZE;
    // With the band given up, e.resized stays 0 and the editing goes on in the old area.
    if (!vwBand(view, &b, e.attr, 1)) {
      restoreRange(view, saved);
      e.band = saved.band;
      vwRedraw(view, 1);
      return 0;
    }
    if (!vwAreaFree(&b, e.pos)) {
      error(VDM_AREA_TAKEN);
      continue;
    }
    int labelCols, labelRows;
    labelRoom(view, e.pos, &labelCols, &labelRows);
    // The visible range only moves here and keeps its width and height, which is why both are
    // taken before either edge is changed.
    const int width = view->vw_rightcol - view->vw_leftcol + 1;
    if (b.vp_right > view->vw_rightcol) {
      // An area that cannot fit with its label puts the label at the left edge and loses its right
      // end. With columns 1 to 80 visible, a 6-column label and an area from 10 to 100, 91 + 6
      // exceeds 80: the range becomes 4 to 83 and the area ends at 83.
      if (b.vp_right - b.vp_left + 1 + labelCols > width) {
        view->vw_leftcol = static_cast<int16_t>(std::max(b.vp_left - labelCols, 1));
        b.vp_right = static_cast<int16_t>(view->vw_leftcol + width - 1);
      } else {
        // An area that fits moves the range just far enough to show its right edge: with 1 to 80
        // visible and an area from 70 to 90, the range becomes 11 to 90.
        view->vw_leftcol = static_cast<int16_t>(b.vp_right - width + 1);
      }
      view->vw_rightcol = static_cast<int16_t>(view->vw_leftcol + width - 1);
    }
    const int height = view->vw_botrow - view->vw_toprow + 1;
    // The rows follow the same rule, with the label row above in place of the label columns.
    if (b.vp_bottom > view->vw_botrow) {
      if (b.vp_bottom - b.vp_top + 1 + labelRows > height) {
        view->vw_toprow = static_cast<int16_t>(std::max(b.vp_top - labelRows, 1));
        b.vp_bottom = static_cast<int16_t>(view->vw_toprow + height - 1);
      } else {
        view->vw_toprow = static_cast<int16_t>(b.vp_bottom - height + 1);
      }
      view->vw_botrow = static_cast<int16_t>(view->vw_toprow + height - 1);
    }
    vwFitWindow(view);
    view->vw_currow = b.vp_top;
    view->vw_curcol = b.vp_left;
    vwRedraw(view, 1);
    // The index carried the band's mode during marking; the area gets its former index and kind
    // back before it is kept.
    b.vp_index = e.band.vp_index;
    b.vp_kind = e.band.vp_kind;
    e.band = b;
    return 1;
  }
}

// Two keys matter here and any other returns 0. F4 marks a new area and then poses as F10, so that
// the editor hands back the text typed so far; e.resized tells vwFreeText to open it again instead
// of storing.
int textHook(EdWork* w) {
  TextEdit& e = *editing;
  const int key = keyCurrent;
  if (key == EK_F4) {
    if (!resizeArea(e)) return 1;
    e.resized = 1;
    keyCurrent = EK_F10;
    return 4;
  }
  // The stored form has one '~' between lines, which the character count is topped up for: 240
  // characters in 3 lines need 242. Accepting is refused while that exceeds the limit, since
  // vwFreeText would otherwise cut the text when copying it to the buffer.
  if (key == EK_F10 && e.buffered && w->nchars + std::max<int>(w->nlines - 1, 0) > VW_TEXT_MAX) {
    error(VDM_TEXT_LONG);
    scrPutStringEol(msgGetText(VDM_TEXT_PROMPT_BUFFER, nullptr), uiColour(ROLE_STANDARD), uiPromptRow(), 1);
    return 1;
  }
  return 0;
}

// Runs the editor over the canvas rectangle; the text (memFree) or null.
char* editArea(TextEdit& e, const DbViewPos& area, const char* text) {
  DbView* view = e.view;
  EdParams p{};
  // The corners are held to the screen because the area may reach past it, while the line count
  // and line length below come from the area's full size.
  p.ed_row = static_cast<int16_t>(std::max(vwScreenRow(view, area.vp_top), 1));
  p.ed_col = static_cast<int16_t>(std::max(vwScreenCol(view, area.vp_left), 1));
  p.ed_row2 = static_cast<int16_t>(std::min(vwScreenRow(view, area.vp_bottom), scrScreenRows));
  p.ed_col2 = static_cast<int16_t>(std::min(vwScreenCol(view, area.vp_right), scrScreenCols));
  p.ed_attr = static_cast<int16_t>(e.attr);
  p.ed_maxlines = std::max(area.vp_bottom - area.vp_top + 1, 1);
  p.ed_maxlen = static_cast<int16_t>(std::clamp(area.vp_right - area.vp_left + 1, 1, static_cast<int>(ED_LINE_MAX)));
  p.ed_text = text ? text : "";
  p.ed_keyhook = textHook;
  p.ed_line0 = 1;
  p.ed_col0 = 1;
  // The former pointer is kept and put back, so an edit started inside another leaves the outer
  // one its state.
  TextEdit* outer = editing;
  editing = &e;
  char* r = edEdit(&p);
  editing = outer;
  return r;
}

// Lines and longest line of a '~'-separated text.
void measure(const std::string& text, int* lines, int* longest) {
  *lines = 1;
  *longest = 0;
  // The length of the current line, started again at each '~'. "ab~cde" gives 2 lines and a
  // longest of 3; an empty text gives 1 line and 0.
  int run = 0;
  for (char c : text) {
    if (c == '~') {
      ++*lines;
      run = 0;
    } else {
      *longest = std::max(*longest, ++run);
    }
  }
}

}  // namespace

// With a buffer the text goes back to the caller, no placement is made and the result is -1 even
// when accepted. Without one the text is stored in the view and the result is its placement's
// index; -1 stands for Escape or a failure, 0 for a refused colour parameter.
int vwFreeText(DbView* view, char* buffer, int pos) {
  if (!view) return -1;
  // 1.
  scrClearRow(uiPromptRow());
  TextEdit e{};
  e.view = view;
  e.pos = -1;
  e.buffered = buffer != nullptr;
  e.row = view->vw_currow;
  e.col = view->vw_curcol;
  e.top = view->vw_toprow;
  e.left = view->vw_leftcol;
  e.bottom = view->vw_botrow;
  e.right = view->vw_rightcol;
  // 2.
  DbViewText* text = nullptr;
  bool existing = false;
  int startRow = view->vw_currow, startCol = view->vw_curcol;
  if (pos >= 0 && view->vw_pos && pos < view->vw_npos) {
    e.pos = pos;
    const DbViewPos& p = view->vw_pos[pos];
    if ((p.vp_kind & 7) == DB_POS_TEXT && view->vw_texts && p.vp_index >= 0 && p.vp_index < view->vw_ntexts) {
      text = &view->vw_texts[p.vp_index];
      existing = true;
      // A text starting above or left of the visible range is scrolled to. Both ends move by the
      // same amount, so the size stays: rows 10 to 29 with a text at row 4 become 4 to 23.
      if (p.vp_top < view->vw_toprow || p.vp_left < view->vw_leftcol) {
        const int dr = std::max(view->vw_toprow - p.vp_top, 0), dc = std::max(view->vw_leftcol - p.vp_left, 0);
        view->vw_toprow = static_cast<int16_t>(view->vw_toprow - dr);
        view->vw_botrow = static_cast<int16_t>(view->vw_botrow - dr);
        view->vw_leftcol = static_cast<int16_t>(view->vw_leftcol - dc);
        view->vw_rightcol = static_cast<int16_t>(view->vw_rightcol - dc);
        vwFitWindow(view);
      }
      startRow = p.vp_top;
      startCol = p.vp_left;
    } else if ((p.vp_kind & 7) == DB_POS_ITEM) {
      vwCursorToItem(view, p.vp_index);
      startRow = view->vw_currow;
      startCol = view->vw_curcol;
    }
  }
  if (buffer && *buffer) existing = true;
  // 3.
  uint16_t colour = 0;
  // The colour parameter belongs to the command, so a buffer edit must not read one.
  if (!buffer && !colourParam(view, &colour)) return 0;
  // 4, 5.
  std::string start = text && text->vx_text ? text->vx_text : buffer ? buffer : "";
  // The cursor has to stand on the starting cell first, because the checks for a taken cell and
  // for free space are given the view and no position.
  view->vw_currow = static_cast<int16_t>(startRow);
  view->vw_curcol = static_cast<int16_t>(startCol);
  if (!buffer && !existing) {
    const int at = vwPosAtCursor(view, 0, 0, 1);
    if (at >= 0 && at != pos) {
      restoreRange(view, e);
      error(VDM_CELL_TAKEN);
      return -1;
    }
  }
  // 6. The band reaches over the free area, at most to the last visible row.
  int lastRow = 0, lastCol = 0;
  vwFreeSpaceRight(view, &lastRow, &lastCol, text ? pos : -1);
  e.band = DbViewPos{static_cast<int16_t>(startRow), static_cast<int16_t>(startCol),
                     static_cast<int16_t>(std::max(std::min<int>(lastRow, view->vw_botrow), startRow)),
                     static_cast<int16_t>(std::max(lastCol, startCol)), 0, 0, 0};
  e.attr = uiColour(ROLE_EDITING);
  // On the canvas's own background the editing area could not be told from its surroundings, so
  // the inverse colour takes over.
  if ((e.attr & 0xF0) == (view->vw_colback & 0xF0)) e.attr = uiColour(ROLE_INV_STANDARD);
  // 7.
  int result = -1;
  for (;;) {
    DbViewPos area = e.band;
    if (text) {
      int lines, longest;
      measure(start, &lines, &longest);
      // The area grows downwards to hold all lines of an existing text: 4 lines from row 10 need
      // it to reach at least row 13.
      area.vp_bottom = static_cast<int16_t>(std::max<int>(area.vp_bottom, area.vp_top + lines - 1));
    }
    scrPutStringEol(msgGetText(buffer ? VDM_TEXT_PROMPT_BUFFER : VDM_TEXT_PROMPT, nullptr), uiColour(ROLE_STANDARD),
                    uiPromptRow(), 1);
    // The hook only ever sets this mark, so each round has to clear it; otherwise F10 after an F4
    // would open the editor once more.
    e.resized = 0;
    char* typed = editArea(e, area, start.c_str());
    if (!typed) break;
    std::string got(typed);
    memFree(&typed);
    while (!got.empty() && got.back() == '~') got.pop_back();
    if (e.resized) {
      // A narrower area wraps a caller's text again at its words.
      const int newWidth = e.band.vp_right - e.band.vp_left + 1;
      if (buffer && newWidth < area.vp_right - area.vp_left + 1) {
        std::string flat = got;
        std::replace(flat.begin(), flat.end(), '~', ' ');
        const char* wrapped = vwWrapText(flat.c_str(), newWidth);
        if (wrapped) got = wrapped;
        std::snprintf(buffer, VW_TEXT_MAX + 1, "%s", got.c_str());
      }
      // What was typed becomes the next round's starting text, so F4 loses nothing.
      start = got;
      continue;
    }
    if (buffer) {
      // The area is cut to the visible range before it is turned into screen cells; an area wholly
      // outside leaves the screen alone.
      int r1 = e.band.vp_top, c1 = e.band.vp_left, r2 = e.band.vp_bottom, c2 = e.band.vp_right;
      r1 = std::max(r1, static_cast<int>(view->vw_toprow));
      r2 = std::min(r2, static_cast<int>(view->vw_botrow));
      c1 = std::max(c1, static_cast<int>(view->vw_leftcol));
      c2 = std::min(c2, static_cast<int>(view->vw_rightcol));
      if (r1 <= r2 && c1 <= c2) {
        const CellRect cells{static_cast<int16_t>(vwScreenRow(view, r1)), static_cast<int16_t>(vwScreenCol(view, c1)),
                             static_cast<int16_t>(vwScreenRow(view, r2)), static_cast<int16_t>(vwScreenCol(view, c2))};
        scrScrollUp(0, &cells, view->vw_colback);
      }
      std::snprintf(buffer, VW_TEXT_MAX + 1, "%s", got.c_str());
      result = -1;
      break;
    }
    int lines, longest;
    measure(got, &lines, &longest);
    // The copy is made before the old text is freed, so running out of memory leaves an existing
    // text untouched.
    char* stored = static_cast<char*>(vwAllocHook(got.size() + 1));
    if (!stored) {
      error(VDM_NO_MEMORY);
      break;
    }
    std::memcpy(stored, got.c_str(), got.size() + 1);
    const int16_t bottom = static_cast<int16_t>(startRow + lines - 1);
    // The placement is as wide as the longest line, but at least one cell: "ab~cde" from row 3,
    // column 5 ends at row 4, column 7, and an empty text still covers its starting cell.
    const int16_t right = static_cast<int16_t>(startCol + std::max(longest, 1) - 1);
    if (text) {
      memFree(&text->vx_text);
      text->vx_text = stored;
      text->vx_colour = colour;
      view->vw_pos[pos].vp_bottom = bottom;
      view->vw_pos[pos].vp_right = right;
      result = pos;
    } else {
      const DbViewText entry{colour, 0, stored, 1};
      if (!vwTextAdd(view, &entry)) {
        // Until the entry is in the list the copy belongs to this function; afterwards the list's
        // entry holds it.
        memFree(&stored);
        error(VDM_NO_MEMORY);
        break;
      }
      // The new entry is the last in the list, hence the count less one.
      const DbViewPos place{static_cast<int16_t>(startRow), static_cast<int16_t>(startCol), bottom, right,
                            static_cast<int16_t>(view->vw_ntexts - 1), DB_POS_TEXT, 0};
      result = vwPosInsert(view, &place);
      if (result < 0) {
        // Without a placement the text just added would stay behind unused, so the entry is taken
        // out again, and the list itself goes when that was its only one.
        memFree(&view->vw_texts[view->vw_ntexts - 1].vx_text);
        if (--view->vw_ntexts == 0) memFree(&view->vw_texts);
        error(VDM_NO_MEMORY);
        result = -1;
        break;
      }
    }
    vwMarkChanged();
    break;
  }
  // 8.
  restoreRange(view, e);
  vwFitWindow(view);
  scrClearRow(uiPromptRow());
  vwRedraw(view, 1);
  repaintStatus();
  vwCursorStatus();
  return result;
}

// A valid box placement is changed; any other position, such as -1, starts a new box at the
// cursor. The result is 1 when the box was placed or its new size taken.
int vwDrawBox(DbView* view, int pos) {
  if (!view) return 0;
  const bool change = pos >= 0 && view->vw_pos && pos < view->vw_npos &&
                      (view->vw_pos[pos].vp_kind & 7) == DB_POS_BOX && view->vw_texts &&
                      view->vw_pos[pos].vp_index < view->vw_ntexts;
  // 1, 2, 3. The style byte, then the colour; nothing is stored before both are read.
  const int style = nextByte();
  uint16_t colour = 0;
  if (!colourParam(view, &colour)) return 0;
  DbViewText entry{};
  DbViewPos place{};
  if (change) {
    place = view->vw_pos[pos];
    // Only the copy gets the band's mode as its index; the stored placement keeps pointing at its
    // entry.
    place.vp_index = VW_BAND_SIZE;
    DbViewText& t = view->vw_texts[view->vw_pos[pos].vp_index];
    // Both bits of the mask are cleared before the style is set: flags 0x0005 with a style other
    // than 0 become 0x0003, and with style 0 they become 0x0001.
    t.vx_flags = static_cast<uint16_t>((t.vx_flags & ~0x0006) | (style ? 0x0002 : 0));
    t.vx_colour = colour;
    vwMarkChanged();
  } else {
    entry.vx_flags = static_cast<uint16_t>(style ? 0x0002 : 0);
    entry.vx_colour = colour;
    place.vp_top = place.vp_bottom = view->vw_currow;
    place.vp_left = place.vp_right = view->vw_curcol;
    place.vp_index = VW_BAND_MARK;
  }
  // 5.
  const int shown = colour ? colour : view->vw_coltext;
  const int taken = vwBand(view, &place, shown, change ? 1 : 0);
  int result = 0;
  if (taken && change) {
    // Only the lower right corner is taken over, as a change keeps the box's upper left corner.
    view->vw_pos[pos].vp_bottom = place.vp_bottom;
    view->vw_pos[pos].vp_right = place.vp_right;
    result = 1;
  } else if (taken) {
    // The count before adding is the index the new entry will get, so it must be read ahead of
    // vwTextAdd.
    place.vp_index = view->vw_ntexts;
    place.vp_kind = DB_POS_BOX;
    if (!vwTextAdd(view, &entry)) {
      error(VDM_NO_MEMORY);
    } else if (vwPosInsert(view, &place) < 0) {
      // Dropping the count is enough to undo the entry, as a box has no text to free.
      if (--view->vw_ntexts == 0) memFree(&view->vw_texts);
      error(VDM_NO_MEMORY);
    } else {
      vwMarkChanged();
      result = 1;
    }
  }
  // 8.
  vwRedraw(view, 1);
  repaintStatus();
  vwCursorStatus();
  return result;
}

void vwDesignPlacingInstall() {
  // The reference spells out the table's dimensions, so a table of another shape would not
  // compile. Rows are command numbers less VW_DSG_FIRST, columns the subcommands.
  VwDesignFn (&rows)[VW_DSG_LAST - VW_DSG_FIRST + 1][VW_DSG_SUBS] = vwDesignRows;
  rows[70 - VW_DSG_FIRST][1] = vwAddField;
  // The current view is looked up when the command runs, not at installation; -1 asks for a new
  // box, while the entries of row 73 pass on the placement to change.
  rows[71 - VW_DSG_FIRST][1] = [](int, int) { return vwDrawBox(dbCurView, -1); };
  rows[71 - VW_DSG_FIRST][4] = [](int, int) { return vwCreateField(-1); };
  rows[71 - VW_DSG_FIRST][7] = [](int, int) { return vwFreeText(dbCurView, nullptr, -1) > 0 ? 1 : 0; };
  rows[73 - VW_DSG_FIRST][1] = [](int, int pos) { return vwDrawBox(dbCurView, pos); };
  rows[73 - VW_DSG_FIRST][7] = [](int, int pos) { return vwFreeText(dbCurView, nullptr, pos) >= 0 ? 1 : 0; };
}
