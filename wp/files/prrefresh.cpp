// Following a printer or paper change: every open document measures its
// fonts again from the printer, and a document whose widths changed is laid
// out again; sections whose paper follows the printer take the new size.
// Not to get wrong: a slot that cannot be made again stays empty (its text
// shows in the replacement font); the current document and cursor come back.
#include <cstdlib>
#include <cstring>

#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/model/fonts.h"
#include "wp/layout/reformat.h"
#include "wp/edit/textcmds.h"
#include "wp/model/vmove.h"
#include "wp/model/wpup.h"

int wpDocFontsReload() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !doc->dc_fonts) return 1;
  int same = 1;
  uint16_t widths[256];
  for (int n = 0; n < WP_FONT_SLOTS; ++n) {
    WpFontSlot* old = doc->dc_fonts[n];
    if (!old) continue;
    const uint16_t fixed = old->fs_widths ? 0 : old->fs_fixed;
    const bool hadTable = old->fs_widths != nullptr;
    if (hadTable) std::memcpy(widths, old->fs_widths, sizeof widths);
    const FontId desc = old->fs_desc;
    wpFontSlotFree(old);
    doc->dc_fonts[n] = nullptr;
    if (wpFontSlotMake(&desc, doc, n, 0) != n) continue;  // left empty: the replacement font shows
    const WpFontSlot* now = doc->dc_fonts[n];
    const bool changed = now->fs_widths ? (!hadTable || std::memcmp(widths, now->fs_widths, sizeof widths) != 0)
                                        : (hadTable || now->fs_fixed != fixed);
    if (changed) {
      same = 0;
      doc->dc_changed |= 0x4;
    }
  }
  wpCtx.cx_cur.cu_cwStale = 1;
  return same;
}

void wpPrinterRefresh(int fontsChanged, int paperChanged) {
  WpCursor& cu = wpCtx.cx_cur;
  WpDocRec* current = wpCtx.cx_doc;
  const int row = cu.cu_row;
  const int slot = current && cu.cu_line ? wpMarkSave() : 0;
  const int16_t paginate = wpAutoPaginate;
  wpAutoPaginate = 0;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    wpCtx.cx_doc = d;
    bool redo = false;
    if (fontsChanged && !wpDocFontsReload()) {
      for (WpLineNode* l = d->dc_head->ln_next; l != d->dc_head; l = l->ln_next)
        if (wpIsTextLine(l)) l->ln_flags |= LN_REFORMAT;
      cu.cu_line = d->dc_head->ln_next;
      wpCursorLineStart();
      cu.cu_cwStale = 1;
      wpCtx.cx_state |= WP_ST_REFORMAT_ALL;
      wpCoreUp.reformatAtCursor(0);
      wpCtx.cx_state &= static_cast<uint16_t>(~WP_ST_REFORMAT_ALL);
      redo = true;
    }
    if (paperChanged && wpFileUp.updateSectionPaper(1, 0)) redo = true;
    if (redo && paginate) {
      cu.cu_line = d->dc_head->ln_next;
      wpCursorLineStart();
      wpCoreUp.paginate(cu.cu_line);
    }
  }
  cu.cu_cwStale = 1;
  wpAutoPaginate = paginate;
  wpCtx.cx_doc = current;
  if (!current) return;
  if (slot) {
    wpMarkRestore(slot);
    wpCursorSetRow(row);
  } else if (current->dc_head) {
    wpCursorDocStart();
  }
  wpRepaintAll();
}
