// The posting-procedure file: counted strings (16-bit length, then the bytes)
// and 16-bit words, little-endian, with no header. Transaction file, delete
// flag, report destination, report file; then per target the word 1, link
// fields, target file, key fields and per assignment the word 1, the field
// and the compiled expression as a counted string, ended by 0; the targets
// end by 0. Any nonzero marker means another record follows. Stored code is
// checked when read: a file whose code fails reads as damaged and none of
// its code runs.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/dbstr.h"
#include "db/transfer/dbpost.h"
#include "lang/expr/eval.h"
#include "supervisor/base/update.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Once ok turns false it stays false, so a caller can read several fields in a row and test it
// once. Strings asked for after a failure come back null.
struct PostReader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;
  // Fewer than two bytes left gives 0 and clears ok. That 0 looks like an end marker, so ok must
  // be tested before it is taken for one.
  int word() {
    if (end - p < 2) {
      ok = false;
      return 0;
    }
    const int v = memGetUShort(p);
    p += 2;
    return v;
  }
  // A counted string as a new zero-terminated block; its length in *len.
  uint8_t* bytes(int* len) {
    const int n = word();
    // Lengths stop at 32767, which also lets a code length fit the int16_t pa_codeLen. A length of
    // 5 with only 3 bytes left fails here, before anything is allocated.
    if (!ok || (n & 0x8000) || end - p < n) {
      ok = false;
      return nullptr;
    }
    uint8_t* t = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(n) + 1));
    if (!t) {
      ok = false;
      return nullptr;
    }
    std::memcpy(t, p, static_cast<size_t>(n));
    t[n] = 0;
    p += n;
    if (len) *len = n;
    return t;
  }
  char* text() { return reinterpret_cast<char*>(bytes(nullptr)); }
};

// Frees what the target owns and then the target itself, so the caller must fetch pt_next first.
// The view, handle and key definition it refers to are left alone.
void freeTarget(PostTarget* t) {
  memFree(&t->pt_linkFields);
  memFree(&t->pt_file);
  memFree(&t->pt_keyFields);
  memFree(&t->pt_linkRefs);
  memFree(&t->pt_keyRefs);
  memFree(&t->pt_keyBuf);
  for (PostAssign* a = t->pt_assigns; a;) {
    PostAssign* next = a->pa_next;
    memFree(&a->pa_field);
    memFree(&a->pa_code);
    memFree(&a);
    a = next;
  }
  memFree(&t);
}

// The message text serves as a format only when it holds a %s for the name; otherwise the message
// is shown by its number.
void fileNameMessage(int number, const char* name) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  if (std::strstr(format, "%s"))
    msgErrorf(format, name ? name : "");
  else
    msgError(number);
}

// A null string is stored as length 0 and is read back as an empty block, not as null.
int writeText(const char* text, FileRec* f) { return dbStrWrite(text ? text : "", f); }

}  // namespace

// Targets hang on pp_targets after parsing and on pp_groups once a run has sorted them, so both
// lists are walked. A half-built procedure can be freed too, since a null field or list is simply
// passed over.
void postProcFree(PostProc** pp) {
  if (!pp || !*pp) return;
  PostProc* p = *pp;
  memFree(&p->pp_file);
  memFree(&p->pp_reportFile);
  for (PostTarget* t = p->pp_targets; t;) {
    PostTarget* next = t->pt_next;
    freeTarget(t);
    t = next;
  }
  for (PostGroup* g = p->pp_groups; g;) {
    PostGroup* next = g->pg_next;
    for (PostTarget* t = g->pg_targets; t;) {
      PostTarget* tn = t->pt_next;
      freeTarget(t);
      t = tn;
    }
    memFree(&g);
    g = next;
  }
  memFree(pp);
}

// Returns null for damaged data and for lack of memory alike. Each record is linked into its list
// before its fields are read, so the free on failure reaches everything allocated so far.
PostProc* postProcParse(const uint8_t* data, long size) {
  PostReader r{data, data + (size > 0 ? size : 0)};
  PostProc* p = static_cast<PostProc*>(memAllocZero(sizeof(PostProc)));
  if (!p) return nullptr;
  p->pp_file = r.text();
  p->pp_delete = static_cast<int16_t>(r.word());
  p->pp_report = static_cast<int16_t>(r.word());
  p->pp_reportFile = r.text();
  PostTarget** tail = &p->pp_targets;
  // The shortest file that parses is 10 bytes: an empty name (2), delete flag (2), report
  // destination (2), empty report name (2) and the ending 0 (2).
  int marker = r.ok ? r.word() : 0;
  while (r.ok && marker) {
    PostTarget* t = static_cast<PostTarget*>(memAllocZero(sizeof(PostTarget)));
    if (!t) {
      r.ok = false;
      break;
    }
    *tail = t;
    tail = &t->pt_next;
    t->pt_linkFields = r.text();
    t->pt_file = r.text();
    t->pt_keyFields = r.text();
    PostAssign** atail = &t->pt_assigns;
    int am = r.ok ? r.word() : 0;
    while (r.ok && am) {
      PostAssign* a = static_cast<PostAssign*>(memAllocZero(sizeof(PostAssign)));
      if (!a) {
        r.ok = false;
        break;
      }
      *atail = a;
      atail = &a->pa_next;
      a->pa_field = r.text();
      int len = 0;
      a->pa_code = r.bytes(&len);
      a->pa_codeLen = static_cast<int16_t>(len);
      // Code that the evaluator would not accept never runs.
      if (r.ok && (len < 1 || !calcCodeCheck(a->pa_code, static_cast<size_t>(len)))) r.ok = false;
      am = r.ok ? r.word() : 0;
    }
    marker = r.ok ? r.word() : 0;
  }
  if (!r.ok) {
    postProcFree(&p);
    return nullptr;
  }
  return p;
}

// With FM_RW_READERS the file stays open after a successful read, for the caller to rewrite and
// close; in other modes it is closed here. It is closed on damage in every mode.
PostProc* postProcRead(FileRec* file, const char* name, unsigned mode) {
  if (!fileOpen(file, mode)) {
    fileNameMessage(mode == FM_RW_READERS ? POSTM_IN_USE : POSTM_OPEN, name);
    return nullptr;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[4096];
  bool ok = true;
  for (;;) {
    const int r = fileRead(static_cast<long>(sizeof chunk), chunk, file);
    const long got = fileCount > 0 ? fileCount : 0;
    // A failed read with status FST_END is just the short last chunk. A file of 5000 bytes arrives
    // as 4096 and then 904.
    if (!r && fileStatus != FST_END) {
      ok = false;
      break;
    }
    data.insert(data.end(), chunk, chunk + got);
    if (got < static_cast<long>(sizeof chunk) || fileStatus == FST_END) break;
  }
  PostProc* p = ok ? postProcParse(data.data(), static_cast<long>(data.size())) : nullptr;
  if (!p) {
    fileNameMessage(POSTM_DAMAGED, name);
    fileClose(file);
    return nullptr;
  }
  if (mode != FM_RW_READERS) fileCloseKept(file, 0);
  return p;
}

int postProcCreate(FileRec* file, const char* name) {
  if (fileCreate(file)) return 1;
  fileNameMessage(POSTM_CREATE, name);
  return 0;
}

// Writes into a work file and puts it in place with updCommit only when every field was written.
// The order of fields and markers must match postProcParse.
int postProcWrite(const PostProc* p, FileRec* file) {
  FileRec work{};
  work.handle = -1;
  int created = 0;
  // Remembered because a file already open and one opened here need different open and abandon
  // calls, and only the latter is closed at the end.
  const bool wasOpen = (file->flags & FILE_OPEN) != 0;
  if (!(wasOpen ? updOpen(file, &work, "=bft", UPD_REWRITE) : updOpenFile(file, &work, "=bft", UPD_REWRITE, &created)))
    return 0;
  int ok = writeText(p->pp_file, &work) && fileWrite16(p->pp_delete, &work) && fileWrite16(p->pp_report, &work) &&
           writeText(p->pp_reportFile, &work);
  for (const PostTarget* t = p->pp_targets; ok && t; t = t->pt_next) {
    ok = fileWrite16(1, &work) && writeText(t->pt_linkFields, &work) && writeText(t->pt_file, &work) &&
         writeText(t->pt_keyFields, &work);
    for (const PostAssign* a = t->pt_assigns; ok && a; a = a->pa_next) {
      // Code is written by its length and not as text, because compiled bytes may include zeros
      // that would cut a string short.
      ok = fileWrite16(1, &work) && writeText(a->pa_field, &work) && fileWrite16(a->pa_codeLen, &work) &&
           (a->pa_codeLen <= 0 || fileWrite(a->pa_codeLen, a->pa_code, &work));
    }
    ok = ok && fileWrite16(0, &work);
  }
  ok = ok && fileWrite16(0, &work);
  if (!ok) {
    if (wasOpen)
      updAbandon(file, &work, "=bft");
    else
      updAbandonFile(file, &work, "=bft", created);
    msgError(POSTM_WRITE);
    return 0;
  }
  if (!updCommit(file, &work, "=bft")) return 0;
  if (!wasOpen && (file->flags & FILE_OPEN)) fileClose(file);
  return 1;
}
