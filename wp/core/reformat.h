// The paragraph reformatter: re-breaks a paragraph's lines against their
// edges, one line per call, with justification, right and centred alignment,
// tabs, soft and automatic hyphenation and the 720-character cut, and writes
// each finished line's chunk with its content flags recomputed. Lines that
// are not text (page breaks, code lines, graph lines) met inside a paragraph
// are set aside while it re-flows and put back after its last line; they are
// never freed, even when a reformat stops half-way.
#pragma once
#include <cstdint>

#include "wp/core/model.h"

// Reformats *line: the text that no longer fits moves to the next line of
// the paragraph (flagged LN_REFORMAT), text is pulled up from the following
// lines while there is room. Nothing when reformatting is held (cx_state
// 0x8000) or the abort word is set.
void wpReformat(WpLineNode** line);
// Reformats the flagged lines of the paragraph from line on (the driver of
// the renumbering and pagination walks, which do not move the cursor).
void wpReformatFrom(WpLineNode* line);
// Sets LN_REFORMAT on line and the following lines of its paragraph.
void wpParaFlag(WpLineNode* line);
// An empty line after line (see the model's paragraph bits): hard gives a
// 238, otherwise a 239, and a 239 that line held becomes 238. Null when
// memory ran out or the abort word is set.
WpLineNode* wpLineNewEmpty(WpLineNode* line, int hard);

// The left edge an indent tab gave the paragraph (0 none); the driver resets
// it at every paragraph end.
extern int wpIndentPos;

// The hyphenation engine: fills pos with up to max entries (low byte: the
// number of letters before the break; flags above), and returns their count.
// The program's engine answers 0 (no result) until the linguistic engines
// come; tests install a fake.
enum : uint16_t { HY_NOHYPHEN = 0x1000, HY_CK = 0x0400, HY_DOUBLE = 0x4000, HY_SZ = 0x2000 };
extern int (*wpHyphenEngine)(const uint8_t* word, int len, int lang, uint16_t* pos, int max);
extern int wpHyphenEngineLang;  // the language the engine works in
void wpHyphenEngineReset();

// The reformatter's line buffer (it only grows, in 512-byte steps); freed
// when the module ends.
void wpReformatBufFree();

enum { WP_MSG_REFORMAT_STOPPED = 2200, WP_LINE_CHARS_MAX = 720 };
