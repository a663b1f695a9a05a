// The kit call table: each session remembers its engine and every operation
// goes to it. Sessions with a server name use the server engine, the others
// the local one.
#include "isam/isam.h"

#include <cstring>

#include "isam/isamlocal.h"
#include "isam/isamserver.h"

namespace {

// The handle callers hold as void*. It pairs the engine chosen at logon with that engine's own
// session pointer, so later calls need no fresh choice. kLogon creates it and kLogoff frees it.
struct IsamSession {
  const IsamEngine* engine;
  // Only meaningful to the engine above; handing it to the other engine would misread it.
  void* inner;
};

// Unchecked cast: s must be a pointer that kLogon returned and kLogoff has not yet freed.
IsamSession* ses(void* s) { return static_cast<IsamSession*>(s); }

void* kLogon(const char* server, const char* user, const char* password, int* err) {
  // A null or empty server name picks the local engine; a name such as "db1" picks the server
  // engine.
  const IsamEngine* e = server && *server ? &isamServerEngine : &isamLocalEngine;
  void* inner = e->logon(server, user, password, err);
  // The wrapper is not allocated yet, so a failed logon leaves nothing to free here. The caller
  // gets null, with err as the engine left it.
  if (!inner) return nullptr;
  return new IsamSession{e, inner};
}

void kLogoff(void* s) {
  if (!s) return;
  // The engine must log off first, because both the engine pointer and inner are read from the
  // wrapper deleted next.
  ses(s)->engine->logoff(ses(s)->inner);
  delete ses(s);
}

// Defines k_<name>, which calls the engine's member of the same name. params and args bring their
// own parentheses, so their commas don't split the macro arguments. The handle parameter must be
// called s, since the body uses it.
#define KIT_FORWARD(name, ret, params, args) \
  ret k_##name params { return ses(s)->engine->name args; }

KIT_FORWARD(create, int, (void* s, const char* d, const char* i, const DbKitDesc* x), (ses(s)->inner, d, i, x))
KIT_FORWARD(open, int, (void* s, const char* d, const char* i, int m, int* f), (ses(s)->inner, d, i, m, f))
KIT_FORWARD(close, void, (void* s, int f), (ses(s)->inner, f))
KIT_FORWARD(remove, int, (void* s, int f), (ses(s)->inner, f))
KIT_FORWARD(rename, int, (void* s, int f, const char* d, const char* i), (ses(s)->inner, f, d, i))
KIT_FORWARD(fields, int, (void* s, int f, DbKitField* o, int m), (ses(s)->inner, f, o, m))
KIT_FORWARD(fileMode, int, (void* s, int f), (ses(s)->inner, f))
KIT_FORWARD(add, int, (void* s, int f, uint8_t* im, int n), (ses(s)->inner, f, im, n))
KIT_FORWARD(rewrite, int, (void* s, int f, const uint8_t* im, int n), (ses(s)->inner, f, im, n))
KIT_FORWARD(find, int, (void* s, int k, int r, const uint8_t* v, uint8_t* im, int* n, uint8_t* o),
            (ses(s)->inner, k, r, v, im, n, o))
KIT_FORWARD(keyForm, void, (void* s, int k, uint8_t* v), (ses(s)->inner, k, v))
KIT_FORWARD(keyCount, int32_t, (void* s, int k, const uint8_t* a, const uint8_t* b), (ses(s)->inner, k, a, b))
KIT_FORWARD(keyNth, int, (void* s, int k, const uint8_t* a, int32_t n, uint8_t* o), (ses(s)->inner, k, a, n, o))
KIT_FORWARD(indexCount, int32_t, (void* s, int k), (ses(s)->inner, k))
KIT_FORWARD(serialValue, double, (void* s, int f), (ses(s)->inner, f))
KIT_FORWARD(lastAddress, uint32_t, (void* s), (ses(s)->inner))
KIT_FORWARD(resGet, int, (void* s, int f, const char* n, uint8_t* b, int l, int* st), (ses(s)->inner, f, n, b, l, st))
KIT_FORWARD(resAdd, int, (void* s, int f, uint8_t* b, int l), (ses(s)->inner, f, b, l))
KIT_FORWARD(resUpdate, int, (void* s, int f, const uint8_t* b, int l), (ses(s)->inner, f, b, l))
KIT_FORWARD(txBegin, int, (void* s), (ses(s)->inner))
KIT_FORWARD(txCommit, int, (void* s), (ses(s)->inner))
KIT_FORWARD(txAbort, int, (void* s), (ses(s)->inner))
KIT_FORWARD(txSavePoint, int, (void* s), (ses(s)->inner))
KIT_FORWARD(txRestore, int, (void* s, int p), (ses(s)->inner, p))
KIT_FORWARD(indexes, int, (void* s, int f, DbKitIndex* o, int m), (ses(s)->inner, f, o, m))

#undef KIT_FORWARD

int k_indexSet(void* s, int f, const DbKitIndex* x, int n) {
  // Engines may leave this entry null, so it is tested before the call; the caller then gets
  // DB_KIT_UNAVAILABLE. The macro's forwards make no such test.
  const IsamEngine* e = ses(s)->engine;
  return e->indexSet ? e->indexSet(ses(s)->inner, f, x, n) : DB_KIT_UNAVAILABLE;
}

int k_batchRead(void* s, int f, uint32_t* ctl, uint8_t* buf, int size, int mode) {
  const IsamEngine* e = ses(s)->engine;
  // Optional in the same way as indexSet. When it is unavailable, ctl and buf are left untouched.
  return e->batchRead ? e->batchRead(ses(s)->inner, f, ctl, buf, size, mode) : DB_KIT_UNAVAILABLE;
}

// Servers are named, not found: no server answers a search.
int kServerSearch(int, char* out, int size) {
  // Leaves an empty string for callers that read the buffer anyway; a null or zero-size buffer is
  // skipped.
  if (out && size > 0) out[0] = '\0';
  return 1;
}
// Folders: a server session lists its catalog; a local one has no listing.
int kServerDir(void* s, const char* request, char* out, int size) {
  // The engine's address tells the session kind, so isamServerDir only receives an inner made by
  // the server engine. A null session is accepted and takes the local path below.
  if (s && ses(s)->engine == &isamServerEngine) return isamServerDir(ses(s)->inner, request, out, size);
  if (out && size > 0) out[0] = '\0';
  return DB_KIT_NO_SERVER;
}

}  // namespace

// Filled by position, so the order must match the fields of DbKitCalls. Swapping entries with the
// same signature, such as k_txBegin and k_txCommit, would still compile but call the wrong
// operation.
const DbKitCalls isamKitCalls = {
    kLogon,        kLogoff,       k_create,      k_open,        k_close,       k_remove,      k_rename,
    k_fields,      k_fileMode,    k_add,         k_rewrite,     k_find,        k_keyForm,     k_keyCount,
    k_keyNth,      k_indexCount,  k_serialValue, k_lastAddress, k_resGet,      k_resAdd,      k_resUpdate,
    k_txBegin,     k_txCommit,    k_txAbort,     k_txSavePoint, k_txRestore,   kServerSearch, kServerDir,
    k_indexSet,    k_batchRead,   k_indexes,
};
