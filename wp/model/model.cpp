// The document model's memory: chunks, line nodes, whole line lists, documents
// and what they own. Every allocation zero-fills and reports its own failure;
// an operation that fails returns null or 0 and leaves the structure as it was.
// Chunks are never resized in place: a change makes a new chunk and frees the
// old one, so a saved pointer into a line is valid only until the line changes.
#include "wp/model/model.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WP_ADDRESS_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(WP_ADDRESS_CHECKS)
#define WP_ADDRESS_CHECKS 1
#endif
#ifdef WP_ADDRESS_CHECKS
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/fonts.h"
#include "wp/model/tables.h"
#include "wp/model/walk.h"

const uint8_t wpEmptyText[12] = {};

WpDocRec* wpDocList;
WpDocRec* wpDocMade;
WpDocRec* wpDocLoading;

// ---- memory and ids ------------------------------------------------------------

void* (*wpAllocHook)(size_t n) = memAllocZero;

void* wpAlloc(size_t n) {
  void* p = wpAllocHook(n);
  if (!p) wpCtx.cx_abort = 1;
  return p;
}

char* wpStrDup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(wpAlloc(n + 1));
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

void wpFreeNull(void** pp) { memFreeRaw(pp); }

// Chunks and line nodes live in slabs of 1 MB cut from one reserved stretch
// of address space, handed out one after the other: the lines of a document
// built or re-flowed in order lie in order in memory, and a block is known to
// be a slab's by its address alone. A slab counts its blocks in use; a freed
// block is not handed out again, but a slab whose blocks are all freed is
// reused whole (or given back to the system when many are idle). Without the
// stretch (the system would not reserve it) every block comes from wpAlloc.
// For the address checker each block is followed by a guard and a freed
// block is marked unusable until its slab is reused.
namespace {
#ifdef WP_ADDRESS_CHECKS
constexpr size_t kBlockGuard = 16;
#else
constexpr size_t kBlockGuard = 0;
#endif
constexpr size_t kSlabShift = 20;
constexpr size_t kSlabSize = size_t{1} << kSlabShift;
constexpr size_t kSlabCount = 4096;               // 4 GB of address space, reserved only
constexpr size_t kBlockMax = sizeof(WpTextChunk) + 0xFFFF + 1;  // the largest chunk
constexpr size_t kIdleSlabsKept = 64;  // idle slabs kept ready; more are given back
struct Slab {
  uint32_t used;  // bytes handed out, from the slab's start
  uint32_t live;  // blocks in use
};
uint8_t* wpSlabBase;         // the reserved stretch; null when it could not be had
bool wpSlabTried;
Slab wpSlabs[kSlabCount];
size_t wpSlabNext;           // slabs never used yet start here
size_t wpSlabCur = SIZE_MAX; // the slab blocks are cut from
uint32_t wpSlabIdle[kSlabCount];
size_t wpSlabIdleCount;

bool wpSlabReserve() {
  if (!wpSlabTried) {
    wpSlabTried = true;
    void* p = mmap(nullptr, kSlabCount * kSlabSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      wpSlabBase = static_cast<uint8_t*>(p);
      // A document's first blocks touch fresh memory page by page: in large
      // pages a 10 MB document takes a few faults instead of thousands.
      madvise(p, kSlabCount * kSlabSize, MADV_HUGEPAGE);
    }
  }
  return wpSlabBase != nullptr;
}

// A slab to cut from: an idle one, else one never used; SIZE_MAX when all
// are in use.
size_t wpSlabTake() {
  if (wpSlabIdleCount) return wpSlabIdle[--wpSlabIdleCount];
  if (wpSlabNext == kSlabCount) return SIZE_MAX;
  uint8_t* at = wpSlabBase + wpSlabNext * kSlabSize;
  ASAN_POISON_MEMORY_REGION(at, kSlabSize);
#ifdef WP_ADDRESS_CHECKS
  __lsan_register_root_region(at, kSlabSize);  // its blocks point at blocks of the C library's
#endif
  return wpSlabNext++;
}

void wpSlabRetire(size_t s) {
  wpSlabs[s] = Slab{};
  uint8_t* at = wpSlabBase + s * kSlabSize;
  ASAN_POISON_MEMORY_REGION(at, kSlabSize);
  if (wpSlabIdleCount >= kIdleSlabsKept) madvise(at, kSlabSize, MADV_DONTNEED);
  wpSlabIdle[wpSlabIdleCount++] = static_cast<uint32_t>(s);
}
}  // namespace

// A block of n bytes cut from the slab in use, its bytes as they are; null
// when there is no slab to cut from (the caller asks wpAlloc then).
static void* wpBlockCut(size_t n) {
  const size_t room = (std::max<size_t>(n, 1) + kBlockGuard + 15) & ~size_t{15};
  if (n > kBlockMax || wpAllocHook != memAllocZero || !wpSlabReserve()) return nullptr;
  if (wpSlabCur == SIZE_MAX || wpSlabs[wpSlabCur].used + room > kSlabSize) {
    const size_t full = wpSlabCur;
    wpSlabCur = wpSlabTake();
    if (full != SIZE_MAX && wpSlabs[full].live == 0) wpSlabRetire(full);
    if (wpSlabCur == SIZE_MAX) return nullptr;
  }
  Slab& s = wpSlabs[wpSlabCur];
  uint8_t* p = wpSlabBase + wpSlabCur * kSlabSize + s.used;
  s.used += static_cast<uint32_t>(room);
  ++s.live;
  ASAN_UNPOISON_MEMORY_REGION(p, n);
  return p;
}

void* wpBlockAlloc(size_t n) {
  void* p = wpBlockCut(n);
  if (!p) return wpAlloc(n);
  std::memset(p, 0, n);  // a reused slab holds its old blocks
  return p;
}

void wpBlockFree(void* p) {
  if (!p) return;
  uint8_t* b = static_cast<uint8_t*>(p);
  if (!wpSlabBase || b < wpSlabBase || b >= wpSlabBase + kSlabCount * kSlabSize) {
    std::free(p);
    return;
  }
  const size_t s = static_cast<size_t>(b - wpSlabBase) >> kSlabShift;
#ifdef WP_ADDRESS_CHECKS
  if (__asan_address_is_poisoned(b)) std::abort();  // freed twice, or never handed out
#endif
  ASAN_POISON_MEMORY_REGION(b, 16);  // its head at least, so that a second free shows
  Slab& slab = wpSlabs[s];
  if (--slab.live) return;
  if (s != wpSlabCur) {
    wpSlabRetire(s);
  } else {
    slab.used = 0;  // the slab in use starts again at its beginning
    ASAN_POISON_MEMORY_REGION(wpSlabBase + s * kSlabSize, kSlabSize);
  }
}

uint32_t wpIdNew() {
  static uint32_t last;
  if (++last == 0) ++last;
  return last;
}

// ---- upcalls -----------------------------------------------------------------------

static int wpPaginateOneFallback() {
  wpCtx.cx_pagePending = 0;
  return 0;
}
static void wpUserDictDocFreeFallback(WpDocRec*) {}
static void wpRedisplayFallback(int, int) {}
static void wpRedisplayAreaFallback(int, int, int, int, int) {}
static void wpDrawRulerFallback(int) {}
static void wpNothingFallback() {}
static void wpPaintFrameFallback(int) {}
static char* wpParaNumTextFallback(const uint8_t*, char* out) {
  out[0] = 0;
  return out;
}
static int wpParaNumLineFallback(WpLineNode*, uint8_t*, uint16_t*, int* noMark) {
  *noMark = 1;
  return 1;
}
static int wpParaNumCountsFallback(WpLineNode*) { return 1; }
static void wpDrawLineFallback(WpLineNode*, int, int) {}
static int wpPaginateFallback(WpLineNode*) { return 0; }
static int wpPictureViewFallback(const char*) { return 34837; }  // this screen shows no pictures
static int wpPictureCaptureFallback(char*, int) {
  noiseError();
  return 0;
}

static void wpReformatAtCursorFallback(int) {
  if (WpLineNode* l = wpCtx.cx_cur.cu_line) l->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
}

WpCoreUpcalls wpCoreUp = {
    wpPaginateOneFallback,  wpUserDictDocFreeFallback, wpRedisplayFallback,   wpRedisplayAreaFallback,
    wpDrawRulerFallback,    wpNothingFallback,         wpNothingFallback,     wpParaNumTextFallback,
    wpReformatAtCursorFallback, wpNothingFallback,     wpNothingFallback,
    wpParaNumLineFallback,  wpParaNumCountsFallback,   wpNothingFallback,     wpDrawLineFallback,
    wpNothingFallback,      wpPaginateFallback,        wpPaintFrameFallback,  wpNothingFallback,
    wpPictureViewFallback,  noiseError,                wpPictureCaptureFallback,
};

void wpCoreUpcallsReset() {
  wpCoreUp.paginateOne = wpPaginateOneFallback;
  wpCoreUp.userDictDocFree = wpUserDictDocFreeFallback;
  wpCoreUp.redisplay = wpRedisplayFallback;
  wpCoreUp.redisplayArea = wpRedisplayAreaFallback;
  wpCoreUp.drawRuler = wpDrawRulerFallback;
  wpCoreUp.hScrollSync = wpNothingFallback;
  wpCoreUp.vScrollSync = wpNothingFallback;
  wpCoreUp.paraNumText = wpParaNumTextFallback;
  wpCoreUp.reformatAtCursor = wpReformatAtCursorFallback;
  wpCoreUp.fontIndicator = wpNothingFallback;
  wpCoreUp.modeIndicators = wpNothingFallback;
  wpCoreUp.paraNumLine = wpParaNumLineFallback;
  wpCoreUp.paraNumCounts = wpParaNumCountsFallback;
  wpCoreUp.redisplayCurLine = wpNothingFallback;
  wpCoreUp.drawLine = wpDrawLineFallback;
  wpCoreUp.hiddenExpand = wpNothingFallback;
  wpCoreUp.paginate = wpPaginateFallback;
  wpCoreUp.paintFrame = wpPaintFrameFallback;
  wpCoreUp.noteCacheClear = wpNothingFallback;
  wpCoreUp.pictureView = wpPictureViewFallback;
  wpCoreUp.pictureConvert = noiseError;
  wpCoreUp.pictureCapture = wpPictureCaptureFallback;
}


// ---- chunks ---------------------------------------------------------------------------

WpTextChunk* wpChunkNew(int n) {
  if (n < 0 || n > 0xFFFF) return nullptr;
  WpTextChunk* c = static_cast<WpTextChunk*>(wpBlockAlloc(sizeof(WpTextChunk) + static_cast<size_t>(n) + 1));
  if (c) c->ck_len = static_cast<uint16_t>(n);
  return c;
}

WpTextChunk* wpChunkNewUnwritten(int n) {
  if (n < 0 || n > 0xFFFF) return nullptr;
  const size_t size = sizeof(WpTextChunk) + static_cast<size_t>(n) + 1;
  WpTextChunk* c = static_cast<WpTextChunk*>(wpBlockCut(size));
  if (!c) return wpChunkNew(n);
  std::memset(c, 0, sizeof(WpTextChunk));  // the link, the length and the room after it
  c->ck_len = static_cast<uint16_t>(n);
  c->ck_text[n] = 0;
  return c;
}

WpTextChunk* wpChunkNewCopy(const uint8_t* codes, int n) {
  WpTextChunk* c = wpChunkNewUnwritten(n);
  if (c) std::memcpy(c->ck_text, codes, static_cast<size_t>(n));
  return c;
}

WpTextChunk* wpChunkNewAfter(WpTextChunk* chunk, int n) {
  WpTextChunk* c = wpChunkNew(n);
  if (!c) return nullptr;
  c->ck_next = chunk->ck_next;
  chunk->ck_next = c;
  return c;
}

// The chunk of line whose next link is chunk; null when chunk is the first.
static WpTextChunk* wpChunkBeforeIn(WpLineNode* line, WpTextChunk* chunk) {
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    if (c->ck_next == chunk) return c;
  return nullptr;
}

WpTextChunk* wpChunkNewBefore(WpLineNode* line, WpTextChunk* chunk, int n) {
  WpTextChunk* c = wpChunkNew(n);
  if (!c) return nullptr;
  c->ck_next = chunk;
  if (line->ln_text == chunk) {
    line->ln_text = c;
  } else if (WpTextChunk* before = wpChunkBeforeIn(line, chunk)) {
    before->ck_next = c;
  } else {
    wpBlockFree(c);  // chunk is not in this line
    return nullptr;
  }
  return c;
}

WpTextChunk* wpChunkNewFirst(WpLineNode* line, int n) {
  WpTextChunk* c = wpChunkNew(n);
  if (c) wpChunkPrepend(line, c);
  return c;
}

void wpChunkPrepend(WpLineNode* line, WpTextChunk* chunk) {
  chunk->ck_next = line->ln_text;
  line->ln_text = chunk;
}

WpTextChunk* wpChunkAppend(WpLineNode* line, int n) {
  WpTextChunk* c = wpChunkNew(n);
  if (!c) return nullptr;
  WpTextChunk** link = &line->ln_text;
  while (*link) link = &(*link)->ck_next;
  *link = c;
  return c;
}

void wpChunkSplice(WpTextChunk* chunk, WpTextChunk* chain) {
  if (!chain) return;
  WpTextChunk* last = chain;
  while (last->ck_next) last = last->ck_next;
  last->ck_next = chunk->ck_next;
  chunk->ck_next = chain;
}

WpTextChunk* wpChunkUnlink(WpLineNode* line, WpTextChunk* chunk) {
  if (line->ln_text == chunk) {
    line->ln_text = chunk->ck_next;
  } else {
    WpTextChunk* before = wpChunkBeforeIn(line, chunk);
    if (!before) return nullptr;
    before->ck_next = chunk->ck_next;
  }
  chunk->ck_next = nullptr;
  return chunk;
}

void wpChunkRemove(WpLineNode* line, WpTextChunk* chunk) {
  if (wpChunkUnlink(line, chunk)) wpBlockFree(chunk);
}

void wpChunkDropCur(WpTextChunk* chunk) { wpChunkRemove(wpCtx.cx_cur.cu_line, chunk); }

void wpChunksFree(WpLineNode* line) {
  WpTextChunk* c = line->ln_text;
  while (c) {
    WpTextChunk* next = c->ck_next;
    wpBlockFree(c);
    c = next;
  }
  line->ln_text = nullptr;
}

WpTextChunk* wpChunkInsert(WpLineNode* line, WpTextChunk* chunk, int off, const uint8_t* bytes, int n) {
  WpTextChunk* c = wpChunkNewAfter(chunk, chunk->ck_len + n);
  if (!c) return nullptr;
  std::memmove(c->ck_text, chunk->ck_text, static_cast<size_t>(off));
  std::memmove(c->ck_text + off, bytes, static_cast<size_t>(n));
  std::memmove(c->ck_text + off + n, chunk->ck_text + off, static_cast<size_t>(chunk->ck_len - off));
  wpChunkRemove(line, chunk);
  return c;
}

void wpCursorPlace(WpTextChunk* chunk, int off) {
  WpCursor& cu = wpCtx.cx_cur;
  if (off < chunk->ck_len) {
    cu.cu_chunk = chunk;
    cu.cu_pos = chunk->ck_text + off;
    cu.cu_bytesLeft = chunk->ck_len - 1 - off;
    return;
  }
  if (chunk->ck_next) {
    WpTextChunk* n = chunk->ck_next;
    cu.cu_chunk = n;
    cu.cu_pos = n->ck_text;
    cu.cu_bytesLeft = n->ck_len ? n->ck_len - 1 : 0;
  } else {
    cu.cu_chunk = chunk;
    cu.cu_pos = wpEmptyAt(WP_EMPTY_PAST);
    cu.cu_bytesLeft = 0;
  }
}

// A cursor before the line's start or past its end whose chunk was replaced
// or dropped: it keeps its place with the chunk given.
static void wpCursorOutside(WpTextChunk* chunk) {
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_chunk = chunk;
  if (!chunk) {
    cu.cu_pos = wpEmptyAt(WP_EMPTY_LINE);
    cu.cu_bytesLeft = 0;
  } else if (cu.cu_pos == wpEmptyAt(WP_EMPTY_BEFORE)) {
    cu.cu_bytesLeft = chunk->ck_len;
  }
}

void wpChunkPack(WpLineNode* line) {
  WpCursor& cu = wpCtx.cx_cur;
  WpTextChunk* c = line->ln_text;
  while (c) {
    WpTextChunk* next = c->ck_next;
    int kept = 0, filler = 0;
    for (int i = 0; i < c->ck_len;) {
      int len = wpCodeLen(c->ck_text + i);
      if (c->ck_text[i] == TK_FILL) ++filler;
      else kept += len;
      i += len;
    }
    // The cursor's place in this chunk, as a code offset, when it is here.
    // A cursor past the end or before the start keeps this chunk as its own too.
    int curOff = -1, curHere = cu.cu_line == line && cu.cu_chunk == c;
    if (curHere && cu.cu_pos >= c->ck_text && cu.cu_pos < c->ck_text + c->ck_len)
      curOff = static_cast<int>(cu.cu_pos - c->ck_text);
    if (kept == 0) {
      WpTextChunk* before = curHere ? wpChunkBeforeIn(line, c) : nullptr;
      wpChunkRemove(line, c);
      if (curHere && curOff < 0) {
        wpCursorOutside(next ? next : before);
      } else if (curOff >= 0) {
        if (next) {
          wpCursorPlace(next, 0);
        } else if (before) {
          wpCursorPlace(before, before->ck_len);
        } else {
          cu.cu_chunk = nullptr;
          cu.cu_pos = wpEmptyAt(WP_EMPTY_LINE);
          cu.cu_bytesLeft = 0;
        }
      }
    } else if (filler) {
      WpTextChunk* n = wpChunkNewAfter(c, kept);
      if (!n) return;  // the line stays as it was from this chunk on
      int w = 0, newCur = -1;
      for (int i = 0; i < c->ck_len;) {
        int len = wpCodeLen(c->ck_text + i);
        if (curOff >= i && curOff < i + len) newCur = w;  // a filler keeps the place of what follows
        if (c->ck_text[i] != TK_FILL) {
          std::memcpy(n->ck_text + w, c->ck_text + i, static_cast<size_t>(len));
          w += len;
        }
        i += len;
      }
      wpChunkRemove(line, c);
      if (curOff >= 0) wpCursorPlace(n, newCur < 0 ? w : newCur);
      else if (curHere) wpCursorOutside(n);
    }
    c = next;
  }
}

// ---- nodes -------------------------------------------------------------------------------

void wpNodeLinkAfter(WpLineNode* line, WpLineNode* node) {
  node->ln_prev = line;
  node->ln_next = line->ln_next;
  line->ln_next->ln_prev = node;
  line->ln_next = node;
}

WpLineNode* wpNodeNewAfter(WpLineNode* line) {
  WpLineNode* n = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (n) wpNodeLinkAfter(line, n);
  return n;
}

WpLineNode* wpNodeNewBefore(WpLineNode* line) { return wpNodeNewAfter(line->ln_prev); }

WpLineNode* wpNodeDupAfter(WpLineNode* line) {
  WpLineNode* n = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (!n) return nullptr;
  *n = *line;
  n->ln_text = nullptr;
  wpNodeLinkAfter(line, n);
  return n;
}

static void wpNodeUnlink(WpLineNode* line) {
  line->ln_prev->ln_next = line->ln_next;
  line->ln_next->ln_prev = line->ln_prev;
  line->ln_prev = line->ln_next = line;
}

void wpNodeUnlinkFree(WpLineNode* line) {
  wpNodeUnlink(line);
  wpBlockFree(line);
}

void wpNodeDelete(WpLineNode* line) {
  wpChunksFree(line);
  wpNodeUnlinkFree(line);
}

void wpNodeFree(WpLineNode* line) {
  wpChunksFree(line);
  wpBlockFree(line);
}

WpLineNode* wpNodeCopy(WpLineNode* line) {
  WpLineNode* n = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (!n) return nullptr;
  *n = *line;
  n->ln_prev = n->ln_next = n;
  n->ln_text = nullptr;
  WpTextChunk** link = &n->ln_text;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    WpTextChunk* k = wpChunkNew(c->ck_len);
    if (!k) {
      wpNodeFree(n);
      return nullptr;
    }
    std::memcpy(k->ck_text, c->ck_text, c->ck_len);
    *link = k;
    link = &k->ck_next;
  }
  return n;
}

static void wpNodeJoin(WpLineNode* a, WpLineNode* b) {
  a->ln_next = b;
  b->ln_prev = a;
}

void wpNodeSwapRuns(WpLineNode* a, WpLineNode* b, WpLineNode* c, WpLineNode* d) {
  WpLineNode* pa = a->ln_prev;
  WpLineNode* nb = b->ln_next;
  WpLineNode* pc = c->ln_prev;
  WpLineNode* nd = d->ln_next;
  if (nb == c) {  // a..b directly before c..d
    wpNodeJoin(pa, c);
    wpNodeJoin(d, a);
    wpNodeJoin(b, nd);
  } else if (nd == a) {  // c..d directly before a..b
    wpNodeJoin(pc, a);
    wpNodeJoin(b, c);
    wpNodeJoin(d, nb);
  } else {
    wpNodeJoin(pa, c);
    wpNodeJoin(d, nb);
    wpNodeJoin(pc, a);
    wpNodeJoin(b, nd);
  }
}

void wpLineListFree(WpLineNode* head) {
  if (!head) return;
  WpLineNode* l = head->ln_next;
  while (l != head) {
    WpLineNode* next = l->ln_next;
    wpNodeFree(l);
    l = next;
  }
  wpNodeFree(head);
}

uint8_t* wpMarkChunkNew(WpLineNode* line, int n, int subType) {
  if (n < 5 || n > 255 + 5) return nullptr;
  WpTextChunk* c = wpChunkNewFirst(line, n);
  if (!c) return nullptr;
  uint8_t* t = c->ck_text;
  t[0] = TK_MARK;
  t[1] = static_cast<uint8_t>(n - 5);
  t[2] = static_cast<uint8_t>(subType);
  t[n - 2] = static_cast<uint8_t>(n - 5);
  t[n - 1] = TK_MARK;
  return t + 3;
}

void wpSideListDrop(int n) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || n <= 0 || n >= doc->dc_sideCount) return;
  wpLineListFree(doc->dc_sides[n]);
  doc->dc_sides[n] = nullptr;
}

// ---- deleting a line, keeping its markers -----------------------------------------------

WpMarkRec* wpMarkRecById(uint32_t id) {
  if (!wpCtx.cx_doc || !id) return nullptr;
  for (WpMarkRec* m = wpCtx.cx_doc->dc_marks; m; m = m->mk_next)
    if (m->mk_id == id) return m;
  return nullptr;
}

void wpMarkRecDrop(WpMarkRec* mark) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !mark) return;
  for (WpMarkRec** link = &doc->dc_marks; *link; link = &(*link)->mk_next) {
    if (*link == mark) {
      *link = mark->mk_next;
      std::free(mark);
      return;
    }
  }
}

// Removes the mark record with the id from the current document's list and frees it.
static void wpMarkRecDropId(uint32_t id) { wpMarkRecDrop(wpMarkRecById(id)); }

// Tells the owner of a marker code (at code) its new line; null: forget it.
static void wpMarkerOwnerSet(const uint8_t* code, WpLineNode* line) {
  if (code[0] == TK_CODE && code[1] == C1_MARKER) {
    if (code[2] > 0 && code[2] < WP_MARK_SLOTS) wpMarkSlots[code[2]] = line;
  } else if (code[0] == TK_CODE && code[1] == C1_ANCHOR) {
    wpWinAnchorSet(code[2], line);
  } else if (code[0] == TK_MARK && code[2] == MK_DOCPOS && code[1] >= 4) {
    if (WpDocRec* d = wpDocById(memGetULong(code + 3))) d->dc_posLine = line;
  }
}

void wpLineDeleteKeep(WpLineNode* line, WpLineNode* other) {
  if ((line->ln_flags & LN_HAS_REFS) || (line->ln_kind & LK_MARKER)) {
    WpTextChunk* collected = nullptr;  // the codes for other, in reverse order
    int lost = 0;                      // memory ran out: owners forget the line
    wpWalkStart(line);
    for (;;) {
      int ch = wpWalkNext();
      uint8_t code = wpWalker.wk_code;
      if (ch || code < TK_FIRST) {
        if (code == 0) break;
        continue;
      }
      const uint8_t* p = wpWalker.wk_last;
      if (code == TK_MARK && wpCtx.cx_w3Type == MK_HIDREF && wpCtx.cx_w3Len >= 2) {
        wpSideListDrop(memGetUShort(wpCtx.cx_w3Data));
        continue;
      }
      if (code == TK_MARK && wpCtx.cx_w3Type == MK_NOTE && wpCtx.cx_w3Len >= 6) {
        wpNoteRemove(memGetUShort(wpCtx.cx_w3Data + 4));
        continue;
      }
      if (code == TK_MARK && wpCtx.cx_w3Type == MK_NAMED && wpCtx.cx_w3Len >= 4) {
        wpMarkRecDropId(memGetULong(wpCtx.cx_w3Data));
        continue;
      }
      int moves = (code == TK_CODE && (wpCtx.cx_w1Type == C1_MARKER || wpCtx.cx_w1Type == C1_ANCHOR)) ||
                  (code == TK_MARK && wpCtx.cx_w3Type == MK_DOCPOS);
      if (!moves) continue;
      int len = wpCodeLen(p);
      WpTextChunk* n = nullptr;
      if (!lost) {
        int old = collected ? collected->ck_len : (other->ln_text ? 0 : 1);
        n = wpChunkNew(old + len);
        if (!n) lost = 1;
      }
      if (lost) {
        wpMarkerOwnerSet(p, nullptr);
        continue;
      }
      std::memcpy(n->ck_text, p, static_cast<size_t>(len));
      if (collected) {
        std::memcpy(n->ck_text + len, collected->ck_text, collected->ck_len);
        wpBlockFree(collected);
      } else if (!other->ln_text) {
        n->ck_text[len] = TK_EOL;
      }
      collected = n;
      wpMarkerOwnerSet(p, other);
    }
    if (collected) {
      other->ln_kind |= LK_MARKER;
      if (other->ln_text && ((other->ln_flags & LN_GRAPH_ANY) || (other->ln_kind & LK_TABLE)))
        wpChunkSplice(other->ln_text, collected);
      else
        wpChunkPrepend(other, collected);
    }
  }
  wpNodeDelete(line);
}

// ---- documents ---------------------------------------------------------------------------

WpDocRec* wpDocNew(const char* name) {
  WpLineNode* head = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (head) wpMarkChunkNew(head, PB_MARK_SIZE, MK_HEADER);
  WpDocRec* doc = static_cast<WpDocRec*>(wpAlloc(sizeof(WpDocRec)));
  void* fmts = wpAlloc(WP_FMT_STEP * sizeof(void*));
  void* sects = wpAlloc(WP_SECT_STEP * sizeof(void*));
  void* rulers = wpAlloc(WP_RULER_STEP * sizeof(void*));
  void* sides = wpAlloc(WP_SIDE_STEP * sizeof(void*));
  void* names = wpAlloc(WP_RNAME_STEP * sizeof(void*));
  void* fonts = wpAlloc(WP_FONT_SLOTS * sizeof(void*));
  if (wpCtx.cx_abort || !head || !head->ln_text || !doc || !fmts || !sects || !rulers || !sides || !names ||
      !fonts) {
    if (head) wpNodeFree(head);
    std::free(doc);
    std::free(fmts);
    std::free(sects);
    std::free(rulers);
    std::free(sides);
    std::free(names);
    std::free(fonts);
    return nullptr;
  }
  doc->dc_fmts = static_cast<WpFmtRec**>(fmts);
  doc->dc_sects = static_cast<WpSectRec**>(sects);
  doc->dc_rulers = static_cast<WpRulerRec**>(rulers);
  doc->dc_sides = static_cast<WpLineNode**>(sides);
  doc->dc_rulerNames = static_cast<WpRulerName**>(names);
  doc->dc_fonts = static_cast<WpFontSlot**>(fonts);
  if (name) strCopyN(doc->dc_name, name, sizeof doc->dc_name - 1);
  head->ln_prev = head->ln_next = head;
  head->ln_kind = LK_HEAD;
  doc->dc_head = head;
  doc->dc_fmtCount = doc->dc_sectCount = doc->dc_rulerCount = doc->dc_sideCount = doc->dc_rulerNameCount = 1;
  doc->dc_fmtCap = WP_FMT_STEP;
  doc->dc_sectCap = WP_SECT_STEP;
  doc->dc_rulerCap = WP_RULER_STEP;
  doc->dc_sideCap = WP_SIDE_STEP;
  doc->dc_rulerNameCap = WP_RNAME_STEP;
  doc->dc_hiddenMode = wpHiddenCollapsed;
  doc->dc_file.handle = -1;
  doc->dc_id = wpIdNew();
  return doc;
}

WpRulerRec* wpRulerCopy(const WpRulerRec* ruler) {
  if (!ruler) return nullptr;
  size_t n = wpRulerSize(ruler->rl_count);
  WpRulerRec* r = static_cast<WpRulerRec*>(wpAlloc(n));
  if (r) std::memcpy(r, ruler, n);
  return r;
}

WpRulerRec* wpRulerDupDefault() { return wpCtx.cx_prefs ? wpRulerCopy(wpCtx.cx_prefs->pf_ruler) : nullptr; }

void wpDocTakePrefValues(WpDocRec* doc, const WpPrefs* pf) {
  doc->dc_defPitch = pf->pf_pitch;
  doc->dc_defLeft = pf->pf_left;
  doc->dc_defRight = pf->pf_right;
  doc->dc_defAlign = pf->pf_align;
  doc->dc_defSpacing = pf->pf_spacing;
  doc->dc_defIndent = pf->pf_indent;
  doc->dc_pageWordA = pf->pf_pageWordA;
  doc->dc_pageWordB = pf->pf_pageWordB;
  doc->dc_noteFont = pf->pf_noteFont;
  doc->dc_lingWordA = pf->pf_lingA;
  doc->dc_lingWordB = pf->pf_lingB;
  doc->dc_firstSect = pf->pf_firstSect;
  doc->dc_tableGap = pf->pf_tableGap;
  doc->dc_keepLines = pf->pf_keepLines;
  doc->dc_opts.op_paraNumRestart = pf->pf_optA;
  doc->dc_opts.op_paraNumStyle = pf->pf_optB;
  doc->dc_opts.op_paraNumSep = pf->pf_optC;
}

int wpDocTakePrefs(WpDocRec* doc) {
  const WpPrefs* pf = wpCtx.cx_prefs;
  if (!pf) return 0;
  wpDocTakePrefValues(doc, pf);
  int ok = 1;
  for (int i = 0; i < 5; ++i) {
    doc->dc_opts.op_texts[i] = wpStrDup(pf->pf_texts[i]);
    if (pf->pf_texts[i] && !doc->dc_opts.op_texts[i]) ok = 0;
  }
  wpDocTakeViewOpts(doc);
  int sect = ok ? wpPageFmtAdd(&pf->pf_pageFmt, doc) : 0;
  if (!sect) {
    memFreeArray(5, reinterpret_cast<void**>(doc->dc_opts.op_texts));
    return 0;
  }
  uint8_t* pb = doc->dc_head->ln_text->ck_text + 3;
  memPutShort(pb + PB_SECT_INDEX, sect);
  memPutShort(pb + PB_SECT_NUM, doc->dc_firstSect);
  memPutShort(pb + PB_FLAGS, PB_F_SECTION);
  memPutShort(pb + PB_PAGE, pf->pf_pageFmt.startPage ? pf->pf_pageFmt.startPage : 1);
  memPutShort(pb + PB_NOTE, 1);
  std::memset(pb + PB_COUNTERS, 0, PB_SIZE - PB_COUNTERS);
  return sect;
}

WpDocRec* wpDocNewUntitled() {
  WpPrefs* pf = wpCtx.cx_prefs;
  char name[FILE_PATH_MAX];
  strCopyN(name, msgGetText(WP_MSG_UNTITLED, nullptr), FILE_PATH_MAX - 1);
  WpDocRec* doc = wpDocNew(name);
  wpDocMade = doc;
  if (!doc || !pf) {
    wpDocFree(doc);
    wpDocMade = nullptr;
    return nullptr;
  }
  strCopyN(doc->dc_file.path, name, FILE_PATH_MAX - 1);
  WpLineNode* first = wpNodeNewAfter(doc->dc_head);
  WpTextChunk* text = first ? wpChunkNewFirst(first, 1) : nullptr;
  WpFmtRec* fmt = static_cast<WpFmtRec*>(wpAlloc(sizeof(WpFmtRec)));
  if (fmt) {
    doc->dc_fmts[1] = fmt;
    doc->dc_fmtCount = 2;
  }
  doc->dc_rulers[1] = wpRulerDupDefault();
  if (doc->dc_rulers[1]) {
    doc->dc_ruler = wpRulerDupDefault();
    if (doc->dc_ruler && fmt) {
      fmt->fm_ruler = 1;
      doc->dc_rulerCount = 2;
    }
  }
  // The preference fonts become the document's base fonts; one that cannot
  // be made (no printer font, no memory) fails the document.
  for (int n = 0; n < WP_FONT_BASES && !wpCtx.cx_abort; ++n) {
    FontId d;
    if (!wpPrefFonts[n] || !*wpPrefFonts[n] || !fidParse(wpPrefFonts[n], &d)) continue;
    if (wpFontSlotMake(&d, doc, n, 0) < 0) {
      wpDocFree(doc);
      wpDocMade = nullptr;
      return nullptr;
    }
  }
  if (wpCtx.cx_abort || !text || !fmt || !wpDocTakePrefs(doc)) {
    wpDocFree(doc);
    wpDocMade = nullptr;
    return nullptr;
  }
  // The font its options name for footnote numbers: a base the preferences
  // leave empty takes the first base font's face, and its style is made.
  const int note = doc->dc_noteFont, noteBase = note & ~WP_FONT_STYLES;
  if (note < WP_FONT_SLOTS && noteBase < WP_FONT_BASES && doc->dc_fonts[0] && !doc->dc_fonts[noteBase])
    wpFontSlotMake(&doc->dc_fonts[0]->fs_desc, doc, noteBase, 0);
  if (note < WP_FONT_SLOTS && note != noteBase && doc->dc_fonts[noteBase]) wpFontVariantIn(note, doc);
  doc->dc_attrText = static_cast<int16_t>(uiColour(ROLE_EDITING));
  doc->dc_attrMark = static_cast<int16_t>(((doc->dc_attrText & 0x0F) << 4) | ((doc->dc_attrText >> 4) & 0x0F));
  doc->dc_attrFrame = static_cast<int16_t>(uiColour(ROLE_STANDARD));
  if (pf->pf_align > 1 && pf->pf_indent != 0) {
    pf->pf_indent = 0;
    doc->dc_defIndent = 0;
  }
  first->ln_fmt = 1;
  first->ln_flags = LN_PARA_FIRST | LN_PARA_END;
  first->ln_right = pf->pf_right;
  first->ln_left = static_cast<uint16_t>(pf->pf_left + pf->pf_indent);
  fmt->fm_indent = pf->pf_indent;
  fmt->fm_right = pf->pf_right;
  fmt->fm_left = pf->pf_left;
  fmt->fm_pitch = pf->pf_pitch;
  fmt->fm_align = static_cast<uint8_t>(pf->pf_align);
  fmt->fm_spacing = pf->pf_spacing;
  text->ck_text[0] = TK_EOD;
  return doc;
}

void wpFontSlotFree(WpFontSlot* slot) {
  if (!slot) return;
  std::free(slot->fs_widths);
  std::free(slot);
}

void wpNoteFree(WpNoteRec* note) {
  if (!note) return;
  std::free(note->nr_texts);
  std::free(note);
}

WpMarkRec* wpMarkRecNew(WpDocRec* doc, const char* name, WpLineNode* line) {
  WpMarkRec* m = static_cast<WpMarkRec*>(wpAlloc(sizeof(WpMarkRec)));
  if (!m) return nullptr;
  strCopyN(m->mk_name, name, sizeof m->mk_name - 1);
  m->mk_line = line;
  m->mk_id = wpIdNew();
  m->mk_next = doc->dc_marks;
  doc->dc_marks = m;
  return m;
}

WpDocRec* wpDocById(uint32_t id) {
  if (!id) return nullptr;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next)
    if (d->dc_id == id) return d;
  for (WpDocRec* d : {wpDocMade, wpDocLoading, wpCtx.cx_doc})
    if (d && d->dc_id == id) return d;
  return nullptr;
}

// Frees every record of a table array (all slots, so a record stored beyond a
// count that was never raised is not lost) and the array.
template <class T, class F> static void wpTableFree(T**& table, int cap, F freeOne) {
  if (!table) return;
  for (int i = 0; i < cap; ++i)
    if (table[i]) freeOne(table[i]);
  std::free(table);
  table = nullptr;
}

void wpDocFree(WpDocRec* doc) {
  if (!doc) return;
  for (WpNoteRec* n = doc->dc_notes; n;) {
    WpNoteRec* next = n->nr_next;
    wpNoteFree(n);
    n = next;
  }
  for (WpGraphRec* g = doc->dc_graphs; g;) {
    WpGraphRec* next = g->gr_next;
    std::free(g);
    g = next;
  }
  wpLineListFree(doc->dc_head);
  wpTableFree(doc->dc_fmts, doc->dc_fmtCap, [](WpFmtRec* f) { std::free(f); });
  wpTableFree(doc->dc_sects, doc->dc_sectCap, [](WpSectRec* s) {
    wpPageFmtFreeTexts(s);
    std::free(s);
  });
  wpTableFree(doc->dc_rulers, doc->dc_rulerCap, [](WpRulerRec* r) { std::free(r); });
  wpTableFree(doc->dc_sides, doc->dc_sideCap, [](WpLineNode* l) { wpLineListFree(l); });
  wpTableFree(doc->dc_rulerNames, doc->dc_rulerNameCap, [](WpRulerName* r) { std::free(r); });
  wpTableFree(doc->dc_fonts, WP_FONT_SLOTS, [](WpFontSlot* s) { wpFontSlotFree(s); });
  for (WpMarkRec* m = doc->dc_marks; m;) {
    WpMarkRec* next = m->mk_next;
    std::free(m);
    m = next;
  }
  if (doc->dc_file.flags & FILE_OPEN) {
    long size = fileSeekEnd(&doc->dc_file);
    fileClose(&doc->dc_file);
    // Only a file this run created and never wrote goes again; an empty file
    // the user opened is theirs.
    if (size == 0 && (doc->dc_file.flags & FILE_CREATED)) fileDelete(&doc->dc_file);
  }
  std::free(doc->dc_ruler);
  memFreeArray(5, reinterpret_cast<void**>(doc->dc_opts.op_texts));
  std::free(doc->dc_docket);
  wpCoreUp.userDictDocFree(doc);
  if (wpDocMade == doc) wpDocMade = nullptr;
  if (wpCtx.cx_doc == doc) wpCtx.cx_doc = nullptr;
  if (wpDocLoading == doc) wpDocLoading = nullptr;
  for (WpDocRec** link = &wpDocList; *link; link = &(*link)->dc_next) {
    if (*link == doc) {
      *link = doc->dc_next;
      break;
    }
  }
  std::free(doc);
}

#ifndef WP_ADDRESS_CHECKS
#undef ASAN_POISON_MEMORY_REGION
#undef ASAN_UNPOISON_MEMORY_REGION
#endif
#undef WP_ADDRESS_CHECKS
