// Text import into a database and its receive: the input is a text file. It
// is received as a handed-over file (a new database typed from its values),
// then imported again by comma, blank and fixed-width rules into a database of
// a text, a number, a date and a time field. The files made are removed and no
// view or database handle may be left behind.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/transfer/dbimport.h"
#include "db/transfer/dbsend.h"
#include "db/transfer/dbtextimp.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "fuzz.h"
#include "lang/commands/cmd.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

namespace {

void textImpQuiet(int, int, const char*) {}
int textImpModule() { return 3; }

void textImpFreeViews() {
  dbCurView = nullptr;
  dbCurTable = nullptr;
  while (DbView* v = dbViewList) {
    memFree(&v->vw_window);
    vwFree(v);
  }
}

void textParam(std::vector<uint8_t>& code, const std::string& t) {
  const size_t n = t.size() + 5;
  code.push_back(CP_EXPR);
  code.push_back(static_cast<uint8_t>(n & 0xFF));
  code.push_back(static_cast<uint8_t>(n >> 8));
  code.push_back(0x14);
  code.insert(code.end(), t.begin(), t.end());
  code.push_back(0);
  code.push_back(0);
}

// The receive's import line "view tools import blank "path" "[1|n]"" in the
// bytes the command tree gives it (this target has no tree).
int textImpCompile(const char* text, uint8_t* out, int size) {
  const char* q = std::strchr(text, '"');
  if (!q) return 0;
  std::string path;
  const char* p = q + 1;
  for (; *p; ++p) {
    if (*p == '"') {
      if (p[1] != '"') break;
      ++p;
    }
    path += *p;
  }
  const char* list = std::strchr(p + 1, '"');
  if (!list) return 0;
  std::string fields(list + 1);
  if (!fields.empty()) fields.pop_back();
  std::vector<uint8_t> code = {30, 3};
  textParam(code, path);
  textParam(code, fields);
  code.push_back(0);
  if (static_cast<int>(code.size()) > size) return 0;
  std::memcpy(out, code.data(), code.size());
  return static_cast<int>(code.size());
}

// A database of four fields with its standard view as the current view.
int textImpDatabase(const std::string& stem) {
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return 0;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 4));
  const struct {
    const char* name;
    uint8_t type;
    int16_t length;
  } defs[] = {{"T", DB_T_TEXT, 12}, {"N", DB_T_NUMBER, 8}, {"D", DB_T_DATE, 8}, {"H", DB_T_TIME, 8}};
  int length = 4;
  for (int i = 0; i < 4; ++i) {
    nstrncpy(h->fields[i].name, defs[i].name, DB_FIELD_NAME - 1);
    h->fields[i].type = defs[i].type;
    h->fields[i].length = defs[i].length;
    length += defs[i].length;
  }
  h->recLength = static_cast<uint16_t>(length + 4);
  h->fileState->fieldCount = 4;
  int ok = fileCreate(&h->fileState->dataFile) && dbDefReread(h, FM_RW_SHARED, nullptr);
  FileRec vf{};
  vf.handle = -1;
  DbView* view = ok ? vwAlloc(nullptr) : nullptr;
  ok = view && fileBuildName(stem.c_str(), 0, "=vws", &vf) && vwBuildStandard(view, h, &vf, h->cipher) &&
       vwSetCurrent(view);
  dbHandleClose(h);
  memFree(&h);
  return ok;
}

}  // namespace

KORVE_FUZZ_TARGET(dbtextimp) {
  fuzzEvalReady();
  dbStorageCallsReset();
  dbIndex = ctIndexCalls;
  dbDoc = {enHeaderRead, enHeaderWrite, enPasswordEntry, enCipherOpen, enCipherClose, enCipher};
  dbUp.message = textImpQuiet;
  docUp.module = textImpModule;
  superModule = 3;
  dbViewOpsReset();
  vwOpsInstall();
  dbViewList = dbCurView = nullptr;
  auto keptCompile = superUp.cmdCompile;
  superUp.cmdCompile = textImpCompile;
  char keptFolder[FILE_DIR_MAX];
  std::memcpy(keptFolder, fileFolderTable[0], sizeof keptFolder);
  std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", fuzzDir().c_str());

  const std::string in = fuzzFile("recv.txt", data, size);
  dbReceive(in.c_str());
  textImpFreeViews();
  if (dbHandleList) __builtin_trap();

  const std::string stem = fuzzDir() + "typed";
  if (textImpDatabase(stem)) {
    for (const char* list : {"[1|4]", "[1;0;2;3;4]"})
      for (int kind : {DB_IMPORT_COMMA, DB_IMPORT_BLANK, DB_IMPORT_FIXED}) {
        std::vector<uint8_t> code = {static_cast<uint8_t>(kind)};
        textParam(code, in);
        textParam(code, list);
        code.push_back(0);
        cmdCursor = code.data();
        dbImport(30);
        cmdCursor = nullptr;
      }
  }
  textImpFreeViews();
  if (dbHandleList) __builtin_trap();
  for (const char* name : {"recv.db", "recv.pix", "recv.key", "recv.vws", "typed.db", "typed.pix", "typed.key", "typed.vws",
                           "recv.txt"})
    std::remove((fuzzDir() + name).c_str());

  std::memcpy(fileFolderTable[0], keptFolder, sizeof keptFolder);
  superUp.cmdCompile = keptCompile;
  dbViewOpsReset();
  dbStorageCallsReset();
  docUpcallsReset();
  superModule = 0;
  fuzzEvalEnd();
  return 0;
}
