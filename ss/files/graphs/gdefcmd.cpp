// The graph definition command: create or edit a definition of one of the six
// families in its option sheet, delete one, or edit a family's template.
// Templates are kept per user (the settings folder), never in the
// installation; deleting takes graph definitions only.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <bit>
#include <utility>

#include "core/file.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/res.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "ss/core/commands.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "platform/scr.h"
#include "ss/files/graphs/gdefshared.h"
#include "ss/files/graphs/graphdef.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/opsheet.h"

namespace {

enum : int {
  MSG_NO_DESCRIPTION = 2121, MSG_DELETE_FAILED = 35095, MSG_NO_NAME = 2155,
  SUB_EDIT = 9, SUB_DELETE = 10, SUB_TEMPLATE = 11, MSG_NO_MEMORY = 34826,
  MSG_NO_TEMPLATE = 2122, MSG_NO_TEMP = 34891,
  MSG_BAD_SAVE_NAME = 2116, MSG_NOT_RENAMED = 35096, MSG_REPLACE = 34003, MSG_SAVE_AS = 1263,
  GDEF_SAVE_NAME = 260, GDEF_NAME_OPTION = 202, GDEF_INFO_ITEM = 13, MSG_NOT_DEFINITION = 2426,
  WRITE_BUF = 1024,
};

// The writer's buffer: allocated on first use and kept.
uint8_t* writeBuf;
int writeLen;
FileRec* writeFile;
bool writeFailed;

void writeFlush() {
  if (!writeFailed && writeLen && !fileWrite(writeLen, writeBuf, writeFile)) writeFailed = true;
  writeLen = 0;
}

void writeBytes(const void* data, int n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0 && !writeFailed) {
    if (writeLen == WRITE_BUF) writeFlush();
    const int k = n < WRITE_BUF - writeLen ? n : WRITE_BUF - writeLen;
    std::memcpy(writeBuf + writeLen, p, static_cast<size_t>(k));
    writeLen += k;
    p += k;
    n -= k;
  }
}

void writeWord(unsigned v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
  writeBytes(b, 2);
}

// One item of the sheet: a group end's mark, a group start's id and
// occurrence, or an option's id, value length and value (little-endian
// elements of the option's size; texts and bytes as they are).
void writeItem(OpItem* it) {
  const OpDesc* d = it->oi_desc;
  if (it->oi_flags & OIF_END) {
    writeWord(0xFFFF);
    return;
  }
  writeWord(d->od_id);
  if (it->oi_flags & OIF_START) {
    writeWord(it->oi_occurrence);
    return;
  }
  if (d->od_kind == OPK_NONE) {
    writeWord(0);
    return;
  }
  const int n = opValueSize(0, 0);
  writeWord(static_cast<unsigned>(n));
  if (n <= 0) return;
  if (opIsChoiceKind(d->od_kind)) {
    uint8_t codes[2 * 256];
    if (n > static_cast<int>(sizeof codes)) {
      writeFailed = true;
      return;
    }
    opValueGet(0, 0, codes);
    writeBytes(codes, n);
    return;
  }
  const uint8_t* v = opValueAddr(it);
  const int size = d->od_kind == OPK_STRING || d->od_kind == OPK_CHAR ? 1 : opKindElemSize(d);
  for (int at = 0; v && at + size <= n; at += size) {
    uint8_t e[8];
    for (int k = 0; k < size; ++k) e[k] = v[at + k];
    if (size > 1 && std::endian::native == std::endian::big)
      for (int k = 0; k < size / 2; ++k) std::swap(e[k], e[size - 1 - k]);
    writeBytes(e, size);
  }
}

// The name parameter of the command as a file record: 0 after message 2155.
int nameParam(FileRec* f) {
  *f = FileRec{};
  f->handle = -1;
  if (!prmFileName("", f) || !f->path[0]) {
    grafMessage(MSG_NO_NAME, nullptr);
    return 0;
  }
  return 1;
}

}  // namespace

// ---- option information and validation

namespace {

// Item 13 of the resource file: records of key, class, prompt kind, 0.
uint8_t* infoTable;
int infoCount = -1;  // -1 until loaded

int infoWord(int i, int w) { return memGetShort(infoTable + i * 8 + w * 2); }

}  // namespace

int gdefOptionFamily(int id) {
  if (id >= OP_GROUP_ID) id -= OP_GROUP_ID;
  if (id > 3899 || id == 199 || id == 499) return 0;
  switch (id / 100) {
    case 1: return 100;
    case 4: return 400;
    case 5: return 500;
    case 6: return 600;
    case 7: return 700;
    case 10: return 1000;
    case 12: return 1200;
    case 13: return 1300;
    case 14: return 1400;
    case 15: return 1500;
    case 18: return 1800;
    case 20: case 21: case 22: case 23: return 2000;
    case 24: case 26: return 2600;
    case 31: return 3100;
    case 32: return 3200;
    case 33: return 3300;
    case 34: return 3400;
    case 36: return 3600;
    case 38: return 3800;
    default: return 0;
  }
}

int gdefOptionKey(int id) {
  const int family = gdefOptionFamily(id);
  const int base = id >= OP_GROUP_ID ? id - OP_GROUP_ID : id;
  return family + (family == 2000 ? base % 100 : base % 20);
}

int gdefOptionInfo(int key, int* validation, int* prompt) {
  if (infoCount < 0) {
    infoCount = 0;
    ResFile* rf = superResPath[0] ? resOpen(superResPath) : nullptr;
    if (rf) {
      if (rf->index[GDEF_INFO_ITEM].size == 8) {
        const int n = resGet(&infoTable, rf, GDEF_INFO_ITEM);
        infoCount = n > 0 ? n : 0;
      }
      resClose(rf);
    }
  }
  int lo = 0, hi = infoCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2, k = infoWord(mid, 0);
    if (k == key) {
      if (validation) *validation = infoWord(mid, 1);
      if (prompt) *prompt = infoWord(mid, 2);
      return 1;
    }
    if (k < key) lo = mid + 1;
    else hi = mid - 1;
  }
  return 0;
}

void gdefOptionInfoReset() {
  memFree(&infoTable);
  infoCount = -1;
}

int gdefClassValid(int cls, int number, double real, const char* text) {
  auto in = [&](int lo, int hi) { return number >= lo && number <= hi; };
  switch (cls) {
    case 1: return in(0, 15);
    case 2: return in(0, 99);
    case 3: return in(1, 32);
    case 4: return in(1, 100);
    case 5: return real >= 0;
    case 6: return real >= 1 && real <= 1000;
    case 7: return in(0, 90);
    case 8: return in(0, 360);
    case 9: return in(50, 1000);
    case 10: return in(6, 99);
    case 11: {
      const int c = text ? std::toupper(static_cast<unsigned char>(text[0])) : 0;
      return !text || !text[0] || (c >= 'A' && c <= 'U');
    }
    case 12: return !text || !text[0] || ssRangeParseCurrent(text);
    case 17: return real >= 0 && real <= 99;
    case 18: return in(-99, 99);
    case 20: return in(1, 200);
    case 21: return in(50, 1001);
    case 22: return in(0, 100);
    case 23: return in(0, 13);
    case 24: return in(0, 6);
    case 25: return in(0, 4);
    case 26: return in(0, 11);
    case 27: return in(2, 101);
    case 28: return in(1, 16);
    default: return 1;
  }
}

int gdefChangeHandler(OpItem* it, int reason) {
  if (reason == OPR_FREE || reason == OPR_GROW) return gdefHeldValue(it, reason);
  if (reason == OPR_KEY) return gdefSheetKey(it);
  if (reason == OPR_EDITKEY) return 3;
  if (!it || reason != OPR_ACCEPT || opIsGroup(it)) return 0;
  const OpDesc* d = it->oi_desc;
  int cls = 0;
  if (d->od_id == GDEF_NAME_OPTION) cls = 14;
  else if (d->od_id == 300) cls = 16;
  else gdefOptionInfo(gdefOptionKey(d->od_id), &cls, nullptr);
  // The chart type chosen is the sheet's current type.
  if (cls == 16 && opIsChoiceKind(d->od_kind) && it->oi_choices)
    for (int k = 0; k < d->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) gdefCurrentType = it->oi_choices[k].oc_value & OPC_VALUE;
  const uint8_t* v = opValueAddr(it);
  if (!v) return 0;
  int number = 0;
  double real = 0;
  switch (d->od_kind) {
    case OPK_CHAR: number = *v; break;
    case OPK_SHORT: number = memGetShort(v); break;
    case OPK_USHORT: number = memGetUShort(v); break;
    case OPK_LONG: number = static_cast<int>(memGetLong(v)); break;
    case OPK_DOUBLE: std::memcpy(&real, v, sizeof real); break;
    default: break;
  }
  if (d->od_kind != OPK_DOUBLE) real = number;
  const char* text = d->od_kind == OPK_STRING ? reinterpret_cast<const char*>(v) : nullptr;
  return gdefClassValid(cls, number, real, text) ? 0 : 1;
}

int gdefSheetWrite(OpSheet* sheet, FileRec* file) {
  if (!sheet || !file) return 0;
  if (!writeBuf) writeBuf = static_cast<uint8_t*>(memAlloc(WRITE_BUF));
  if (!writeBuf) {
    grafMessage(MSG_NO_MEMORY, nullptr);
    return 0;
  }
  OpSheet* var = sheet;
  OpSheet** savedSheet = opCurSheet;
  opSheetReset(&var);
  writeLen = 0;
  writeFile = file;
  writeFailed = false;
  // The items in sheet order along the branch path the values choose; after
  // a group end the next occurrence of the same group follows directly.
  for (;;) {
    OpItem* cur = var->os_cur;
    OpItem* next = cur ? cur->oi_next : nullptr;
    if (cur && (cur->oi_flags & OIF_END) && cur->oi_occurrence && next && (next->oi_flags & OIF_START) &&
        next->oi_desc == cur->oi_desc->od_partner) {
      var->os_cur = next;
      if (var->os_depth >= 0) var->os_groups[var->os_depth].occurrence = next->oi_occurrence;
    } else {
      if (cur && (cur->oi_flags & OIF_END)) opGroupLeave();
      if (!opDescNext()) break;
      if (var->os_cur->oi_flags & OIF_START) opGroupEnter();
    }
    OpItem* it = var->os_cur;
    if (!(it->oi_flags & OIF_INIT)) opItemInit();
    writeItem(it);
    if (writeFailed) break;
  }
  writeFlush();
  opCurSheet = savedSheet;
  return writeFailed ? 0 : 1;
}

namespace {

// The save name, edited by the user after message 1263 (at most 260 characters).
char saveName[GDEF_SAVE_NAME + 1];

// The text of a string option, or "".
const char* textOf(OpSheet** var, int id) {
  OpSheet** saved = opCurSheet;
  opSheetReset(var);
  const char* out = "";
  if (OpItem* it = opItemFind(id, 0))
    if (it->oi_desc->od_kind == OPK_STRING)
      if (const char* t = opStringAt(it, 0)) out = t;
  opCurSheet = saved;
  return out;
}

bool sameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Deletes the file of a record without touching the record.
bool deletePath(const char* path) {
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path);
  return fileDelete(&f) != 0;
}

}  // namespace

int gdefSave(OpSheet* sheet, FileRec* temp, const char* ext, const char* givenStem, const char* givenExt) {
  if (!gdefSheetWrite(sheet, temp)) {
    fileClose(temp);
    return 0;
  }
  if (!fileClose(temp)) {
    grafMessage(MSG_NOT_CLOSED, temp->path);
    return 0;
  }
  char dir[FILE_PATH_MAX];
  fileGetDir(dir, temp);
  for (;;) {
    char name[int(FILE_PATH_MAX) + int(GDEF_SAVE_NAME) + 8];
    FileRec target{};
    target.handle = -1;
    bool built = false;
    if (saveName[0]) {
      const bool hasFolder = std::strchr(saveName, '/') != nullptr;
      std::snprintf(name, sizeof name, "%s%s", hasFolder ? "" : dir, saveName);
      built = fileBuildName(name, 3, ext, &target) != nullptr;
    }
    if (!built) {
      grafMessage(MSG_BAD_SAVE_NAME, nullptr);
    } else {
      bool replace = true;
      if (fileExistsPlain(&target)) {
        char stem[FILE_PATH_MAX], tExt[FILE_PATH_MAX];
        fileGetStem(stem, &target);
        fileGetExt(tExt, &target);
        const char* dot = tExt[0] == '.' ? tExt + 1 : tExt;
        if (!(sameNoCase(stem, givenStem) && sameNoCase(dot, givenExt))) {
          int reply;
          while ((reply = ssCoreCalls.ask(MSG_REPLACE, nullptr)) == 0) {
          }
          replace = reply != 2;
        }
        if (replace && !fileDelete(&target)) {
          grafMessage(MSG_DELETE_FAILED, nullptr);
          return 0;
        }
      }
      if (replace) {
        char stem[FILE_PATH_MAX];
        fileGetName(stem, &target);
        if (!fileRename(temp, target.path, nullptr)) {
          grafMessage(MSG_NOT_RENAMED, nullptr);
          return 0;
        }
        return 1;
      }
    }
    // Another name: edited after message 1263; Escape abandons the save.
    char edited[GDEF_SAVE_NAME + 1];
    if (!ssCoreCalls.editText(MSG_SAVE_AS, saveName, GDEF_SAVE_NAME, edited, sizeof edited)) return 0;
    std::snprintf(saveName, sizeof saveName, "%s", edited);
  }
}

namespace {

// A family template kept with F10: the user's own copy, written whole beside
// itself and put in place by the safe update, readable by the user alone.
// The installation's template is never written. 1 when kept.
int templateSave(OpSheet* sheet, const FileRec* own) {
  FileRec file = *own, work{};
  file.handle = -1;
  file.flags = 0;
  work.handle = -1;
  int created = 0;
  if (!updOpenFile(&file, &work, nullptr, UPD_REWRITE, &created)) return 0;
  hostSettingsPrivate(work.path);
  if (!gdefSheetWrite(sheet, &work)) {
    updAbandonFile(&file, &work, nullptr, created);
    return 0;
  }
  const int ok = updCommit(&file, &work, nullptr);
  fileClose(&file);
  if (!ok && created) fileDelete(&file);
  if (ok) hostSettingsPrivate(file.path);
  return ok;
}

// Steps of an edit: the definition read (or its name reserved), the template,
// the sheet run, and on F10 the save through a new temporary file beside it.
// A family template (sub-command 11) is read from source, the user's copy
// or the installation's, and kept as the user's copy def.
int editSheet(int sub, int family, FileRec* def, FileRec* desc, const FileRec* source) {
  char stem[FILE_PATH_MAX], ext[FILE_PATH_MAX], dir[FILE_PATH_MAX];
  fileGetStem(stem, def);
  fileGetExt(ext, def);
  fileGetDir(dir, def);
  const char* givenExt = ext[0] == '.' ? ext + 1 : ext;
  const char* saveExt = sub == SUB_TEMPLATE ? "def" : gdefFamilyExt(family);
  FileRec in = source ? *source : *def;
  bool reserved = false, existed = fileExistsPlain(&in) != 0;
  if (existed) {
    if (!fileOpen(&in, FM_READ)) {
      grafMessage(MSG_CANNOT_OPEN, in.path);
      return 1;
    }
  } else {
    if (!givenExt[0]) {
      char name[FILE_PATH_MAX];
      std::snprintf(name, sizeof name, "%s", def->path);
      if (!fileBuildName(name, 3, "tmp", &in)) {
        fileCreateError();
        return 1;
      }
    }
    if (!fileCreate(&in)) {
      fileCreateError();
      return 1;
    }
    fileClose(&in);
    reserved = true;
  }
  FileRec tpl{};
  tpl.handle = -1;
  bool haveTemplate = false;
  if (sub == SUB_EDIT) {
    if (!gdefTemplateFind(gdefFamilyStem(family), &tpl)) {
      fileCreateError();
      if (existed) fileClose(&in);
      if (reserved) deletePath(in.path);
      return 1;
    }
    if (!(tpl.flags & FILE_OPEN) && !fileOpen(&tpl, FM_READ)) {
      grafMessage(MSG_NO_TEMPLATE, nullptr);
      if (existed) fileClose(&in);
      if (reserved) deletePath(in.path);
      return 1;
    }
    haveTemplate = true;
  }
  // The quick definition has a layout of its own: the sheet starts from the
  // template and takes the quick graph's block, type and series.
  const bool quick = existed && sub == SUB_EDIT && sameNoCase(stem, "quick") && sameNoCase(givenExt, "gdq");
  if (quick && !gdefQuickPrepare(&in, family)) {
    fileClose(&in);
    if (haveTemplate) fileClose(&tpl);
    gdefReadEnd();
    return 1;
  }
  gdefReadBegin(!existed || quick, sub == SUB_EDIT ? stem : nullptr, haveTemplate ? &tpl : nullptr);
  OpSheet* sheet = roSheetRead(desc, existed && !quick ? &in : nullptr, haveTemplate ? &tpl : nullptr,
                               quick ? gdefQuickReadCallback : gdefReadCallback);
  if (haveTemplate) fileClose(&tpl);
  if (existed && !fileClose(&in)) {
    grafMessage(MSG_NOT_CLOSED, in.path);
    if (sheet) roSheetFree(sheet, gdefChangeHandler);
    gdefReadEnd();
    return 1;
  }
  if (reserved) deletePath(in.path);
  if (!sheet) {
    grafMessage(MSG_NO_DESCRIPTION, nullptr);
    gdefReadEnd();
    return 1;
  }
  gdefSheetType(&sheet);
  std::snprintf(saveName, sizeof saveName, "%.*s", int(GDEF_SAVE_NAME), stem);
  OpSheet** savedSheet = opCurSheet;
  const int ended = opSheetRun(&sheet, gdefChangeHandler, gdefPromptHandler);
  opCurSheet = savedSheet;
  if (ended) {
    // The option that names the graph gives the save name.
    if (sub == SUB_EDIT && textOf(&sheet, GDEF_NAME_OPTION)[0])
      std::snprintf(saveName, sizeof saveName, "%s", textOf(&sheet, GDEF_NAME_OPTION));
    scrClearRows(uiMessageRow(), uiPromptRow());
    if (sub == SUB_TEMPLATE) {
      templateSave(sheet, def);
      roSheetFree(sheet, gdefChangeHandler);
      gdefReadEnd();
      return 1;
    }
    FileRec temp{};
    temp.handle = -1;
    bool made = false;
    for (int k = 0; k < 100 && !made; ++k) {
      char name[FILE_PATH_MAX + 32];
      if (k) std::snprintf(name, sizeof name, "%sgdef_tmp%d.%s", dir, k, saveExt);
      else std::snprintf(name, sizeof name, "%sgdef_tmp.%s", dir, saveExt);
      if (!fileBuildName(name, 3, saveExt, &temp)) break;
      if (fileExistsPlain(&temp)) continue;
      made = fileCreateTemp(&temp) != 0;
      break;
    }
    if (!made) {
      grafMessage(MSG_NO_TEMP, nullptr);
    } else if (!gdefSave(sheet, &temp, saveExt, stem, givenExt)) {
      if (temp.flags & FILE_OPEN) fileClose(&temp);
      deletePath(temp.path);  // a failed save leaves no temporary file
    }
  }
  roSheetFree(sheet, gdefChangeHandler);
  gdefReadEnd();
  return 1;
}

}  // namespace

int gdefCommand() {
  const int sub = ssParamByte();
  if (sub != SUB_EDIT && sub != SUB_DELETE && sub != SUB_TEMPLATE) return 1;
  FileRec def{};
  def.handle = -1;
  int family = 0;
  if (sub != SUB_DELETE) {
    family = ssParamByte();
    if (!gdefFamilyStem(family)) return 1;
  }
  FileRec source{};
  source.handle = -1;
  if (sub == SUB_TEMPLATE) {
    // The values come from the user's copy, or the installation's until
    // there is one; they are kept as the user's copy in the settings folder.
    if (!gdefTemplateFind(gdefFamilyStem(family), &source)) {
      fileCreateError();
      return 1;
    }
    if (source.flags & FILE_OPEN) fileClose(&source);
    if (!gdefTemplateOwn(gdefFamilyStem(family), &def, 1)) {
      fileCreateError();
      return 1;
    }
  } else if (!nameParam(&def)) {
    return 1;
  }
  if (sub == SUB_DELETE) {
    // Only graph definitions go: a document, worksheet or any other file
    // named here by mistake is refused and left as it is.
    const int kind = ssGraphFileKind(def.path, nullptr);
    if (kind != SS_GRAPH_DEFINITION && kind != SS_GRAPH_QUICK) {
      char name[FILE_PATH_MAX];
      grafMessage(MSG_NOT_DEFINITION, fileGetName(name, &def));
      return 1;
    }
    if (!fileDelete(&def)) grafMessage(MSG_DELETE_FAILED, nullptr);
    return 1;
  }
  // The family's option description, from the program's own folders.
  char desc[16];
  std::snprintf(desc, sizeof desc, "%s%s", sub == SUB_TEMPLATE ? "gdft" : "graf",
                gdefFamilyStem(family) + 4);
  FileRec d{};
  d.handle = -1;
  if (!fileOpenSys(desc, &d, 0x2000, "gmt", FM_READ)) {
    grafMessage(MSG_NO_DESCRIPTION, nullptr);
    return 1;
  }
  const int r = editSheet(sub, family, &def, &d, sub == SUB_TEMPLATE ? &source : nullptr);
  fileClose(&d);
  // The option sheet covered the worksheet window, its frame and the rows
  // below it, whichever way it ended.
  superRepaint = 1;
  return r;
}
