// View files: the input is a view file that lies beside one database, "base"
// (a number, a text and a date field, no keys), which its file references may
// name. The view is read as loading reads it, and again as a definition copy;
// the password prompt is answered with Escape. A view that was read is
// written, read back and written again: the two written streams must agree.
// No view, database handle or variable may be left behind.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "fuzz.h"
#include "lang/values/vars.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/state.h"

namespace {

void viewQuiet(int, int, const char*) {}
int viewModule() { return 3; }

// The database the references can name, made once in the scratch folder.
bool viewBaseMade() {
  static int made = -1;
  if (made >= 0) return made == 1;
  made = 0;
  DbHandle* h = dbHandleCreate((fuzzDir() + "base").c_str(), DB_STORE_OWN, 0);
  if (!h) return false;
  DbFileState* fs = h->fileState;
  if (fileCreate(&fs->dataFile)) {
    static const struct {
      const char* name;
      uint8_t type;
      int16_t length;
    } fields[] = {{"NO", DB_T_NUMBER, 8}, {"NAME", DB_T_TEXT, 20}, {"DAY", DB_T_DATE, 8}};
    fs->fieldCount = 3;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 3));
    for (int i = 0; i < 3; ++i) {
      h->fields[i].type = fields[i].type;
      h->fields[i].length = fields[i].length;
      std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", fields[i].name);
    }
    made = dbDefReread(h, FM_RW_SHARED, nullptr) ? 1 : 0;
  }
  dbHandleClose(h);
  memFree(&h);
  return made == 1;
}

// Reads the file into a new view with the flags; the view, or null (a view
// that failed stays listed, empty, until viewFreeAll).
DbView* viewRead(const std::string& path, uint16_t flags) {
  DbView* v = vwAlloc(nullptr);
  if (!v) return nullptr;
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path.c_str());
  v->vw_flags |= flags;
  if (vwReadFile(v, nullptr, 0)) return v;
  // Nothing of a failed read is kept.
  if (v->vw_nfiles || v->vw_files || v->vw_items || v->vw_pos || v->vw_tables || v->vw_rels || v->vw_texts)
    __builtin_trap();
  return nullptr;
}

void viewFreeAll() {
  dbCurView = nullptr;
  dbCurTable = nullptr;
  while (DbView* v = dbViewList) {
    memFree(&v->vw_window);
    vwFree(v);
  }
}

std::string viewStream(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string s;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  if (s.size() < DOC_FIXED) return "";
  const size_t area = static_cast<uint8_t>(s[4]) | static_cast<size_t>(static_cast<uint8_t>(s[5])) << 8;
  return s.substr(std::min(s.size(), DOC_FIXED + area));
}

// Writes the view under path; 0 on failure.
long viewWrite(DbView* v, const std::string& path) {
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path.c_str());
  return vwWriteFile(v, nullptr, 0);
}

}  // namespace

KORVE_FUZZ_TARGET(viewfile) {
  fuzzEvalReady();
  dbStorageCallsReset();
  dbIndex = ctIndexCalls;
  dbDoc = {enHeaderRead, enHeaderWrite, enPasswordEntry, enCipherOpen, enCipherClose, enCipher};
  dbUp.message = viewQuiet;
  docUp.module = viewModule;
  superModule = 3;
  const int rounds = pwRounds;
  pwRounds = 1;
  dbViewOpsReset();
  vwOpsInstall();
  dbViewList = dbCurView = nullptr;
  if (!viewBaseMade()) __builtin_trap();

  const std::string input = fuzzFile("input.vws", data, size);
  for (uint16_t flags : {uint16_t{0}, uint16_t{DB_VIEW_DEFCOPY}}) {
    DbView* v = viewRead(input, flags);
    if (v && v->vw_nitems + v->vw_npos + v->vw_ntexts + v->vw_nfiles > 0) {
      const std::string first = fuzzDir() + "first.vws", second = fuzzDir() + "second.vws";
      if (viewWrite(v, first) <= 0) __builtin_trap();
      DbView* again = viewRead(first, flags);
      if (!again || !again->vw_name[0] || viewWrite(again, second) <= 0) __builtin_trap();
      if (viewStream(first) != viewStream(second)) __builtin_trap();
    }
    viewFreeAll();
  }
  if (dbHandleList) __builtin_trap();
  pwRounds = rounds;
  dbViewOpsReset();
  dbStorageCallsReset();
  docUpcallsReset();
  superModule = 0;
  fuzzEvalEnd();
  return 0;
}
