// Typed arguments of the word processor's block and search commands: the
// input is a text, a byte 0, then a byte that picks the argument kind, the
// command type and the trim word. The text goes through the argument checker
// of typed command lines, the search option and pattern readers, the range
// and target resolvers and a find over a small document (marking by keys, if
// a text asks for it, reads Escape). Whatever the text, the cursor ends
// where it was, no cursor marker stays in the text and the block is cleared.
#include <cstring>

#include "core/strtab.h"
#include "fuzz.h"
#include "lang/commands/cmd.h"
#include "lang/expr/parse.h"
#include "supervisor/tables/overlay.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/find.h"
#include "wp/model/fonts.h"
#include "wp/edit/range.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"

namespace {

Overlay fuzzWord;

// The word processor's overlay (its keywords, letters and coordinate
// characters) as the module's texts; once per process.
void fuzzWordReady() {
  fuzzEvalReady();
  if (fuzzWord.block) return;
  const char* name = strTabName(&strTabModuleLibs, 2);
  if (!name || !ovOpen(&fuzzWord, (std::string(fuzzRoot()) + "/zqsys/" + name).c_str()) || !ovLoad(&fuzzWord, 1)) {
    std::fprintf(stderr, "fuzz: the word processor's overlay did not load\n");
    std::abort();
  }
}

// Two paragraphs, the second of two lines, with a tab and a literal code.
WpDocRec* fuzzDoc() {
  WpDocRec* doc = wpDocNew("fuzz");
  if (!doc) return nullptr;
  WpFmtRec f{};
  f.fm_ruler = 0;
  f.fm_right = 60 * 144;
  f.fm_pitch = 10;
  f.fm_align = 1;
  f.fm_spacing = 2;
  wpFmtAdd(&f, doc);
  // One fixed width for every character.
  if (WpFontSlot* slot = static_cast<WpFontSlot*>(wpAlloc(sizeof(WpFontSlot)))) {
    std::memset(slot, 0, sizeof *slot);
    slot->fs_fixed = 144;
    slot->fs_slot = 1;
    if (doc->dc_fonts[0]) wpFontSlotFree(doc->dc_fonts[0]);
    doc->dc_fonts[0] = slot;
  }
  wpCtx.cx_cur.cu_cwStale = 1;
  const char* lines[] = {"One two. Three\xEE", ("four\xE2" "five six\xEE"), "seven \xF1\x01\xE9\xF1 end\xEF"};
  const uint16_t flags[] = {LN_PARA_FIRST | LN_PARA_END, LN_PARA_FIRST, LN_PARA_END};
  for (int i = 0; i < 3; ++i) {
    WpLineNode* n = wpNodeNewBefore(doc->dc_head);
    n->ln_fmt = 1;
    n->ln_right = 60 * 144;
    n->ln_flags = flags[i];
    const size_t len = std::strlen(lines[i]);
    WpTextChunk* c = wpChunkAppend(n, static_cast<int>(len));
    if (!c) continue;
    for (size_t k = 0; k < len; ++k)
      c->ck_text[k] = lines[i][k] == ' ' ? static_cast<uint8_t>(TK_BLANK) : static_cast<uint8_t>(lines[i][k]);
  }
  return doc;
}

std::vector<uint8_t> fuzzStream;
void fuzzParams(std::initializer_list<const char*> texts, int flag, const char* range) {
  fuzzStream.clear();
  for (const char* t : texts) {
    fuzzStream.push_back(CP_TEXT);
    fuzzStream.insert(fuzzStream.end(), t, t + std::strlen(t));
    fuzzStream.push_back(0);
  }
  if (flag >= 0) fuzzStream.push_back(static_cast<uint8_t>(flag));
  if (range) {
    fuzzStream.push_back(CP_TEXT);
    fuzzStream.insert(fuzzStream.end(), range, range + std::strlen(range));
    fuzzStream.push_back(0);
  }
  fuzzStream.push_back(0);
  cmdCursor = fuzzStream.data();
}

bool fuzzMarkerLeft(WpDocRec* doc) {
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next)
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i + 1 < c->ck_len; i += wpCodeLen(c->ck_text + i))
        if (c->ck_text[i] == TK_CODE && c->ck_text[i + 1] == C1_MARKER) return true;
  return false;
}

}  // namespace

KORVE_FUZZ_TARGET(wprange) {
  fuzzWordReady();
  const size_t split = fuzzSplit(data, size);
  FuzzText text(data, split);
  const int pick = split + 1 < size ? data[split + 1] : 0;
  // The argument checker, for every kind the pick byte names.
  tokPos = text.get();
  tokAt = nullptr;
  cmdParamHint = static_cast<uint16_t>(pick);
  wpArgScan();
  cmdParamHint = 0xFFFF;
  tokPos = tokAt = nullptr;
  // The option and pattern readers.
  WpSearchOpts o{};
  if (wpSearchOptions(text.get(), &o, pick & 1)) wpPatternCompile(text.get(), o.w[WP_SO_CASE]);
  // The resolvers and a find on a document of their own.
  Overlay* keepModule = ovModule;
  ovSetModule(&fuzzWord);
  WpDocRec* keepDoc = wpCtx.cx_doc;
  WpDocRec* doc = fuzzDoc();
  if (doc) {
    wpCtx.cx_doc = doc;
    wpCtx.cx_winCopy.wr_top = 2, wpCtx.cx_winCopy.wr_bottom = 20;
    wpCtx.cx_winCopy.wr_left = 2, wpCtx.cx_winCopy.wr_right = 79;
    wpCursorDocStart();
    wpCursorDown();
    const WpCursor at = wpCtx.cx_cur;
    fuzzParams({text.get()}, -1, nullptr);
    wpRangeResolve(1 + (pick >> 1) % 5, (pick >> 4) & 1);
    if (wpCtx.cx_cur.cu_line != at.cu_line || wpCtx.cx_cur.cu_pos != at.cu_pos) __builtin_trap();
    wpSel = WpSelection{};
    wpSelKind = WP_SEL_CHAR;
    fuzzParams({text.get()}, -1, nullptr);
    wpTargetResolve();
    wpPosRestore(&at);
    // A find of the text's first characters with the text as options, and
    // the text as the block when the pick byte asks for one.
    char pattern[8] = {};
    std::strncpy(pattern, text.get(), sizeof pattern - 1);
    fuzzParams({pattern, pick & 2 ? "m" : ""}, pick & 2 ? 1 : 0, pick & 2 ? text.get() : nullptr);
    wpFindCmd();
    if (fuzzMarkerLeft(doc) || wpCtx.cx_findMarker || wpSel.sl_start) __builtin_trap();
    wpCtx.cx_doc = keepDoc;
    wpDocFree(doc);
  }
  cmdCursor = nullptr;
  wpSel = WpSelection{};
  wpSelKind = WP_SEL_CHAR;
  wpCtx.cx_lastSearch = 0;
  wpCtx.cx_abort = 0;
  wpCtx.cx_findText[0] = wpCtx.cx_findOpts[0] = 0;
  ovSetModule(keepModule);
  fuzzEvalEnd();
  return 0;
}
