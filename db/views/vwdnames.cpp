// Item names in the view designer: the valid-character rule (a name begins
// with a letter class, holds none of "[]|;." or the double quote, and a
// strict name holds only letters and digits), the check of a new or changed
// item name against the view and its file, and the prompt for another name
// when a database field's name is taken. Names compare ignoring case.
#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/dbup.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwdesign.h"
#include "lang/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"

namespace {

enum : uint16_t { NAME_BEGIN = 0x8006, NAME_INSIDE = 0x4001, NAME_STRICT = 0x8606 };
const char kNeverInName[] = "[]|;.\"";

uint16_t classOf(unsigned char c) {
  if (chrClassTable) return chrClassTable[c];
  // Without the loaded table: ASCII letters and digits only.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0x4006;
  if (c >= '0' && c <= '9') return 0x4600;
  return c >= 32 && c < 127 ? 0x4001 : 0;
}

bool nameTaken(DbView* view, const DbViewItem* item, const char* name) {
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i) {
    const DbViewItem& o = view->vw_items[i];
    if (&o != item && o.vi_text && strCompareNoCase(vwItemText(&o, 0), name) == 0) return true;
  }
  return false;
}

}  // namespace

int vwNameCharsValid(const char* text, int strict) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  if (!*s) return 1;
  if (!(classOf(s[0]) & NAME_BEGIN)) {
    dbUp.msgBox(VDM_BAD_FIRST);
    return 0;
  }
  for (int i = 0; s[i]; ++i) {
    const uint16_t cls = classOf(s[i]);
    const bool never = std::strchr(kNeverInName, s[i]) != nullptr;
    if (never || !(cls & NAME_INSIDE) || (strict && !(cls & NAME_STRICT))) {
      char format[256], line[300];
      std::snprintf(format, sizeof format, "%s", msgGetText(VDM_BAD_CHAR, nullptr));
      std::snprintf(line, sizeof line, format, i + 1);
      dbUp.msgBoxText(line);
      return 0;
    }
  }
  return 1;
}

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
