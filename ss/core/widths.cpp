// Column widths and row heights (command 33) and the prompt that offers the
// present width or height for editing. Widths decide what every window
// shows; a width of 0 hides a column, but a worksheet always keeps at least
// one visible column. Inches are entered at 70 points to the inch.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"

namespace {

enum : int { HEIGHT_MIN = 1, HEIGHT_MAX = 300, FIELD_WIDTH = 10, K_CLEAR = 322 };

// The value parameter: an integer, or inches times 70 (truncated for rows,
// rounded for columns) when the worksheet enters that dimension in inches.
int valueParam(bool inches, bool round) {
  if (!inches) {
    prmInt();
    return prmInteger;
  }
  double v = prmNumber() * SS_POINTS_PER_INCH;
  if (round) return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
  return static_cast<int>(v);
}

int countParam() {
  prmInt();
  return prmInteger < 1 ? 1 : prmInteger;
}

int heights(SheetRec* s) {
  int h = valueParam(s->rowHeightInches != 0, false);
  if (h < HEIGHT_MIN || h > HEIGHT_MAX) return ssFail(SS_MSG_HEIGHT);
  if (ssParamByte()) {
    s->rowHeight = static_cast<int16_t>(h);
    for (int b = 0; b < SS_BLOCKS; ++b) {
      RowBlock* block = s->blocks[b];
      if (!block) continue;
      for (int i = 0; i < SS_BLOCK_ROWS; ++i) {
        RowRec*& r = (*block)[i];
        if (!r) continue;
        if (r->last >= r->first && r->last != 0) r->height = 0;
        else memFree(&r);
      }
    }
    ssBlocksCompact(s);
  } else {
    int count = countParam();
    int last = ssCurRow + count - 1;
    if (last > SS_ROWS) last = SS_ROWS;
    for (int row = ssCurRow; row <= last; ++row) {
      ssCellFetch(s, row, 1);
      if (ssFetchRow) {
        ssFetchRow->height = static_cast<uint16_t>(h);
        continue;
      }
      if (!ssCellSlot(s, row, 1, 0)) break;  // out of memory: the rows so far keep theirs
      ssSlotRow->height = static_cast<uint16_t>(h);
    }
  }
  s->changed = 1;
  return 1;
}

int widths(SheetRec* s) {
  int width = valueParam(s->widthUnit == 2, true);
  int chars = s->widthUnit ? width / 7 : width;
  if (width < 0 || chars > scrScreenCols) return ssFail(SS_MSG_WIDTH);
  if (ssParamByte()) {
    if (width == 0) return ssFail(SS_MSG_WIDTH);
    s->defaultWidth = static_cast<int16_t>(width);
    memFree(&s->widths);
    s->widthCount = 0;
  } else {
    int count = countParam();
    int last = ssCurCol + count - 1;
    if (last > SS_COLS) last = SS_COLS;
    int oldCount = s->widthCount;
    int size = last > oldCount - 1 ? last : oldCount - 1;
    int16_t* table = static_cast<int16_t*>(memAlloc(static_cast<size_t>(size + 1) * sizeof(int16_t)));
    if (!table) return 0;  // the allocator said so; nothing changed
    for (int c = 0; c <= size; ++c) table[c] = c < oldCount && s->widths ? s->widths[c] : s->defaultWidth;
    for (int c = ssCurCol; c <= last; ++c) table[c] = static_cast<int16_t>(width);
    if (width == 0 && (s->defaultWidth == 0 || oldCount - 1 > SS_COLS - 1)) {
      bool visible = false;
      for (int c = 1; c < oldCount && c <= size && !visible; ++c) visible = table[c] != 0;
      if (!visible) {
        memFree(&table);
        return ssFail(SS_MSG_WIDTH);
      }
    }
    int ok = ssColWidthsSet(table, size);
    memFree(&table);
    if (!ok) return 0;
  }
  ssRangeSheet = s;
  ssRangeReattach();
  s->changed = 1;
  return 1;
}

bool firstKey;  // the width field has not seen a key that passes yet

}  // namespace

int ssWidthCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  ssRecordGoto();
  return ssParamByte() ? heights(s) : widths(s);
}

int ssWidthKeyHook(EdField*) {
  int k = keyCurrent;
  if (k == KEY_NONE) return 1;
  bool digit = k > 0 && k < 256 && chrClassTable && (chrClassTable[k] & CHR_DIGIT);
  if (!chrClassTable) digit = k >= '0' && k <= '9';
  bool passes = k >= 256 || digit || k == fmtPrefs.decimalSep;
  if (!passes) {
    bool printable = k > 0 && k < 256 && (chrClassTable ? (chrClassTable[k] & 0x4001) != 0 : k >= ' ');
    if (printable) {
      noiseError();
      return 1;
    }
    return 3;
  }
  if (firstKey) {
    firstKey = false;
    if (digit) {
      // A number typed first replaces the value offered.
      keyUnget(k);
      keyCurrent = K_CLEAR;
    }
  }
  return 3;
}

int ssAskWidth(const char* format, int kind) {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  bool inches;
  int value, unitMessage;
  if (kind) {
    ssCellFetch(s, ssCurRow, 1);
    value = ssFetchRow && ssFetchRow->height ? ssFetchRow->height : s->rowHeight;
    inches = s->rowHeightInches != 0;
    unitMessage = SS_MSG_UNIT_CHARS + 1 + (inches ? 1 : 0);
  } else {
    value = s->widths && ssCurCol < s->widthCount ? s->widths[ssCurCol] : s->defaultWidth;
    inches = s->widthUnit == 2;
    unitMessage = SS_MSG_UNIT_CHARS + (s->widthUnit <= 2 ? s->widthUnit : 0);
  }
  char text[64];
  if (inches) {
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value) / SS_POINTS_PER_INCH);
    for (char* p = text; *p; ++p)
      if (*p == '.') *p = static_cast<char>(fmtPrefs.decimalSep);
  } else {
    std::snprintf(text, sizeof text, "%d", value);
  }
  // The prompt: its first "%s" stands for the unit's name (never a format).
  std::string prompt = format ? format : "";
  size_t at = prompt.find("%s");
  const char* unit = msgGetText(unitMessage, nullptr);
  if (at != std::string::npos) prompt.replace(at, 2, unit ? unit : "");
  int len = msgInfof("%s", prompt.c_str());
  firstKey = true;
  return edLineInput(text, uiMessageRow(), len + 2, FIELD_WIDTH, uiColour(ROLE_STANDARD), ssWidthKeyHook);
}
