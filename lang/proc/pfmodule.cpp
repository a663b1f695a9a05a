// Procedure modules: a compiled procedure file read into a ProcModule (header,
// variable tables, procedure table, procedure records, optionally the
// statements), its global and external variables linked to the global store
// by name, and the unload that gives all of it back. The loader checks every
// offset, size, count and name against the file before it uses it: a damaged
// file fails its load with a message and leaves nothing loaded.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/system/callback.h"
#include "lang/values/lchars.h"
#include "lang/proc/pf.h"
#include "lang/proc/pflocal.h"
#include "lang/values/vars.h"
#include "supervisor/base/state.h"

namespace {

enum {
  MSG_READ = 34827,      // the file could not be read, or is damaged
  MSG_OPEN = 34846,      // the file could not be opened
  MSG_SEEK = 34890,
  MSG_VERSION = 35016,
  MSG_MODULE = 35017,
  MSG_WORKBUF = 35018,   // the names of a table do not fit the work buffer
  MSG_MEMORY = 34826,
  MSG_VAR_BASE = 0x8000 + 2251,  // 2251..2255 with the variable's name
  PF_WORK = 6144,
  PF_DIM_MAX = 65534,    // the largest dimension a descriptor can hold and index from 1
};
enum { VAR_IS_ARRAY = 0, VAR_IS_SCALAR = 1, VAR_NO_SCALAR = 2, VAR_NO_ARRAY = 3, VAR_DIMS = 4 };

// One load: the file, its size, and the message that ends it.
struct PfLoad {
  ProcModule* m;
  FileRec* f;
  long size;
  ProcFileHeader h;
  int msg;               // 0 while all is well
  const char* msgArg;
  char argName[PF_NAME_MAX + 1];
};

int pfFail(PfLoad* ld, int msg) {
  if (!ld->msg) ld->msg = msg;
  return 0;
}

// Reads n bytes at off, which must lie inside the file.
int pfReadAt(PfLoad* ld, long off, long n, void* out) {
  if (off < 0 || n < 0 || off > ld->size || n > ld->size - off) return pfFail(ld, MSG_READ);
  if (!fileSeek(off, ld->f)) return pfFail(ld, MSG_SEEK);
  if (n && (!fileRead(n, out, ld->f) || fileCount != n)) return pfFail(ld, MSG_READ);
  return 1;
}

// The extension rule of compiled files for the active module ("rf0".."rf4").
void pfExtension(char* ext) {
  int module = superModule >= 0 && superModule <= 4 ? superModule : 0;
  ext[0] = 'r';
  ext[1] = 'f';
  ext[2] = static_cast<char>('0' + module);
  ext[3] = 0;
}


// ---- Stored parts -------------------------------------------------------------

// A dimension part of `arrays` entries: {count 1..3, count x u16 size 1..65534}.
// 1 when it is exactly `size` bytes of such entries.
int pfCheckDims(const uint8_t* p, size_t size, int arrays) {
  size_t at = 0;
  for (int a = 0; a < arrays; ++a) {
    if (at >= size) return 0;
    int n = p[at++];
    if (n < 1 || n > 3 || size - at < static_cast<size_t>(2 * n)) return 0;
    for (int d = 0; d < n; ++d, at += 2) {
      unsigned s = memGetUShort(p + at);
      if (s < 1 || s > PF_DIM_MAX) return 0;
    }
  }
  return at == size;
}

// A names part of `count` names: {length 1..31, characters}, then a 0 byte.
// 1 when it is exactly `size` bytes of such names.
int pfCheckNames(const uint8_t* p, size_t size, int count) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (at >= size) return 0;
    size_t n = p[at++];
    if (n < 1 || n > PF_NAME_MAX || size - at < n || std::memchr(p + at, 0, n)) return 0;
    at += n;
  }
  return at + 1 == size && p[at] == 0;
}

// The i-th name (0-based) of a checked names part, into out.
void pfNameAt(const uint8_t* p, int i, char* out) {
  size_t at = 0;
  for (; i > 0; --i) at += 1 + p[at];
  size_t n = p[at];
  std::memcpy(out, p + at + 1, n);
  out[n] = 0;
}

// Dimensions of the i-th array of a checked dimension part.
void pfDimsAt(const uint8_t* p, int i, VarArrayDesc* d) {
  size_t at = 0;
  for (; i > 0; --i) at += 1 + 2 * p[at];
  d->root = nullptr;
  d->dims = p[at];
  for (int k = 0; k < 3; ++k) d->size[k] = k < d->dims ? memGetUShort(p + at + 1 + 2 * k) : 0;
}

int pfVarFail(PfLoad* ld, int which, const char* name) {
  std::snprintf(ld->argName, sizeof ld->argName, "%s", name);
  ld->msgArg = ld->argName;
  return pfFail(ld, MSG_VAR_BASE + which);
}

// One more user of a global entry; a full count is refused rather than wrapped.
int pfUse(PfLoad* ld, uint8_t* use) {
  if (*use == 0xFF) return pfFail(ld, MSG_MEMORY);
  ++*use;
  return 1;
}

// Reads a names part of `size` bytes at the file's position into a block of its own.
int pfReadNamesBlock(PfLoad* ld, long off, uint16_t size, int count, char** out) {
  if (!size) return 1;
  uint8_t* p = static_cast<uint8_t*>(memAlloc(size));
  if (!p) return pfFail(ld, MSG_MEMORY);
  *out = reinterpret_cast<char*>(p);
  if (!pfReadAt(ld, off, size, p)) return 0;
  return pfCheckNames(p, size, count) ? 1 : pfFail(ld, MSG_READ);
}

// ---- Variable tables ------------------------------------------------------------

// Links the scalars and arrays of kind 2 (created when missing) or kind 3 (must
// exist) to the global store by name.
int pfLinkGlobals(PfLoad* ld, int kind, const uint8_t* dims, const uint8_t* scalarNames, int scalars,
                  const uint8_t* arrayNames, int arrays) {
  ProcModule* m = ld->m;
  VarGlobalEntry**& sTab = kind == 2 ? m->globScalars : m->extScalars;
  VarArrayEntry**& aTab = kind == 2 ? m->globArrays : m->extArrays;
  if (scalars && !(sTab = static_cast<VarGlobalEntry**>(memAllocZero(scalars * sizeof(void*)))))
    return pfFail(ld, MSG_MEMORY);
  if (arrays && !(aTab = static_cast<VarArrayEntry**>(memAllocZero(arrays * sizeof(void*)))))
    return pfFail(ld, MSG_MEMORY);
  char name[PF_NAME_MAX + 1];
  for (int i = 0; i < scalars; ++i) {
    pfNameAt(scalarNames, i, name);
    VarGlobalEntry* e = varFindGlobalTab(name);
    if (!e) {
      if (varFindGlobalArray(name)) return pfVarFail(ld, VAR_IS_ARRAY, name);
      if (kind == 3) return pfVarFail(ld, VAR_NO_SCALAR, name);
      if (!(e = varNewGlobal(name))) return pfFail(ld, MSG_MEMORY);
    }
    if (!pfUse(ld, &e->use)) return 0;
    sTab[i] = e;
  }
  for (int i = 0; i < arrays; ++i) {
    pfNameAt(arrayNames, i, name);
    VarArrayDesc want;
    pfDimsAt(dims, i, &want);
    VarArrayEntry* e = varFindGlobalArray(name);
    if (e) {
      if (e->desc.dims != want.dims) return pfVarFail(ld, VAR_DIMS, name);
    } else {
      if (varFindGlobalTab(name)) return pfVarFail(ld, VAR_IS_SCALAR, name);
      if (kind == 3) return pfVarFail(ld, VAR_NO_ARRAY, name);
      if (!(e = varNewGlobalArray(name))) return pfFail(ld, MSG_MEMORY);
      e->desc = want;
    }
    if (!pfUse(ld, &e->use)) return 0;
    aTab[i] = e;
  }
  return 1;
}

// Variable table of file kind 1 (module), 2 (global) or 3 (external).
int pfLoadVarTable(PfLoad* ld, int kind) {
  ProcModule* m = ld->m;
  const uint16_t* sz = ld->h.sizes[kind - 1];
  int scalars = m->counts[PFC_MOD_SCALARS + 2 * (kind - 1)];
  int arrays = m->counts[PFC_MOD_ARRAYS + 2 * (kind - 1)];
  // Sizes must agree with the counts: a part is written only for what exists,
  // and the global kinds always carry their names.
  if ((!arrays && (sz[PFS_DIMS] || sz[PFS_ARRAY_NAMES])) || (!scalars && sz[PFS_SCALAR_NAMES]) ||
      (arrays && !sz[PFS_DIMS]))
    return pfFail(ld, MSG_READ);
  if (kind != 1 && ((scalars && !sz[PFS_SCALAR_NAMES]) || (arrays && !sz[PFS_ARRAY_NAMES])))
    return pfFail(ld, MSG_READ);
  long off = static_cast<long>(ld->h.offsets[kind]);
  long dimsOff = off, scalarOff = dimsOff + sz[PFS_DIMS], arrayOff = scalarOff + sz[PFS_SCALAR_NAMES];
  if (kind == 1) {
    uint8_t dims[PF_WORK];
    if (sz[PFS_DIMS] > sizeof dims) return pfFail(ld, MSG_WORKBUF);
    if (!pfReadAt(ld, dimsOff, sz[PFS_DIMS], dims)) return 0;
    if (arrays && !pfCheckDims(dims, sz[PFS_DIMS], arrays)) return pfFail(ld, MSG_READ);
    if (!pfReadNamesBlock(ld, scalarOff, sz[PFS_SCALAR_NAMES], scalars, &m->modScalarNames)) return 0;
    m->modScalarNamesSize = sz[PFS_SCALAR_NAMES];
    if (!pfReadNamesBlock(ld, arrayOff, sz[PFS_ARRAY_NAMES], arrays, &m->modArrayNames)) return 0;
    m->modArrayNamesSize = sz[PFS_ARRAY_NAMES];
    if (scalars && !(m->modScalars = static_cast<VarCell*>(memAllocZero(scalars * sizeof(VarCell)))))
      return pfFail(ld, MSG_MEMORY);
    if (arrays && !(m->modArrays = static_cast<VarArrayDesc*>(memAllocZero(arrays * sizeof(VarArrayDesc)))))
      return pfFail(ld, MSG_MEMORY);
    for (int i = 0; i < arrays; ++i) pfDimsAt(dims, i, &m->modArrays[i]);
    return 1;
  }
  // The global kinds are read whole into the work buffer, as the names are
  // only needed while they are linked.
  long total = static_cast<long>(sz[PFS_DIMS]) + sz[PFS_SCALAR_NAMES] + sz[PFS_ARRAY_NAMES];
  if (total > PF_WORK) return pfFail(ld, MSG_WORKBUF);
  uint8_t work[PF_WORK];
  if (!pfReadAt(ld, off, total, work)) return 0;
  const uint8_t* dims = work;
  const uint8_t* sNames = work + sz[PFS_DIMS];
  const uint8_t* aNames = sNames + sz[PFS_SCALAR_NAMES];
  if ((arrays && !pfCheckDims(dims, sz[PFS_DIMS], arrays)) ||
      (scalars && !pfCheckNames(sNames, sz[PFS_SCALAR_NAMES], scalars)) ||
      (arrays && !pfCheckNames(aNames, sz[PFS_ARRAY_NAMES], arrays)))
    return pfFail(ld, MSG_READ);
  return pfLinkGlobals(ld, kind, dims, sNames, scalars, aNames, arrays);
}

// ---- Procedure records ----------------------------------------------------------

int pfLoadProc(PfLoad* ld, int i, long off, long len) {
  ProcModule* m = ld->m;
  if (len < PF_REC_FIXED + 1 || off < 0 || off > ld->size || len > ld->size - off) return pfFail(ld, MSG_READ);
  if (!fileSeek(off, ld->f)) return pfFail(ld, MSG_SEEK);
  uint8_t* rest = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len - PF_REC_FIXED)));
  if (!rest) return pfFail(ld, MSG_MEMORY);
  ProcRecHeader r;
  int ok = pfReadProcHeader(static_cast<int>(len), &r, rest, ld->f);
  size_t restLen = static_cast<size_t>(len - PF_REC_FIXED);
  const uint8_t* nul = ok ? static_cast<const uint8_t*>(std::memchr(rest, 0, restLen)) : nullptr;
  size_t nameLen = nul ? static_cast<size_t>(nul - rest) : 0;
  if (!ok || !nul || nameLen > PF_NAME_MAX || r.kind > PFK_EXTERNAL) {
    memFree(&rest);
    return pfFail(ld, MSG_READ);
  }
  m->kinds[i] = r.kind;
  if (r.kind == PFK_EXTERNAL) {
    ProcExtEntry* x = static_cast<ProcExtEntry*>(memAllocZero(sizeof(ProcExtEntry)));
    if (x) {
      std::memcpy(x->name, rest, nameLen + 1);
      x->params = r.params;
    }
    memFree(&rest);
    m->procs[i] = x;
    return x ? 1 : pfFail(ld, MSG_MEMORY);
  }
  ProcEntry* e = static_cast<ProcEntry*>(memAllocZero(sizeof(ProcEntry)));
  if (!e) {
    memFree(&rest);
    return pfFail(ld, MSG_MEMORY);
  }
  m->procs[i] = e;
  e->module = m;
  std::memcpy(e->name, rest, nameLen + 1);
  e->nameLen = static_cast<uint8_t>(nameLen + 1);
  e->code = r.code;
  e->codeSize = r.codeSize;
  e->largest = r.largest;
  e->params = r.params;
  e->scalars = r.scalars;
  e->arrays = r.arrays;
  e->scalarNamesSize = r.scalarNames;
  e->arrayNamesSize = r.arrayNames;
  // The dimension part fills the rest of the record exactly.
  size_t dimsLen = restLen - nameLen - 1;
  int good = r.params <= r.scalars && r.code <= static_cast<unsigned long>(ld->size) &&
             r.codeSize <= static_cast<unsigned long>(ld->size) - r.code &&
             (r.arrays ? pfCheckDims(nul + 1, dimsLen, r.arrays) : dimsLen == 0) &&
             (r.scalars || !r.scalarNames) && (r.arrays || !r.arrayNames);
  int msg = good ? 0 : MSG_READ;
  if (good && dimsLen) {
    e->dims = static_cast<uint8_t*>(memAlloc(dimsLen));
    if (e->dims) std::memcpy(e->dims, nul + 1, dimsLen);
    else msg = MSG_MEMORY;
  }
  memFree(&rest);
  if (msg) return pfFail(ld, msg);
  // Behind the record: one {255, flag} pair per local, then the names.
  long pairs = 2L * (r.scalars + r.arrays);
  long at = off + len;
  if (pairs) {
    uint8_t buf[2 * 510];
    if (!pfReadAt(ld, at, pairs, buf)) return 0;
    for (long k = 0; k < pairs; k += 2) {
      if (buf[k] != 0xFF) return pfFail(ld, MSG_READ);
      if (k / 2 < PF_BYREF_MAX) e->byRef[k / 2] = buf[k + 1] != 0;
    }
    at += pairs;
  }
  if (!pfReadNamesBlock(ld, at, r.scalarNames, r.scalars, &e->scalarNames)) return 0;
  return pfReadNamesBlock(ld, at + r.scalarNames, r.arrayNames, r.arrays, &e->arrayNames);
}

// Reads the statements of every procedure into memory; on any failure the
// blocks read so far are given back and the module keeps reading its file.
void pfLoadCode(PfLoad* ld) {
  ProcModule* m = ld->m;
  int n = m->counts[PFC_PROCS];
  int ok = 1;
  for (int i = 0; i < n && ok; ++i) {
    if (m->kinds[i] == PFK_EXTERNAL) continue;
    ProcEntry* e = static_cast<ProcEntry*>(m->procs[i]);
    if (e->codeSize > 65535) {
      ok = 0;
      break;
    }
    e->mem = static_cast<uint8_t*>(memAlloc(e->codeSize));
    int saved = ld->msg;
    ok = e->mem && pfReadAt(ld, static_cast<long>(e->code), e->codeSize, e->mem);
    ld->msg = saved;
  }
  if (!ok) {
    for (int i = 0; i < n; ++i)
      if (m->kinds[i] != PFK_EXTERNAL) memFree(&static_cast<ProcEntry*>(m->procs[i])->mem);
    return;
  }
  fileClose(m->file);
  memFree(&m->file);
}

void pfUnlink(ProcModule* m) {
  if (m->prev) m->prev->next = m->next;
  else if (pfModules == m) pfModules = m->next;
  if (m->next) m->next->prev = m->prev;
  m->next = m->prev = nullptr;
}

void pfShowLoad(PfLoad* ld) {
  if (ld->msg) pfUp.message(ld->msg, ld->msgArg);
}

}  // namespace

ProcModule* pfFindModule(const char* name) {
  if (!name) return nullptr;
  char ext[4];
  pfExtension(ext);
  FileRec rec;
  if (!fileBuildName(name, 0, ext, &rec)) return nullptr;
  const char* base = fileBaseName(rec.path);
  for (ProcModule* m = pfModules; m; m = m->next)
    if (pfSameName(m->name, base)) return m;
  return nullptr;
}

ProcEntry* pfProcEntry(ProcModule* m, int number) {
  if (!m || !m->procs || number < 1 || number > m->counts[PFC_PROCS] || m->kinds[number - 1] == PFK_EXTERNAL)
    return nullptr;
  return static_cast<ProcEntry*>(m->procs[number - 1]);
}

ProcModule* pfLoadModule(const char* name, int intoMemory) {
  if (ProcModule* found = pfFindModule(name)) return found;
  PfLoad ld{};
  ProcModule* m = static_cast<ProcModule*>(memAllocZero(sizeof(ProcModule)));
  FileRec* f = m ? fileNew() : nullptr;
  char ext[4];
  pfExtension(ext);
  if (!m || !f || !name || !fileBuildName(name, 0, ext, f) || !fileOpen(f, FM_READ)) {
    pfUp.message(MSG_OPEN, nullptr);
    memFree(&f);
    memFree(&m);
    return nullptr;
  }
  ld.m = m;
  ld.f = f;
  m->file = f;
  std::snprintf(m->name, sizeof m->name, "%s", fileBaseName(f->path));
  ld.size = fileSeekEnd(f);
  int ok = ld.size >= 0 ? 1 : pfFail(&ld, MSG_SEEK);
  ok = ok && fileSeek(0, f) ? 1 : pfFail(&ld, MSG_SEEK);
  if (ok && (ld.size < PF_HEADER_SIZE || !pfReadHeader(&ld.h, f))) ok = pfFail(&ld, MSG_READ);
  if (ok && !pfVersionKnown(ld.h.tag)) ok = pfFail(&ld, MSG_VERSION);
  if (ok && ld.h.tag[3] != PF_MODULE_ANY && ld.h.tag[3] != superModule) ok = pfFail(&ld, MSG_MODULE);
  if (ok) {
    std::memcpy(m->counts, ld.h.counts, sizeof m->counts);
    if (m->counts[PFC_PROCS] < 1) ok = pfFail(&ld, MSG_READ);
  }
  ok = ok && pfLoadVarTable(&ld, 3) && pfLoadVarTable(&ld, 2) && pfLoadVarTable(&ld, 1);
  int n = m->counts[PFC_PROCS];
  uint8_t table[255 * PF_PROC_ENTRY];
  ok = ok && pfReadAt(&ld, static_cast<long>(ld.h.offsets[0]), n * PF_PROC_ENTRY, table);
  if (ok) {
    m->procs = static_cast<void**>(memAllocZero(n * (sizeof(void*) + 1)));
    if (m->procs) m->kinds = reinterpret_cast<uint8_t*>(m->procs + n);
    else ok = pfFail(&ld, MSG_MEMORY);
  }
  for (int i = 0; ok && i < n; ++i)
    ok = pfLoadProc(&ld, i, static_cast<long>(memGetULong(table + PF_PROC_ENTRY * i)),
                    memGetUShort(table + PF_PROC_ENTRY * i + 4));
  // The main procedure is the one that runs: it must be defined here.
  if (ok && m->kinds[0] == PFK_EXTERNAL) ok = pfFail(&ld, MSG_READ);
  if (!ok) {
    pfShowLoad(&ld);
    pfUnloadModule(m, 0);
    return nullptr;
  }
  if (intoMemory) pfLoadCode(&ld);
  // The shared overlay stays loaded for the program's whole life here, so
  // procedures never need to load it themselves.
  m->next = pfModules;
  if (pfModules) pfModules->prev = m;
  pfModules = m;
  return m;
}

// ---- Unloading ----------------------------------------------------------------------

int pfUnloadModule(ProcModule* m, int atExit) {
  if (!m) return 0;
  int inUse = m->useCount != 0 || m->resident;
  if (!inUse) {
    ProcModule* saved = pfCurModule;
    pfCurModule = m;
    pfReleaseVars(2, 3);
    pfReleaseVars(3, 3);
    for (int t = 4; t <= 7; ++t) pfReleaseVars(t, 0);
    pfCurModule = saved;
  }
  int n = m->procs ? m->counts[PFC_PROCS] : 0;
  for (int i = 0; i < n; ++i) {
    void* p = m->procs[i];
    if (!p) continue;
    if (m->kinds[i] == PFK_EXTERNAL) {
      ProcExtEntry* x = static_cast<ProcExtEntry*>(p);
      if (x->resolved && !atExit) --x->resolved->useCount;
      x->resolved = nullptr;
    } else if (!inUse) {
      ProcEntry* e = static_cast<ProcEntry*>(p);
      memFree(&e->scalarNames);
      memFree(&e->arrayNames);
      memFree(&e->mem);
      memFree(&e->dims);
    }
    if (!inUse) memFree(&m->procs[i]);
  }
  if (inUse) return 0;
  calcCallbackModuleGone(m);  // entries that run its procedures are disarmed
  memFree(&m->procs);
  memFree(&m->modScalarNames);
  memFree(&m->modArrayNames);
  memFree(&m->modScalars);
  memFree(&m->modArrays);
  memFree(&m->globScalars);
  memFree(&m->globArrays);
  memFree(&m->extScalars);
  memFree(&m->extArrays);
  if (m->file) fileClose(m->file);
  memFree(&m->file);
  pfUnlink(m);
  if (pfCurModule == m) pfCurModule = nullptr;
  memFree(&m);
  return 1;
}

void pfUnloadUnused(ProcModule* m) {
  if (m) pfUnloadModule(m, 0);
  for (ProcModule* p = pfModules; p;) {
    ProcModule* next = p->next;
    pfUnloadModule(p, 0);
    p = next;
  }
  for (ProcModule* p = pfModules; p;) {
    ProcModule* next = p->next;
    if (p->useCount == 0 && !p->resident) pfUnloadModule(p, 0);
    p = next;
  }
}

void pfUnloadAll() {
  // The list holds the newest first: that is the last loaded first.
  while (ProcModule* m = pfModules) {
    for (ProcModule* p = m; p; p = p->next) {
      p->useCount = 0;
      p->resident = 0;
    }
    pfUnloadModule(m, 1);
  }
}
