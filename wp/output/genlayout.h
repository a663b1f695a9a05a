// Generated paragraphs of the index and the table of contents: one entry's
// codes (an optional font change, the text, a three-character separator and
// the page numbers) built in the module's 6,144-byte work area and broken
// into new document lines after an output line, with a leader before page
// numbers that stand at the right edge. Also the small line operations both
// generators share: a new line from a template, an empty last line, blank
// lines, the last line joined back, and a notice that waits for a key.
// What a reader must not get wrong: the layout works in place in the work
// area and keeps fillAt and numsAt valid as the buffer moves; it keeps one
// static state and serves one paragraph at a time.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

enum {
  WP_GEN_WORK = 6144,       // bytes of the work area
  WP_GEN_LINE_CODES = 720,  // most codes on one generated line
};
// The work area; a generated paragraph ends with a zero byte.
extern uint8_t wpGenWork[WP_GEN_WORK];

// What new lines are made of.
struct GenLineTpl {
  uint16_t flags;  // ln_flags
  uint16_t kind;   // ln_kind
  uint16_t fmt;    // format index
  uint16_t right;  // edges in twips
  uint16_t left;
  uint8_t font;    // font at the line start
};

// The layout request; the layout updates len, fillAt, numsAt and text.
struct GenLineReq {
  int16_t len;        // bytes in use, with the ending zero
  uint16_t width;     // width of one line in twips
  uint8_t* text;      // where measuring starts (codes before it are not measured); null: the start
  uint8_t* fillAt;    // the separator's first code, or null
  uint8_t* numsAt;    // the first page number's first code, or null
  GenLineTpl* lineTpl;
  WpFmtRec* fmtTpl;   // the format whose index lineTpl carries
  uint8_t numAlign;   // 1 numbers follow the text; 2 right edge behind a leader
  uint8_t fillChar;   // leader character: 228 or '.'
  uint8_t font;       // the font every code is measured in
};

// Lays out the work area from text: full lines become lines after *out (which
// then names the last one). With final 0 the unfinished last line stays at
// the start of the work area; with final 1 it is written too and the area is
// left empty. 1, or 0 when memory ran out.
int wpGenLayout(GenLineReq* rq, WpLineNode** out, int final);
// A new line after *out made from the template (edges and flags as given);
// *out then names it. Null when memory ran out.
WpLineNode* wpGenLineNew(WpLineNode** out, const GenLineTpl* tpl);
// Finds or adds fmt in the current document and records its index in tpl;
// the index, or 0 when it could not be added.
int wpGenFmtUse(GenLineTpl* tpl, const WpFmtRec* fmt);
// An empty last line holding 239 after *line (format of that line, or 1
// after the head line); *line names it. 1, or 0 when memory ran out.
int wpGenBreakLine(WpLineNode** line);
// count lines without text after *out, in the template's format (found or
// added first; nothing when it cannot be).
void wpGenBlankLines(GenLineTpl* tpl, const WpFmtRec* fmt, int count, WpLineNode** out);
// Makes line the document's last line again (its first 238 back to 239).
// 1, or 0 when memory ran out.
int wpGenJoinLine(WpLineNode* line);
// Shows message number and waits for any key.
void wpGenNotice(int number);
