// Index generation: every index mark of the document is read with the page
// it stands on into a table of up to five levels, and the table is written
// as new lines at the document's end, in a section of its own.
// The levels are chains of 7-entry blocks in ascending order (case folded,
// dictionary order); a level also keeps an array of its blocks so that a
// look-up is a binary search. Only the deepest level of an entry text gets
// the page; the first spelling met is the one kept.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/chartab.h"
#include "core/msg.h"
#include "core/str.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/display.h"
#include "wp/output/fontcode.h"
#include "wp/output/gen.h"
#include "wp/output/genarea.h"
#include "wp/output/genlayout.h"
#include "wp/output/index.h"
#include "wp/output/pagefmt.h"

namespace {

enum { IDX_BLOCK = 7, IDX_REFS = 8, IDX_LEVELS = 5 };

struct IndexEntry;
struct IndexBlock {
  IndexBlock* prev;
  IndexBlock* next;
  int16_t count;
  IndexEntry* entries[IDX_BLOCK];
};
struct IndexRef {
  uint16_t page, sect, style;
};
struct IndexRefBlock {
  int16_t count;
  IndexRef refs[IDX_REFS];
  IndexRefBlock* next;
};
// Hashing of the remembered look-ups, searched by the key in the buffer.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
};
// One level: its chain of blocks and, for the search, the blocks in order.
// Each lower-cased text looked up once is remembered with the entry it found
// or made: entries are never taken out while the table lives, so the entry
// that compares equal to a text stays the same one, and a text met again
// skips the search (most marks repeat an entry met before).
struct IndexLevel {
  IndexBlock* first;
  std::vector<IndexBlock*> blocks;
  std::unordered_map<std::string, IndexEntry*, KeyHash, std::equal_to<>> seen;
};
struct IndexEntry {
  IndexLevel* sub;        // sub-entries, or null
  IndexRefBlock* refs;    // page references, or null
  IndexRefBlock* lastRef;
  char* key;              // the text lower-cased, for the search
  char text[1];           // the squeezed level text (allocated longer)
};

IndexLevel* idxRoot;
int idxEntries;

char* lowerCopy(const char* text, char* out, size_t cap) {
  strCopyBounded(out, cap, text);
  return strLower(out);
}

// Place of key in level: the entry found, or where it belongs (*found 0).
// Places count entries from the level's start.
int idxFind(IndexLevel* level, const char* key, int* found) {
  *found = 0;
  if (!level || level->blocks.empty()) return 0;
  // The first block whose last entry is not below the key.
  size_t lo = 0, hi = level->blocks.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    IndexBlock* b = level->blocks[mid];
    if (dictcomp(b->entries[b->count - 1]->key, key) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo == level->blocks.size()) return static_cast<int>(lo) * IDX_BLOCK - IDX_BLOCK + level->blocks.back()->count;
  IndexBlock* b = level->blocks[lo];
  for (int i = 0; i < b->count; ++i) {
    const int c = dictcomp(b->entries[i]->key, key);
    if (c >= 0) {
      *found = c == 0;
      return static_cast<int>(lo) * IDX_BLOCK + i;
    }
  }
  return static_cast<int>(lo) * IDX_BLOCK + b->count;
}

IndexEntry* idxEntryAt(IndexLevel* level, int place) {
  return level->blocks[static_cast<size_t>(place / IDX_BLOCK)]->entries[place % IDX_BLOCK];
}

IndexEntry* idxEntryNew(const char* text, const char* key) {
  const size_t n = std::strlen(text);
  IndexEntry* e = static_cast<IndexEntry*>(wpAlloc(sizeof(IndexEntry) + 2 * n + 2));
  if (!e) return nullptr;
  std::memcpy(e->text, text, n + 1);
  e->key = e->text + n + 1;
  std::memcpy(e->key, key, n + 1);
  ++idxEntries;
  return e;
}

// Inserts a new entry at place: the entries behind it shift one slot, the
// first slot of each block taking the last entry of the block before.
IndexEntry* idxInsert(IndexLevel* level, int place, const char* text, const char* key) {
  IndexEntry* e = idxEntryNew(text, key);
  if (!e) return nullptr;
  IndexBlock* last = level->blocks.empty() ? nullptr : level->blocks.back();
  if (!last || last->count == IDX_BLOCK) {
    IndexBlock* b = static_cast<IndexBlock*>(wpAlloc(sizeof(IndexBlock)));
    if (!b) {
      std::free(e);
      --idxEntries;
      return nullptr;
    }
    b->prev = last;
    if (last) last->next = b;
    else level->first = b;
    level->blocks.push_back(b);
    last = b;
  }
  ++last->count;
  const int total = static_cast<int>(level->blocks.size() - 1) * IDX_BLOCK + last->count;
  for (int k = total - 1; k > place; --k) {
    IndexBlock* to = level->blocks[static_cast<size_t>(k / IDX_BLOCK)];
    to->entries[k % IDX_BLOCK] = idxEntryAt(level, k - 1);
  }
  level->blocks[static_cast<size_t>(place / IDX_BLOCK)]->entries[place % IDX_BLOCK] = e;
  return e;
}

void idxAddRef(IndexEntry* e, unsigned page, unsigned sect, int style) {
  for (IndexRefBlock* b = e->refs; b; b = b->next)
    for (int i = 0; i < b->count; ++i)
      if (b->refs[i].page == page && b->refs[i].sect == sect) return;
  IndexRefBlock* b = e->lastRef;
  if (!b || b->count == IDX_REFS) {
    IndexRefBlock* n = static_cast<IndexRefBlock*>(wpAlloc(sizeof(IndexRefBlock)));
    if (!n) return;
    if (b) b->next = n;
    else e->refs = n;
    e->lastRef = b = n;
  }
  b->refs[b->count++] = {static_cast<uint16_t>(page), static_cast<uint16_t>(sect), static_cast<uint16_t>(style)};
}

// The entry of a level text in a level (made when missing).
IndexEntry* idxPiece(IndexLevel** level, char* piece) {
  strSqueeze(piece);
  if (!*level) {
    *level = new IndexLevel{};
  }
  char key[WP_IDX_COLLECT];
  lowerCopy(piece, key, sizeof key);
  auto known = (*level)->seen.find(std::string_view(key));
  if (known != (*level)->seen.end()) return known->second;
  int found = 0;
  const int place = idxFind(*level, key, &found);
  IndexEntry* e = found ? idxEntryAt(*level, place) : idxInsert(*level, place, piece, key);
  if (e) (*level)->seen.emplace(key, e);
  return e;
}

void idxFreeLevel(IndexLevel* level) {
  if (!level) return;
  for (IndexBlock* b = level->first; b;) {
    for (int i = 0; i < b->count; ++i) {
      IndexEntry* e = b->entries[i];
      idxFreeLevel(e->sub);
      for (IndexRefBlock* r = e->refs; r;) {
        IndexRefBlock* n = r->next;
        std::free(r);
        r = n;
      }
      std::free(e);
    }
    IndexBlock* n = b->next;
    std::free(b);
    b = n;
  }
  delete level;
}

}  // namespace

void wpIndexAddMarkAt(const char* text, int len, unsigned page, unsigned sect, int style) {
  char piece[WP_IDX_COLLECT];
  int n = 0, depth = 0;
  IndexLevel** level = &idxRoot;
  for (int i = 0; i <= len; ++i) {
    const char c = i < len ? text[i] : 0;
    if ((c == ':' || c == '/') && i + 1 < len && text[i + 1] == c) {
      if (n < WP_IDX_COLLECT - 1) piece[n++] = c;
      ++i;
      continue;
    }
    // A sixth level stays inside the fifth level's text.
    if (c == ':' && depth >= IDX_LEVELS - 1) {
      if (n < WP_IDX_COLLECT - 1) piece[n++] = c;
      continue;
    }
    if (c == ':' || c == '/' || c == 0) {
      piece[n] = 0;
      n = 0;
      if (c == 0 && !piece[0]) break;
      IndexEntry* e = idxPiece(level, piece);
      if (!e) {  // memory: this mark's remaining pieces are left out
        break;
      }
      if (c == ':') {
        level = &e->sub;
        ++depth;
      } else {
        idxAddRef(e, page, sect, style);
        level = &idxRoot;
        depth = 0;
      }
      continue;
    }
    if (n < WP_IDX_COLLECT - 1) piece[n++] = c;
  }
}

void wpIndexFree() {
  idxFreeLevel(idxRoot);
  idxRoot = nullptr;
  idxEntries = 0;
}

int wpIndexEntryCount() { return idxEntries; }

namespace {

// The references of an entry as the index shows them, into out.
void idxRefsText(const IndexEntry* e, int sectNum, std::string& out) {
  char buf[40];
  for (const IndexRefBlock* b = e->refs; b; b = b->next)
    for (int i = 0; i < b->count; ++i) {
      const IndexRef& r = b->refs[i];
      wpPageRefFormat(buf, r.style >= 1 && r.style <= 3 ? r.style : 1, r.page, sectNum ? r.sect : 0, '-');
      if (!out.empty()) out += ", ";
      out += buf;
    }
}

void idxVisitLevel(const IndexLevel* level, int depth, WpIndexVisit visit, void* user, int sectNum) {
  if (!level) return;
  for (const IndexBlock* b = level->first; b; b = b->next)
    for (int i = 0; i < b->count; ++i) {
      std::string refs;
      idxRefsText(b->entries[i], sectNum, refs);
      visit(depth, b->entries[i]->text, refs.c_str(), user);
      idxVisitLevel(b->entries[i]->sub, depth + 1, visit, user, sectNum);
    }
}

}  // namespace

void wpIndexVisit(WpIndexVisit visit, void* user, int sectNum) { idxVisitLevel(idxRoot, 0, visit, user, sectNum); }

// ---- writing -----------------------------------------------------------------------------------

namespace {

struct IdxWriter {
  GenLineTpl tpl;
  WpFmtRec fmt;
  WpLineNode* out;
  uint8_t font;         // the font in effect at the end of what was written
  int written;          // lines written since the start or the last heading
  int lastHead;         // letter of the last heading
};
IdxWriter iw;

const WpGenSettings& settings() { return wpCtx.cx_doc->dc_opts.op_settings; }

// Writes the two font codes of a change from the current font to font at
// buf; the bytes written (0 when the slot cannot be made or nothing changes).
int fontChange(uint8_t* buf, int font, uint8_t* current) {
  if (font == *current || wpFontVariant(font) != 1) return 0;
  int n = wpPutFontCode(buf, 0, *current);
  n = wpPutFontCode(buf, n, font);
  *current = static_cast<uint8_t>(font);
  return n;
}

int useFormat(int align, int indent, int font) {
  iw.fmt.fm_align = static_cast<uint8_t>(align);
  iw.fmt.fm_indent = static_cast<int16_t>(indent);
  iw.fmt.fm_pitch = static_cast<uint16_t>(wpFontLinesPerInch(font));
  return wpGenFmtUse(&iw.tpl, &iw.fmt);
}

int idxHeading(int letter, int before) {
  const WpGenSettings& s = settings();
  uint8_t text[16];
  const uint8_t was = iw.font;
  int n = fontChange(text, s.idxHeadFont, &iw.font);
  if (!useFormat(s.idxHeadAlign, 0, iw.font)) return 0;
  if (letter >= TK_FIRST) {
    text[n++] = TK_CODE;
    text[n++] = C1_LITERAL;
    text[n++] = static_cast<uint8_t>(letter);
    text[n++] = TK_CODE;
  } else {
    text[n++] = static_cast<uint8_t>(letter);
  }
  text[n++] = TK_EOL;
  if (before) wpGenBlankLines(&iw.tpl, &iw.fmt, s.idxHeadBefore, &iw.out);
  iw.tpl.font = was;
  WpLineNode* line = wpGenLineNew(&iw.out, &iw.tpl);
  if (!line) return 0;
  WpTextChunk* c = wpChunkAppend(line, n);
  if (!c) return 0;
  std::memcpy(c->ck_text, text, static_cast<size_t>(n));
  iw.tpl.font = iw.font;
  wpGenBlankLines(&iw.tpl, &iw.fmt, s.idxHeadAfter, &iw.out);
  return 1;
}

// Appends the separator by setting and numbering; *fillChar gets the leader.
int putSeparator(uint8_t* b, int sep, int numAlign, uint8_t* fillChar) {
  if (sep < 1 || sep > 3) sep = 1;
  if (sep == 1) {
    b[0] = ',', b[1] = TK_BLANK, b[2] = TK_BLANK;
    *fillChar = TK_BLANK;
  } else if (sep == 2) {
    b[0] = b[1] = b[2] = TK_BLANK;
    *fillChar = TK_BLANK;
  } else {
    b[0] = numAlign == 2 ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>('.');
    b[1] = b[2] = '.';
    *fillChar = '.';
  }
  return 3;
}

int idxEntryLine(const IndexEntry* e, int level, int flag) {
  const WpGenSettings& s = settings();
  int width = s.idxRight - s.idxLeft;  // the width the re-flow gives these lines
  int indent = 0;
  const int step = s.idxLevelIndent;
  if (step > 0) {
    const int lv = std::min(level, width / step);
    indent = step * lv;
    width -= indent;
  } else if (step < 0) {
    const int lv = std::min(level, s.idxLeft / -step);
    indent = step * lv;
    width -= indent;
  }
  if (width < 1) width = 1;
  const uint8_t was = iw.font;
  int len = fontChange(wpGenWork, level ? s.idxSubFont : s.idxMainFont, &iw.font);
  const int lead = len;
  iw.tpl.font = was;
  if (!useFormat(1, indent, iw.font)) return 0;
  if (level == 0 && flag) wpGenBlankLines(&iw.tpl, &iw.fmt, s.idxMainBefore, &iw.out);
  GenLineReq rq{};
  rq.width = static_cast<uint16_t>(width > 65535 ? 65535 : width);
  rq.numAlign = s.idxNumAlign == 1 ? 2 : 1;
  rq.font = iw.font;
  rq.lineTpl = &iw.tpl;
  rq.fmtTpl = &iw.fmt;
  rq.text = wpGenWork + lead;
  auto room = [&](int n) {
    if (len + n < WP_GEN_WORK - 1) return 1;
    wpGenWork[len] = 0;
    rq.len = static_cast<int16_t>(len + 1);
    if (!wpGenLayout(&rq, &iw.out, 0)) return 0;
    len = rq.len - 1;
    return 1;
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(e->text); *p; ++p) {
    if (!room(4)) return 0;
    if (*p == ' ') {
      wpGenWork[len++] = TK_BLANK;
    } else if (*p >= TK_FIRST) {
      wpGenWork[len++] = TK_CODE;
      wpGenWork[len++] = C1_LITERAL;
      wpGenWork[len++] = *p;
      wpGenWork[len++] = TK_CODE;
    } else {
      wpGenWork[len++] = *p;
    }
  }
  if (e->refs) {
    std::string refs;
    char buf[40];
    int first = 1;
    for (const IndexRefBlock* b = e->refs; b; b = b->next)
      for (int i = 0; i < b->count; ++i) {
        const IndexRef& r = b->refs[i];
        wpPageRefFormat(buf, r.style >= 1 && r.style <= 3 ? r.style : 1, r.page, s.idxSectNum ? r.sect : 0, '-');
        const int bl = static_cast<int>(std::strlen(buf));
        if (first) {
          if (!room(3 + bl)) return 0;
          if (len > lead) {
            rq.fillAt = wpGenWork + len;
            len += putSeparator(wpGenWork + len, s.idxSeparator, rq.numAlign, &rq.fillChar);
          }
          rq.numsAt = wpGenWork + len;
        } else {
          if (!room(2 + bl)) return 0;
          wpGenWork[len++] = ',';
          wpGenWork[len++] = TK_BLANK;
        }
        std::memcpy(wpGenWork + len, buf, static_cast<size_t>(bl));
        len += bl;
        first = 0;
      }
  }
  wpGenWork[len] = 0;
  rq.len = static_cast<int16_t>(len + 1);
  iw.tpl.font = was;
  return wpGenLayout(&rq, &iw.out, 1);
}

int idxWriteLevel(const IndexLevel* level, int depth) {
  if (!level) return 1;
  const WpGenSettings& s = settings();
  for (const IndexBlock* b = level->first; b; b = b->next)
    for (int i = 0; i < b->count; ++i) {
      const IndexEntry* e = b->entries[i];
      if (wpCtx.cx_abort) return 0;
      if (depth == 0 && s.idxHeadCase) {
        const int c0 = static_cast<unsigned char>(e->text[0]);
        int letter = c0;
        if (s.idxHeadCase == 1) letter = chrLowerMap ? chrLowerMap[c0] : (c0 >= 'A' && c0 <= 'Z' ? c0 + 32 : c0);
        else letter = chrUpperMap ? chrUpperMap[c0] : (c0 >= 'a' && c0 <= 'z' ? c0 - 32 : c0);
        const int isLetter = chrClassTable ? (chrClassTable[c0] & CHR_LETTER) != 0
                                           : ((c0 | 32) >= 'a' && (c0 | 32) <= 'z');
        if (letter != iw.lastHead && isLetter) {
          if (!idxHeading(letter, iw.written)) return 0;
          iw.lastHead = letter;
          iw.written = 0;
        }
      }
      if (!idxEntryLine(e, depth, iw.written)) return 0;
      iw.written = 1;
      if (!idxWriteLevel(e->sub, depth + 1)) return 0;
    }
  return 1;
}

}  // namespace

namespace {

// Writes the index after *out: the area start line, then the entries.
int wpIndexWrite(WpLineNode** out) {
  WpDocRec* doc = wpCtx.cx_doc;
  const WpGenSettings& s = settings();
  iw = IdxWriter{};
  iw.font = wpCtx.cx_cur.cu_font;
  iw.out = *out;
  int ruler = doc->dc_ruler ? wpRulerFind(doc->dc_ruler, doc) : 0;
  if (!ruler && doc->dc_ruler) ruler = wpRulerAdd(doc->dc_ruler, doc, 1);
  iw.fmt.fm_ruler = static_cast<uint16_t>(ruler);
  iw.fmt.fm_right = static_cast<uint16_t>(s.idxRight);
  iw.fmt.fm_left = static_cast<uint16_t>(s.idxLeft);
  iw.fmt.fm_pitch = doc->dc_defPitch;
  iw.fmt.fm_spacing = 2;
  iw.tpl.flags = LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT;
  iw.tpl.right = static_cast<uint16_t>(s.idxRight);
  iw.tpl.left = static_cast<uint16_t>(s.idxLeft);
  const int restart = doc->dc_pageWordB != 0;
  if (!wpGenAreaStart(&iw.out, &iw.tpl, s.idxMainFont, PB_F_INDEX, restart)) return 0;
  iw.lastHead = -1;
  const int ok = idxWriteLevel(idxRoot, 0);
  *out = iw.out;
  return ok;
}

}  // namespace

void wpIndexGenerate() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  WpCursor& cu = wpCtx.cx_cur;
  wpIndexFree();
  char progress[128];
  msgGetText(WP_MSG_INDEX_SCAN, progress, sizeof progress);
  int notice = 0;
  if (doc->dc_optBits & WP_OPT_GEN_INDEX) {
    if (!wpGenAreaRemove(PB_F_INDEX)) {
      if (wpCtx.cx_abort) wpRedisplayFull();
      return;
    }
  }
  if (!(doc->dc_optBits & WP_OPT_INDEX)) {
    notice = 1;
  } else {
    wpCursorDocStart();
    GenProgress shown{progress};
    for (;;) {
      wpGenProgress(&shown, cu.cu_sectNum, cu.cu_pageNum);
      WpLineNode* line = cu.cu_line;
      if (line->ln_kind & LK_INDEX) {
        const int style = cu.cu_sect && cu.cu_sect->pageNumStyle ? cu.cu_sect->pageNumStyle : 1;
        for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
          for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
            const uint8_t* p = c->ck_text + i;
            if (p[0] == TK_MARK && p[2] == MK_INDEX && i + p[1] + 5 <= c->ck_len)
              wpIndexAddMarkAt(reinterpret_cast<const char*>(p + 3), p[1], cu.cu_pageNum, cu.cu_sectNum, style);
          }
      }
      wpCursorDown();
      if (wpCtx.cx_abort || cu.cu_line == line) break;
    }
    if (!idxRoot) {
      wpCursorDocStart();
      notice = 1;
    } else {
      msgInfof("%s", msgGetText(WP_MSG_INDEX_WRITE, nullptr));
      wpGenAppendArea(PB_F_INDEX, wpIndexWrite, WP_MSG_INDEX_MEMORY);
    }
  }
  wpIndexFree();
  wpWinSyncRepaint();
  if (notice) wpGenNotice(WP_MSG_NO_INDEX_ENTRIES);
  if (wpCtx.cx_abort) wpRedisplayFull();
}
