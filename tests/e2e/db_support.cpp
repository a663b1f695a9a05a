/*
 * Builds small databases through the storage layer, so that a run of the program finds them ready
 * on disk. A create function installs the storage hooks, points the document upcalls and the
 * installation path at values of its own, and returns an open handle. The caller stores records
 * through that handle and passes it to e2eDbFinish, which can add the standard view, then closes
 * and frees the handle and resets the upcalls. Own-storage databases are defined in place on one
 * handle, while kit databases are saved, closed and opened again.
 */
#include "db_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/glue.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/db.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"

DbHandle* e2eDbCreate(const std::string& stem, const std::vector<E2eField>& fields) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };        // the header names the database module
  sysInstallPath = KORVE_BUILD_ROOT "/";  // the document cipher's table
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_OWN, 0);
  if (!h) return nullptr;
  DbFileState* fs = h->fileState;
  const int n = static_cast<int>(fields.size());
  bool ok = fileCreate(&fs->dataFile) != 0;
  if (ok) {
    fs->fieldCount = static_cast<int16_t>(n);
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
      h->fields[i].type = static_cast<uint8_t>(fields[static_cast<size_t>(i)].type);
      h->fields[i].length = static_cast<int16_t>(fields[static_cast<size_t>(i)].length);
      std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", fields[static_cast<size_t>(i)].name);
    }
    // Records can be stored only after this succeeds; nonzero means success here, unlike
    // dbDefRead, where 0 does.
    ok = dbDefReread(h, FM_RW_SHARED, nullptr) != 0;
  }
  if (!ok) {
    e2eDbFinish(h, false, false);
    return nullptr;
  }
  return h;
}

// Takes ownership of h, which must not be used afterwards. With ok false the view is skipped but
// the handle is still released, so failure paths call it too.
bool e2eDbFinish(DbHandle* h, bool ok, bool standardView) {
  if (ok && standardView) {
    vwOpsInstall();
    DbView* v = vwAlloc(nullptr);
    FileRec vf{};
    vf.handle = -1;
    ok = v && fileBuildName(h->fileState->dataPath, 0, "=vws", &vf) && vwBuildStandard(v, h, &vf, h->cipher) > 0;
    if (v) {
      // The window pointer is kept before the view lets go of it, because the window is freed on
      // its own after the view.
      DbViewWindow* w = v->vw_window;
      vwSetWindow(v, nullptr);
      vwFree(v);
      memFree(&w);
    }
  }
  dbHandleClose(h);
  memFree(&h);
  docUpcallsReset();
  return ok;
}

bool e2eDbTextNumbers(const std::string& stem, const char* textField, const char* numberField,
                      const std::vector<E2eTextNumber>& rows) {
  DbHandle* h = e2eDbCreate(stem, {{textField, DB_T_TEXT, 10}, {numberField, DB_T_NUMBER, 8}});
  if (!h) return false;
  bool ok = true;
  for (const E2eTextNumber& r : rows) {
    dbRecBufClear(h);
    // A text of 10 characters puts its terminator one byte past the field, so the text goes in
    // before the number is copied.
    std::snprintf(reinterpret_cast<char*>(h->curBuf->data + h->fields[0].offset), h->fields[0].length + 1, "%s",
                  r.text);
    h->curBuf->states[0] = DB_V_TEXT;
    std::memcpy(h->curBuf->data + h->fields[1].offset, &r.number, 8);
    h->curBuf->states[1] = DB_V_NUMBER;
    // After one failed write, ok stays false and the short circuit stores no further rows.
    ok = ok && dbRecWrite(h, 1) == 1;
  }
  return e2eDbFinish(h, ok, true);
}

namespace {

// A kit handle on stem, locally or on the server named (logging on quietly).
DbHandle* e2eKitHandle(const std::string& stem, const std::string* logon) {
  // logon is null for a local database, otherwise an array of three strings: server, user,
  // password.
  DbHandle* h = dbHandleCreate(stem.c_str(), DB_STORE_KIT, logon ? 1 : 0);
  if (h && logon) {
    DbFileState* fs = h->fileState;
    std::snprintf(fs->serverName, sizeof fs->serverName, "%s", logon[0].c_str());
    std::snprintf(fs->userName, sizeof fs->userName, "%s", logon[1].c_str());
    std::snprintf(fs->password, sizeof fs->password, "%s", logon[2].c_str());
    fs->logonQuiet = 1;
  }
  return h;
}

DbHandle* e2eKitDbMake(const std::string& stem, const std::vector<E2eField>& fields, int keyField, bool keyDups,
                       const std::string* logon) {
  appDbStorageInstall();
  docUp.module = [] { return 3; };
  sysInstallPath = KORVE_BUILD_ROOT "/";
  DbHandle* h = e2eKitHandle(stem, logon);
  if (!h) return nullptr;
  DbFileState* fs = h->fileState;
  const int n = static_cast<int>(fields.size());
  fs->fieldCount = static_cast<int16_t>(n);
  fs->fixedRecords = 1;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    h->fields[i].type = static_cast<uint8_t>(fields[static_cast<size_t>(i)].type);
    h->fields[i].length = static_cast<int16_t>(fields[static_cast<size_t>(i)].length);
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", fields[static_cast<size_t>(i)].name);
  }
  // A keyField outside 0 to n - 1, such as -1, leaves the database without a key.
  if (keyField >= 0 && keyField < n) {
    auto* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    k->segCount = 1;
    k->dupsAllowed = keyDups ? 1 : 0;
    k->segFields[0] = static_cast<int16_t>(keyField);
    // The segment covers at most 100 bytes: a field of length 120 gives 100, one of 8 gives 8.
    k->segLengths[0] = static_cast<uint8_t>(std::min(fields[static_cast<size_t>(keyField)].length, 100));
    // Unused segments need -1, since the zeroed memory would otherwise name field 0.
    for (int s = 1; s < DB_KEY_SEGMENTS; ++s) k->segFields[s] = -1;
    h->keyDefs = k;
    fs->keyCount = 1;
  }
  fs->defChanged = 1;
  const bool made = dbDefSave(h, 1) == 1;
  dbHandleClose(h);
  memFree(&h);
  if (!made) {
    docUpcallsReset();
    return nullptr;
  }
  // A fresh handle reads the definition back from what was saved; the upcalls stay set for the
  // caller's writes.
  h = e2eKitHandle(stem, logon);
  if (h && dbDefRead(h, FM_RW_SHARED, nullptr) != 0) {
    e2eDbFinish(h, false, false);
    return nullptr;
  }
  return h;
}

}  // namespace

DbHandle* e2eKitDbCreate(const std::string& stem, const std::vector<E2eField>& fields, int keyField, bool keyDups) {
  return e2eKitDbMake(stem, fields, keyField, keyDups, nullptr);
}

DbHandle* e2eKitDbCreate(const std::string& stem, const std::vector<E2eField>& fields, int keyField,
                         const std::string& server, const std::string& user, const std::string& password) {
  const std::string logon[3] = {server, user, password};
  return e2eKitDbMake(stem, fields, keyField, false, logon);
}
