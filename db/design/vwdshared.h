// Small helpers that several of the designer's commands share: messages, the
// next byte of the command's parameters, the kinds of items and places, and
// the key codes and hook results of the designer's sheets.
#pragma once
#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

enum : int {
  K_F2 = 316, K_F10 = 324, K_ESCAPE = 763,
  KEY_ESC = 763,
};

// Editor hook results.
enum : int { HOOK_USED = 1, HOOK_JUMP = 2, HOOK_PASS = 3, HOOK_END = 4 };

inline void error(int number, const char* arg = nullptr) { dbUp.message(number, DB_MSG_ERROR, arg); }
inline void errorIfAny(int number) {
  if (number) dbUp.message(number, DB_MSG_ERROR, nullptr);
}
inline void showInfo(int number, const char* arg = nullptr) { dbUp.message(number, DB_MSG_INFO, arg); }
inline void showBelow(int number) {
  scrPutStringEol(msgGetText(number, nullptr), uiColour(ROLE_STANDARD), uiMessageRow() + 1, 1);
}
inline void repaintStatus() {
  if (dbUp.statusLine) dbUp.statusLine(0, 0);
}

inline int nextByte() { return cmdCursor ? *cmdCursor++ : 0; }

inline DbViewItem* itemOf(DbView* view, int item) {
  return view && view->vw_items && item >= 0 && item < view->vw_nitems ? &view->vw_items[item] : nullptr;
}
inline int itemType(const DbViewItem& it) { return (it.vi_flags & DB_ITEM_TYPE) >> 10; }
inline int itemType(const DbViewItem* it) { return itemType(*it); }
inline bool textClass(int type) { return type == DB_T_NAME || type == DB_T_TEXT; }
inline int labelOf(const DbViewItem& it) { return (it.vi_flags & DB_ITEM_LABEL) >> 5; }
inline bool isColumn(const DbViewItem& it) { return (it.vi_flags & DB_ITEM_COLUMN) != 0; }
inline bool isColumn(const DbViewItem* it) { return isColumn(*it); }
inline int posKind(const DbViewPos& p) { return p.vp_kind & 7; }

// Frees the item's DbItemCalc when it holds nothing any more.
inline void calcDropIfEmpty(DbViewItem* it) {
  DbItemCalc* c = it->vi_calc;
  if (c && !c->ic_expr && c->ic_ncond == 0 && !c->ic_conds && !c->ic_value) memFree(&it->vi_calc);
}

}  // namespace
