// Lines of documents: the codes a document file brings into a line (plain
// characters, tokens, 241 codes and 243 marks with their payloads). The input
// is the line's codes; they are laid into chunks at code boundaries with the
// closing bytes of 241 and 243 codes in place, as a document reader hands them
// over, and the line is walked forward, back and for its marks, read as a
// table row, and packed.
#include <cstring>

#include "fuzz.h"
#include "wp/model/model.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"

namespace {

// The codes with the framing a reader checks: zero bytes become blanks, a
// code cut at the end is dropped, and the closing bytes of 241 and 243 codes
// are set. Chunks of up to 32 bytes, never splitting a code.
void wpLineFrom(WpLineNode* line, const uint8_t* data, size_t size) {
  std::vector<uint8_t> codes(data, data + size);
  size_t at = 0, chunkStart = 0;
  auto flush = [&](size_t end) {
    if (end == chunkStart) return;
    WpTextChunk* c = wpChunkAppend(line, static_cast<int>(end - chunkStart));
    if (!c) return;
    std::memcpy(c->ck_text, codes.data() + chunkStart, end - chunkStart);
    c->ck_text[end - chunkStart] = 0;
    chunkStart = end;
  };
  while (at < codes.size()) {
    uint8_t* p = codes.data() + at;
    if (*p == 0) *p = ' ';
    size_t n = 1;
    if (*p == TK_CODE) n = 4;
    else if (*p == TK_MARK) n = at + 1 < codes.size() ? static_cast<size_t>(p[1]) + 5 : 5;
    if (at + n > codes.size()) break;
    if (*p == TK_CODE) p[3] = TK_CODE;
    if (*p == TK_MARK) {
      p[n - 2] = p[1];
      p[n - 1] = TK_MARK;
    }
    if (at + n - chunkStart > 32) flush(at);
    at += n;
  }
  flush(at);
}

}  // namespace

KORVE_FUZZ_TARGET(wpline) {
  WpLineNode line{};
  line.ln_prev = line.ln_next = &line;
  wpLineFrom(&line, data, size);
  wpWalkStart(&line);
  int steps = 0;
  for (; steps < 100000; ++steps) {
    wpWalkNext();
    if (!wpWalker.wk_code) break;
  }
  for (int back = 0; back <= steps + 1; ++back) wpWalkPrev();
  wpWalkStart(&line);
  wpWalkToEnd();
  wpWalkReadBack();
  for (int sub = 0; sub < 20; ++sub) {
    uint8_t font = 0;
    wpWalkStart(&line);
    wpWalkFindMark(sub, &font);
  }
  wpWalkStart(&line);
  for (int shown = 0; shown < 100000; ++shown) {
    wpWalkNextShown();
    if (!wpWalker.wk_code) break;
  }
  WpTblHeader h;
  wpTblHeaderGet(&line, &h);
  wpTblNumber(&line);
  wpTblColNum(&line);
  wpChunkPack(&line);
  wpWalkStart(nullptr);
  wpChunksFree(&line);
  return 0;
}
