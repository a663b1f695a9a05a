// What the variable store and the evaluator ask of procedures: the cells of
// the running frame and the current module (reference kinds 0 to 7), public
// procedures by name, and procedure calls from expressions. Every index from
// compiled code is checked against the counts the module was loaded with.
#include <cstring>

#include "lang/expr/eval.h"
#include "lang/values/lchars.h"
#include "lang/proc/pf.h"
#include "lang/proc/pflocal.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

VarCell* pfLocalCell(const VarRef* ref) {
  unsigned i = ref->index;
  if (i == 0) return nullptr;
  if (ref->kind == VK_LOCAL) {
    if (i <= PF_BYREF_MAX && pfByRef[i]) return pfByRef[i];
    ProcEntry* e = pfRun.proc;
    if (!e || !pfRun.locals || i > e->scalars) return nullptr;
    return &pfRun.locals[i - 1];
  }
  ProcModule* m = pfCurModule;
  if (ref->kind == VK_MODULE && m && m->modScalars && i <= m->counts[PFC_MOD_SCALARS]) return &m->modScalars[i - 1];
  return nullptr;
}

VarArrayDesc* pfLocalArray(const VarRef* ref) {
  unsigned i = ref->index;
  if (i == 0) return nullptr;
  if (ref->kind == VK_LOCALARRAY) {
    ProcEntry* e = pfRun.proc;
    if (!e || !pfRun.arrays || i > e->arrays) return nullptr;
    return &pfRun.arrays[i - 1];
  }
  ProcModule* m = pfCurModule;
  if (ref->kind == VK_MODULEARRAY && m && m->modArrays && i <= m->counts[PFC_MOD_ARRAYS]) return &m->modArrays[i - 1];
  return nullptr;
}

void* pfModuleEntry(const VarRef* ref) {
  ProcModule* m = pfCurModule;
  unsigned i = ref->index;
  if (!m || i == 0) return nullptr;
  switch (ref->kind) {
    case VK_GLOBALDECL:
      return m->globScalars && i <= m->counts[PFC_GLOB_SCALARS] ? m->globScalars[i - 1] : nullptr;
    case VK_GLOBALARRAYDECL:
      return m->globArrays && i <= m->counts[PFC_GLOB_ARRAYS] ? m->globArrays[i - 1] : nullptr;
    case VK_EXTERN:
      return m->extScalars && i <= m->counts[PFC_EXT_SCALARS] ? m->extScalars[i - 1] : nullptr;
    case VK_EXTERNARRAY:
      return m->extArrays && i <= m->counts[PFC_EXT_ARRAYS] ? m->extArrays[i - 1] : nullptr;
    default:
      return nullptr;
  }
}

// Counts of a table: how many variables it holds in the current frame or module.
static int pfTableCount(int table) {
  ProcEntry* e = pfRun.proc;
  ProcModule* m = pfCurModule;
  switch (table) {
    case 0: return e ? e->scalars : 0;
    case 1: return e ? e->arrays : 0;
    case 2: return m ? m->counts[PFC_MOD_SCALARS] : 0;
    case 3: return m ? m->counts[PFC_MOD_ARRAYS] : 0;
    case 4: return m ? m->counts[PFC_GLOB_SCALARS] : 0;
    case 5: return m ? m->counts[PFC_GLOB_ARRAYS] : 0;
    case 6: return m ? m->counts[PFC_EXT_SCALARS] : 0;
    case 7: return m ? m->counts[PFC_EXT_ARRAYS] : 0;
    default: return 0;
  }
}

void pfReleaseOne(int kind, int index, int op) {
  VarRef ref{};
  ref.kind = static_cast<uint16_t>(kind);
  ref.index = static_cast<uint16_t>(index);
  int clear = (op & 7) == 3;
  switch (kind) {
    case VK_LOCAL:
    case VK_MODULE:
      if (VarCell* c = pfLocalCell(&ref); c && clear) varCellRelease(c);
      return;
    case VK_LOCALARRAY:
    case VK_MODULEARRAY:
      if (VarArrayDesc* d = pfLocalArray(&ref); d && clear) {
        varFreeArrayTree(d->root, 0, d->dims, d->size);
        d->root = nullptr;
      }
      return;
    case VK_GLOBALDECL:
    case VK_GLOBALARRAYDECL:
    case VK_EXTERN:
    case VK_EXTERNARRAY: {
      // Global entries keep their use counts and attributes in the store: the
      // store acts on the entry the module linked, found by its name.
      void* e = pfModuleEntry(&ref);
      if (!e) return;
      VarRef g{};
      int array = kind & 1;
      g.kind = array ? VK_GLOBALARRAY : VK_GLOBAL;
      const char* name = array ? static_cast<VarArrayEntry*>(e)->name : static_cast<VarGlobalEntry*>(e)->name;
      std::memcpy(g.name, name, sizeof g.name);
      varRelease(&g, op);
      return;
    }
    default:
      return;
  }
}

void pfReleaseVars(int table, int op) {
  int kind = table & 0x7F;
  int first = 1;
  // The non-parameter form leaves the parameters alone.
  if (kind == 0 && (table & 0x80) && pfRun.proc) first = pfRun.proc->params + 1;
  int n = pfTableCount(kind);
  for (int i = first; i <= n; ++i) pfReleaseOne(kind, i, op);
}


int pfFindProc(const char* name, void** module, int* number, int* params) {
  for (ProcModule* m = pfModules; m; m = m->next) {
    if (!m->counts[PFC_PUBLIC] || !m->procs) continue;
    for (int i = m->counts[PFC_PROCS]; i >= 1; --i) {
      if (m->kinds[i - 1] != PFK_PUBLIC) continue;
      ProcEntry* e = static_cast<ProcEntry*>(m->procs[i - 1]);
      if (!e || !pfSameName(e->name, name)) continue;
      if (module) *module = m;
      if (number) *number = i;
      if (params) *params = e->params;
      return 1;
    }
  }
  return 0;
}

int pfRunProc(void* module, int number, int argc, int byIndex) {
  ProcModule* m = static_cast<ProcModule*>(module);
  if (byIndex) {
    m = pfCurModule;
    if (!m || number < 1 || number > m->counts[PFC_PROCS] || !m->procs || !m->procs[number - 1]) return 0;
    if (m->kinds[number - 1] == PFK_EXTERNAL) {
      ProcExtEntry* x = static_cast<ProcExtEntry*>(m->procs[number - 1]);
      if (!x->resolved) {
        void* found = nullptr;
        int n = 0;
        if (!pfFindProc(x->name, &found, &n, nullptr)) return 0;
        x->resolved = static_cast<ProcModule*>(found);
        x->number = static_cast<uint8_t>(n);
        ++x->resolved->useCount;
      }
      m = x->resolved;
      number = x->number;
    }
  }
  if (!pfProcEntry(m, number)) return 0;
  // Procedures called from expressions outside a run may not start module
  // commands or runs by name; inside a run they may.
  int mark = !(pfRunFlags & PF_RUN_NESTED) && !pfRunning;
  if (mark) pfRunFlags |= PF_RUN_NESTED;
  PfCall saved = pfCall;
  pfCall = PfCall{m, static_cast<uint16_t>(number), static_cast<uint16_t>(argc)};
  pfExecLoop();
  pfCall = saved;
  if (mark) pfRunFlags &= static_cast<uint16_t>(~PF_RUN_NESTED);
  return 1;
}

// Global variables are dropped when the active module is left, bucket by
// bucket from the head, up to the first one kept across module switches.
void pfVarsRelease() {
  enum : uint8_t { KEEP_ACROSS = 0x04 };
  for (int b = 0; b < 256; ++b) {
    while (VarGlobalEntry* e = varGlobals[b]) {
      if (e->attr & KEEP_ACROSS) break;
      e->use = 0;
      e->attr = 0;
      VarRef r{};
      r.kind = VK_GLOBAL;
      std::memcpy(r.name, e->name, sizeof r.name);
      varRelease(&r, 3);
      if (varGlobals[b] == e) break;
    }
    while (VarArrayEntry* e = varGlobalArrays[b]) {
      if (e->attr & KEEP_ACROSS) break;
      e->use = 0;
      e->attr = 0;
      VarRef r{};
      r.kind = VK_GLOBALARRAY;
      std::memcpy(r.name, e->name, sizeof r.name);
      varRelease(&r, 3);
      if (varGlobalArrays[b] == e) break;
    }
  }
}

// Program end: every global with one of the three low attribute bits loses its
// attributes and its value.
void pfNameTablesClear() {
  for (int b = 0; b < 256; ++b) {
    for (VarGlobalEntry* e = varGlobals[b]; e;) {
      VarGlobalEntry* next = e->next;
      if (e->attr & 7) {
        e->attr = 0;
        VarRef r{};
        r.kind = VK_GLOBAL;
        std::memcpy(r.name, e->name, sizeof r.name);
        varRelease(&r, 3);
      }
      e = next;
    }
    for (VarArrayEntry* e = varGlobalArrays[b]; e;) {
      VarArrayEntry* next = e->next;
      if (e->attr & 7) {
        e->attr = 0;
        VarRef r{};
        r.kind = VK_GLOBALARRAY;
        std::memcpy(r.name, e->name, sizeof r.name);
        varRelease(&r, 3);
      }
      e = next;
    }
  }
}
