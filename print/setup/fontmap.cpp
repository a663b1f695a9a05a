// The font map: reading the printer's record of "fontmap.def", applying it to
// requests for the default font, and command 241, which changes one slot of
// the record and writes the file back through the safe update. A record that
// would not fit its 255 characters is refused before anything changes.
#include "print/setup/fontmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "print/base/fontmatch.h"
#include "print/setup/fontsel.h"
#include "print/setup/hdwpref.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"

int (*prFontSelectUp)(FontId* font) = prFontSelectLoaded;

static const char kMapFile[] = "fontmap.def";

const char* fmapNextQuoted(const char** p) {
  static std::string field;
  field.clear();
  const char* s = *p;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '"') {
    const char* end = std::strchr(s + 1, '"');
    if (!end) end = s + std::strlen(s);
    field.assign(s + 1, end);
    *p = *end ? end + 1 : end;
  } else {
    *p = s;
  }
  return field.c_str();
}

OptRec* fmapFindLine(OptRec* list, const char* printer) {
  for (OptRec* r = list; r; r = r->opt_next) {
    if (r->opt_key != FMAP_KEY) continue;
    const char* p = r->opt_label ? r->opt_label : "";
    if (std::strcmp(fmapNextQuoted(&p), printer) == 0) return r;
  }
  return nullptr;
}

char* fmapField(const OptRec* rec, int n) {
  const char* p = rec && rec->opt_label ? rec->opt_label : "";
  const char* field = "";
  for (int i = 0; i <= n; ++i) field = fmapNextQuoted(&p);
  return memStrDup(rec ? field : "");
}

void fmapSetFonts(char* const fields[FMAP_SLOTS]) {
  prFontMapMask = 0;
  for (int i = 0; i < FMAP_SLOTS; ++i) {
    prFontMap[i] = PrFont{};
    if (!fields[i] || !fields[i][0]) continue;
    prFontMapMask = static_cast<uint16_t>(prFontMapMask | (1u << i));
    FontId id;
    fidParse(fields[i], &id);  // a description that does not parse keeps what was read
    fidToPrFont(&id, &prFontMap[i]);
  }
}

namespace {
// Applies the record of the chosen printer in a loaded map; 1 when it has one.
int fmapApply(OptRec* list) {
  OptRec* rec = fmapFindLine(list, prefPrinterName);
  if (rec) {
    char* fields[FMAP_SLOTS] = {};
    const char* p = rec->opt_label;
    fmapNextQuoted(&p);  // the printer name
    for (char*& f : fields) f = memStrDup(fmapNextQuoted(&p));
    fmapSetFonts(fields);
    for (char*& f : fields) memFree(&f);
  }
  return rec != nullptr;
}
}  // namespace

int prFontMapLoad() {
  prFontMapMask = 0;
  FileRec file{};
  file.handle = -1;
  int userOwn = 0;
  OptRec* list = prSettingsLoad(kMapFile, &file, FM_READ_SHARED, &userOwn, 1);
  if (!list) return 0;
  const int r = fmapApply(list);
  optListFree(list, &file);
  return r;
}

int prFontMapLoadFrom(const char* name) {
  prFontMapMask = 0;
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoad(name, &file, 1, FM_READ_SHARED);
  if (!list) return 0;
  const int r = fmapApply(list);
  optListFree(list, &file);
  return r;
}

int fmapStoreLine(OptRec** list, OptRec* rec, const char* printer, char* const fields[FMAP_SLOTS]) {
  char text[FMAP_RECORD_MAX + 2];
  int n = std::snprintf(text, sizeof text, " \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"", printer, fields[0] ? fields[0] : "",
                        fields[1] ? fields[1] : "", fields[2] ? fields[2] : "", fields[3] ? fields[3] : "");
  if (n < 0 || n > FMAP_RECORD_MAX) {
    msgError(FMAP_MSG_TOO_LONG);
    return 0;
  }
  if (rec) return optSetLabel(&rec->opt_label, text);
  OptRec* made = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!made || !(made->opt_label = memStrDup(text))) {
    memFree(&made);
    return 0;
  }
  made->opt_type = 'u';
  made->opt_key = FMAP_KEY;
  OptRec* last = *list ? optLast(*list) : nullptr;
  made->opt_line = last ? last->opt_line + 1 : 0;
  if (last) optInsertAfter(made, last);
  else *list = made;
  return 1;
}

// Parses a description, or gives the default font when it does not parse.
static void fmapDescription(const char* text, FontId* id) {
  if (text && fidParse(text, id)) return;
  *id = FontId{};
  id->fi_name[0] = 1;
  id->fi_size = 120;
  id->fi_flags = FI_DEFAULT;
}

void prFontMapEdit() {
  int slot = cmdCursor ? *cmdCursor++ : 1;
  const char* given = nullptr;
  std::string givenText;
  if (slot & 8) {
    slot &= 7;
    given = prmString();
    givenText = given ? given : "";
    given = givenText.c_str();
  }
  if (slot < 1 || slot > FMAP_SLOTS) slot = 1;

  FileRec file{};
  file.handle = -1;
  // The user's own map when there is one, else the installation's, only read:
  // the change then goes to a new copy in the user's settings folder.
  int userOwn = 0;
  OptRec* list = prSettingsLoad(kMapFile, &file, FM_RW_READERS, &userOwn, 1);
  if (!list && !optListEmpty) {
    msgStatus("");
    return;
  }
  // An empty map ("$" only) comes back with its file closed: open it again
  // for the rewrite.
  if (!list && file.mode == FM_RW_READERS && !(file.flags & FILE_OPEN)) fileOpen(&file, FM_RW_READERS);
  const bool update = file.mode == FM_RW_READERS && (file.flags & FILE_OPEN);
  // The installation's copy: the user's own is made when the change is stored.
  FileRec own{};
  own.handle = -1;
  bool created = false;

  OptRec* rec = fmapFindLine(list, prefPrinterName);
  char* fields[FMAP_SLOTS] = {};
  bool ok = true;
  for (int i = 0; i < FMAP_SLOTS; ++i) ok = ok && (fields[i] = fmapField(rec, i + 1)) != nullptr;

  bool store = ok;
  if (ok && given) {
    char* copy = memStrDup(given);
    ok = store = copy != nullptr;
    if (copy) {
      memFree(&fields[slot - 1]);
      fields[slot - 1] = copy;
    }
  } else if (ok) {
    FontId id;
    fmapDescription(fields[slot - 1], &id);
    const uint16_t saved = prFontOptions;
    prFontOptions = PR_OPT_NO_MAP;
    int accepted = prFontSelectUp(&id);
    prFontOptions = saved;
    if (!accepted) {
      store = false;
    } else {
      char* copy = memStrDup(fidFormat(&id));
      store = copy != nullptr;
      if (copy) {
        memFree(&fields[slot - 1]);
        fields[slot - 1] = copy;
      }
    }
  }
  bool written = false;
  if (store && fmapStoreLine(&list, rec, prefPrinterName, fields)) {
    fmapSetFonts(fields);
    if (!update) {
      if (prSettingsCreate(kMapFile, &own)) {
        created = true;
      } else {
        msgError(FMAP_MSG_NO_CREATE);
        msgStatusNum(FMAP_MSG_SESSION);
      }
    }
    if (created && (written = optListWrite(list, &own) != 0)) hostSettingsPrivate(own.path);
    else if (update) written = optListWrite(list, &file) != 0;
    if ((created || update) && !written) msgError(FMAP_MSG_NO_WRITE);
  }
  if (created) {
    fileClose(&own);
    if (!written) fileDelete(&own);
  }
  optListFree(list, &file);
  for (char*& f : fields) memFree(&f);
  msgStatus("");
}
