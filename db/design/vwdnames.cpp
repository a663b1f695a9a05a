// Item names in the view designer (the valid-character rule is the views',
// vwNameCharsValid in db/views/vwaccess.h): the check of a new or changed
// item name against the view and its file, and the prompt for another name
// when a database field's name is taken. Names compare ignoring case.
#include <cstdio>
#include <cstring>

#include "core/str.h"
#include "db/design/vwdesign.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"

namespace {

bool nameTaken(DbView* view, const DbViewItem* item, const char* name) {
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i) {
    const DbViewItem& o = view->vw_items[i];
    if (&o != item && o.vi_text && strCompareNoCase(vwItemText(&o, 0), name) == 0) return true;
  }
  return false;
}

}  // namespace

int vwItemNameCheck(DbView* view, DbViewItem* item, int fieldRule, char* text) {
  size_t len = std::strlen(text);
  while (len && text[len - 1] == ' ') text[--len] = '\0';
  prmParamBuf[0] = '\0';
  if (!len) return 0;
  const bool field = (item->vi_flags & DB_ITEM_FIELD) != 0;
  const bool variable = !(item->vi_flags & (DB_ITEM_FIELD | DB_ITEM_OWNVALUE));
  if (!vwNameCharsValid(text, variable)) return 0;
  if (fieldRule && field) {
    DbHandle* h = dbViewHandle(view, item->vi_fileslot);
    for (int f = 0; h && h->fields && f < h->fileState->fieldCount; ++f)
      if (strCompareNoCase(h->fields[f].name, text) == 0) {
        dbUp.message(VDM_FIELD_TAKEN, DB_MSG_ERROR, nullptr);
        return 0;
      }
  }
  if (nameTaken(view, item, text)) {
    if (fieldRule && field) return vwItemNameAsk(view);
    dbUp.message(VDM_ITEM_TAKEN, DB_MSG_ERROR, nullptr);
    return 0;
  }
  return 1;
}

int vwItemNameAsk(DbView* view) {
  for (;;) {
    if (!vwDsgUp.lineAsk(VDM_NEW_NAME, "", VW_ITEM_NAME_MAX)) return 0;
    char name[VW_ITEM_NAME_MAX + 1];
    std::snprintf(name, sizeof name, "%s", vwDsgUp.lineText());
    if (!vwNameCharsValid(name, 0)) continue;
    if (nameTaken(view, nullptr, name)) {
      dbUp.message(VDM_ITEM_TAKEN, DB_MSG_ERROR, nullptr);
      continue;
    }
    std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", name);
    return 1;
  }
}
