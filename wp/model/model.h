// The word processor's in-memory document: a record that owns a circular list
// of line nodes, each holding its codes in a chain of small text chunks, and the
// tables the lines refer to by 16-bit index (formats, sections, rulers, ruler
// names, side lists, font slots). Every later part of the word processor reads
// and changes documents only through these records and operations.
// What a reader must not get wrong: a 241 code (4 bytes) or a 243 mark (L + 5
// bytes) never straddles two chunks; a chunk is never resized in place; index 0
// of every table means "none" and indices never move.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cipher.h"
#include "core/file.h"
#include "print/base/fontid.h"
#include "supervisor/tables/paper.h"

// ---- Token codes: bytes from 224 up inside the text ------------------------
enum : uint8_t {
  TK_FIRST = 224,           // codes from here on are tokens
  TK_HYPHEN = 224,          // hyphen put at a line break by hyphenation (shown '-')
  TK_TAB = 226,             // tab to the next ruler stop of kind mask 1
  TK_INDENTTAB = 227,       // indent tab (mask 3); sets the paragraph's left edge
  TK_BLANK = 228,           // blank between words, a break point (shown ' ')
  TK_JUSTBLANK = 232,       // justification blank, written anew at every reformat
  TK_SOFTHYPHEN = 233,      // soft hyphen at a line end (shown '-')
  TK_FIELD_OPEN = 236,      // start of a merge field (shown '<')
  TK_FIELD_CLOSE = 237,     // end of a merge field (shown '>')
  TK_EOL = 238,             // line end; a hard return on a LN_PARA_END line
  TK_EOD = 239,             // end of the document: the last line's line end
  TK_CODE = 241,            // 4 bytes: 241, type, value, 241
  TK_MARK = 243,            // L + 5 bytes: 243, L, sub-type, L payload bytes, L, 243
  TK_SOFTHYPHEN_IN = 244,   // soft hyphen inside a line (no column)
  TK_FILL = 245,            // filler left by deletion; every reader skips it
  TK_SOFT_END = 247,        // end of a line broken inside a paragraph
  TK_HYPH_POS = 248,        // hyphenation position
  TK_HIDE_ON = 249,         // start of hidden text
  TK_HIDE_OFF = 250,        // end of hidden text
  TK_INDENT_HOLD = 251,     // place-holder of indent tabs while a paragraph re-flows
  TK_IDX_END = 252,         // end of an index entry
  TK_HYPH_OFF = 255,        // automatic hyphenation off for the rest of a pass
};

// Types of the 241 code (its second byte; the third is the value).
enum : uint8_t {
  C1_LITERAL = 1,     // the value is a character shown unchanged
  C1_FONT = 241,      // font change: the value is the new font code
  C1_MARKER = 242,    // cursor marker: the value is a marker slot 1..9
  C1_TOC_ON = 247,    // start of a table-of-contents entry
  C1_TOC_OFF = 248,   // end of a table-of-contents entry
  C1_KEEP_ON = 249,   // start of a keep-together area (value 204), alone on a code line
  C1_KEEP_OFF = 250,  // end of a keep-together area (value 185)
  C1_ANCHOR = 251,    // window anchor: the value is the window number's low byte
};

// Sub-types of the 243 mark (its third byte).
enum : uint8_t {
  MK_POSITION = 1,    // 6 bytes: word stop, signed word width, kind byte, 0
  MK_NOTE = 2,        // footnote reference: word shown number at 0, word key at 4
  MK_PARANUM = 3,     // paragraph number
  MK_LITERAL = 224,   // byte 0 is a character shown unchanged
  MK_HEADER = 241,    // document header mark / page mark: the 40-byte page-break data
  MK_NAMED = 242,     // named mark: 4-byte id of a WpMarkRec
  MK_INDEX = 247,     // index entry text, ended by 252
  MK_DOCPOS = 248,    // position mark: 4-byte id of the WpDocRec
  MK_TABLE = 252,     // table header mark (WpTblHeader), first code of a table line
  MK_GRAPH = 253,     // graph reference: word graph number, word line index
  MK_HIDREF = 254,    // hidden text taken out: word side-list index
};

enum : uint8_t { POS_KIND_ALIGN = 251 };  // MK_POSITION kind byte of an alignment shift

// ---- Line nodes -------------------------------------------------------------
// ln_flags: paragraph and content bits.
enum : uint16_t {
  LN_PARA_FIRST = 0x0001,
  LN_PARA_END = 0x0002,
  LN_HAS_MARKREC = 0x0010,     // holds 243/242 codes
  LN_GRAPH_SIDE1 = 0x0020,     // text beside a graph at the left edge
  LN_GRAPH_SIDE2 = 0x0040,     // text beside a graph at the right edge
  LN_GRAPH = 0x0080,           // the line of a graph's 243/253 code
  LN_HAS_INDENTTAB = 0x0100,
  LN_HAS_NOTE = 0x0200,        // holds a footnote reference 243/2
  LN_HAS_SOFTHYPHEN = 0x0400,  // holds a 224 or 233
  LN_INDENTED = 0x0800,        // left edge set by an earlier indent tab of the paragraph
  LN_REFORMAT = 0x1000,
  LN_HAS_HIDREF = 0x2000,      // holds 243/254 codes
  LN_HAS_FIELD = 0x4000,       // holds 236 codes
  LN_CODELINE = 0x8000,        // holds only a keep-together code and a line end
  LN_GRAPH_ANY = 0x00E0,
  LN_HAS_REFS = 0x2210,        // marks, footnotes or hidden text that the line refers to
};
// ln_kind: kind and state bits.
enum : uint16_t {
  LK_HEAD = 0x0002,       // the list head node
  LK_PAGE_HARD = 0x0004,  // page break placed by the user
  LK_PAGE_SOFT = 0x0008,  // page break placed by pagination
  LK_TABLE = 0x0010,
  LK_NEW = 0x0020,        // made by reformatting or pasting, not laid out yet
  LK_SPACING = 0x0040,    // table line-spacing line
  LK_MARKER = 0x0080,     // holds a cursor marker, a window anchor or a position mark
  LK_BLOCK = 0x0100,      // lies in the marked block
  LK_TOC = 0x0200,
  LK_INDEX = 0x0400,
  LK_HIDDEN = 0x1000,
  LK_PARANUM = 0x2000,
  LK_PAGE_ANY = 0x000C,
};
// The two masks of an ordinary text line (wpIsTextLine).
enum : uint16_t { LN_NOT_TEXT = 0x8080, LK_NOT_TEXT = 0x006C };

// n + 7 bytes on the original platform: n code bytes and a terminating zero.
struct WpTextChunk {
  WpTextChunk* ck_next;  // next chunk of the line, null at the last
  uint16_t ck_len;       // number of code bytes
  uint8_t ck_text[];     // ck_len codes, then one zero byte
};

struct WpLineNode {
  WpLineNode* ln_prev;
  WpLineNode* ln_next;
  WpTextChunk* ln_text;  // first chunk; null for a line without text
  uint16_t ln_flags;     // LN_* bits
  uint16_t ln_kind;      // LK_* bits
  uint16_t ln_fmt;       // index of the line's WpFmtRec
  uint16_t ln_right;     // right edge of the text, twips from the page's left edge
  uint16_t ln_left;      // left edge of the text, twips: the cursor's x at the line start
  uint8_t ln_font;       // font code in force at the line start
};

// Three zero bytes a walk or the cursor stands on when it has no code: the
// first for a line without text, the fifth past the last code, the ninth
// before the first. Never written.
extern const uint8_t wpEmptyText[12];
enum { WP_EMPTY_LINE = 0, WP_EMPTY_PAST = 4, WP_EMPTY_BEFORE = 8 };
inline uint8_t* wpEmptyAt(int at) { return const_cast<uint8_t*>(wpEmptyText + at); }

// ---- Table records ----------------------------------------------------------
// One per distinct line format, shared by the lines that have it.
struct WpFmtRec {
  uint16_t fm_ruler;   // ruler index in dc_rulers
  int16_t fm_indent;   // first-line offset in twips, negative for a hanging indent
  uint16_t fm_right;   // right margin in twips
  uint16_t fm_left;    // left margin in twips
  uint16_t fm_pitch;   // character cells per inch (twips to screen columns)
  uint8_t fm_align;    // 0 justified, 1 left, 2 right, 3 centred
  uint8_t fm_spacing;  // line spacing in half lines: 2 is single spacing
};

// Tab stops: rl_count stops in increasing position, then an end entry whose
// position is 0. Allocated at wpRulerSize(n) bytes.
struct WpRulerStop {
  uint8_t rs_kind;   // kind bits (1 tab, 2 indent tab)
  uint16_t rs_pos;   // position in twips
};
struct WpRulerRec {
  uint16_t rl_count;
  WpRulerStop rl_stops[];  // rl_count + 1 entries
};
inline size_t wpRulerSize(int n) { return sizeof(WpRulerRec) + static_cast<size_t>(n + 1) * sizeof(WpRulerStop); }

// A named ruler setting of the ruler command.
struct WpRulerName {
  char rn_name[10];  // NUL-terminated
  uint16_t rn_fmt;   // index of the named line format
};

// One section's page format; a document's section table holds these, and the
// preferences hold the one new documents start from. Owns its 20 texts (null
// for an empty line).
struct WpPageFmt {
  // The 20 texts in a row, five lines each: header (all pages, or odd
  // pages), even header, footer (all pages, or odd pages), even footer.
  char* texts[20];
  char** hdrLines() { return texts; }
  char** hdrLinesEven() { return texts + 5; }
  char** ftrLines() { return texts + 10; }
  char** ftrLinesEven() { return texts + 15; }
  char* const* hdrLines() const { return texts; }
  char* const* ftrLines() const { return texts + 10; }
  uint8_t dateStyle;       // date field style: 1, 2 or the third style
  uint8_t ruleStyle;       // rule under the header and over the footer: 0 none, 1 single, 2 double
  uint8_t ftrRuleGap;      // lines between the footer rule and the footer
  uint8_t hdrRuleGap;      // lines between the header rule and the body
  uint8_t ftrMode;         // low nibble 0 every page, 1 first page only, 2 all but the first; high nibble 1 even pages differ
  uint8_t hdrMode;
  int16_t ftrGap;          // blank lines between the body and the footer
  int16_t hdrGap;          // blank lines between the header and the body
  int16_t pageNumStyle;    // 1 Arabic, 2 lower-case Roman, 3 upper-case Roman
  uint16_t startPage;      // number of the section's first page; 0 continues
  int16_t mirrorMargins;   // non-zero: even pages use the even margins
  int16_t leftMargin;      // twips
  int16_t rightMargin;     // twips from the page's right edge
  int16_t topMargin;
  int16_t bottomMargin;
  int16_t leftMarginEven;
  int16_t rightMarginEven;
  uint16_t pageWidth;      // twips
  uint16_t pageHeight;
  uint16_t linesPerPage;   // body lines per page
  int16_t lineDensity;     // 1: six lines per inch (240 twips), else eight (180)
  PaperRec paper;
};
using WpSectRec = WpPageFmt;
enum { WP_PAGEFMT_TEXTS = 20 };
inline char** wpPageFmtTexts(WpPageFmt* f) { return f->texts; }

// The 40-byte data of a page-break line and of the head node's header mark:
// little-endian words at any alignment (memGetShort / memPutShort).
enum {
  PB_SECT_INDEX = 0,  // index of the section's WpPageFmt
  PB_SECT_NUM = 2,    // section number shown to the user
  PB_FLAGS = 4,       // PB_F_* bits
  PB_PAGE = 6,        // number of the page that begins here
  PB_NOTE = 8,        // footnote number at the page start
  PB_COUNTERS = 10,   // 15 paragraph-number counters
  PB_SIZE = 40,
  PB_MARK_SIZE = 45,  // the whole mark: 243, 40, 241, data, 40, 243
};
enum : uint16_t { PB_F_INDEX = 0x1, PB_F_TOC = 0x2, PB_F_SECTION = 0x4, PB_F_UNSETTLED = 0x8 };

// A named mark (243/242 in the text carries mk_id).
struct WpMarkRec {
  WpMarkRec* mk_next;
  WpLineNode* mk_line;  // the line holding the mark's code
  char mk_name[12];     // up to 8 characters and the terminator
  uint32_t mk_id;       // what the text's mark carries in place of the record's address
};

// A footnote: the 243/2 reference in the text carries nr_key.
struct WpNoteRec {
  WpNoteRec* nr_next;
  uint16_t nr_key;
  uint16_t nr_count;   // texts (the footnote's lines)
  char* nr_texts;      // nr_count terminated texts one after another (owned), or null
  // Printing only, never saved: the note waits to print on this page, and
  // the number its reference showed.
  uint8_t nr_pending;
  uint16_t nr_printNum;
};

// A graph placed in the document (243/253 references it by gr_number).
struct WpGraphRec {
  WpGraphRec* gr_next;
  uint16_t gr_number;     // unique in the document
  uint16_t gr_placement;  // 0 lines of its own; 1 or 2 beside the text
  uint16_t gr_width;      // twips
  uint16_t gr_height;     // half lines
  uint16_t gr_side;       // beside text: 1 at the left edge, 0 at the right
  char gr_file[FILE_PATH_MAX];  // the CGM file
  uint16_t gr_textLeft, gr_textRight;    // edges of the text lines beside it
  uint16_t gr_graphLeft, gr_graphRight;  // the graph's own extent
};

// A document font slot (index = font code): the printer's widths of the
// font its description names (wp/model/fonts.h).
struct WpFontSlot {
  uint16_t* fs_widths;  // 256 widths in twips, or null for a fixed pitch
  uint16_t fs_exact;    // 1 when the printer had the font without substituting
  uint16_t fs_style;    // screen style word
  uint16_t fs_colour;   // screen colour; 0 draws in the window's text colour
  uint16_t fs_fixed;    // the fixed width in twips when fs_widths is null
  uint16_t fs_slot;     // slot number + 1
  FontId fs_desc;       // the font description
};
enum { WP_FONT_SLOTS = 128 };

// The index and contents settings of a document (66 bytes, copied from the
// preferences when a document is made). The fields stand in the order of the
// document file's settings block, whose 62 data bytes are these fields
// without the four pad bytes.
struct WpGenSettings {
  uint8_t idxHeadAlign;     // alignment of letter headings (0 justified, 1 left, 2 right, 3 centred)
  int16_t idxHeadBefore;    // blank lines before a letter heading
  int16_t idxHeadAfter;     // blank lines after a letter heading
  uint8_t idxHeadFont;      // font of letter headings
  uint8_t idxHeadCase;      // 0 no heading, 1 lower-case letter, else upper-case
  uint8_t idxMainFont;      // font of main entries
  uint8_t idxSubFont;       // font of sub-entries
  int16_t idxMainBefore;    // blank lines before a main entry
  int16_t idxLevelIndent;   // indent step per level, twips (negative: to the left)
  uint8_t idxNumAlign;      // 1 page numbers right-aligned behind a fill
  uint8_t idxSeparator;     // 1 comma and blanks, 2 blanks, 3 dots
  uint8_t idxSectNum;       // non-zero: references show section-page
  int16_t idxLeft;          // left edge of index lines, twips
  int16_t idxRight;         // right edge of index lines, twips
  uint8_t tocFont[5];       // font of each contents level
  int16_t tocBeforeNew[5];  // blank lines before an entry after another level
  int16_t tocBeforeSame[5]; // blank lines before an entry after the same level
  int16_t tocIndent[5];     // indent of each level, twips
  uint8_t tocNumAlign;
  uint8_t tocSeparator;
  uint8_t tocSectNum;
  int16_t tocLeft;
  int16_t tocRight;
};
static_assert(sizeof(WpGenSettings) == 66, "the settings block is 66 bytes");

// The document options record. The display and option Parts name its parts by
// meaning; both names are given.
struct WpDocOpts {
  char* op_texts[5];            // docket texts = userDicts: the five user dictionaries (owned)
  WpGenSettings op_settings;    // the 66 settings bytes (wpDocTakeViewOpts)
  uint8_t op_paraNumRestart;    // option byte 0 = paraNumRestart (1 restart per section)
  uint8_t op_paraNumStyle;      // option byte 1 = paraNumStyle
  uint8_t op_paraNumSep;        // option byte 2 = paraNumSep
  uint8_t op_spare;             // option byte 3, kept
};

// ---- The document -----------------------------------------------------------
struct WpDocRec {
  WpDocRec* dc_next;            // next in wpDocList
  WpNoteRec* dc_notes;          // footnotes, newest first
  WpGraphRec* dc_graphs;        // graphs, newest first
  WpLineNode* dc_head;          // head node of the circular line list
  WpFmtRec** dc_fmts;
  uint16_t dc_fmtCap, dc_fmtCount;    // 32 and 1 at start; index 0 never used
  WpSectRec** dc_sects;         // = wpSectTable
  uint16_t dc_sectCap, dc_sectCount;  // 10 and 1
  WpRulerRec** dc_rulers;
  uint16_t dc_rulerCap, dc_rulerCount;  // 32 and 1
  WpLineNode** dc_sides;        // detached line lists (hidden text, text held aside)
  uint16_t dc_sideCap, dc_sideCount;    // 32 and 1
  WpRulerName** dc_rulerNames;
  uint16_t dc_rulerNameCap, dc_rulerNameCount;  // 10 and 1
  WpFontSlot** dc_fonts;        // 128 slots; null is free
  uint8_t dc_fontDefault;       // font code of the base font
  uint16_t dc_tableCount;       // number given to the last table area
  uint16_t dc_tableGap;         // = tblColGap: gap between the columns of a new table, twips
  WpMarkRec* dc_marks;          // named marks, newest first
  char dc_name[522];            // the name as typed
  int16_t dc_kind;              // 1 plain text
  uint8_t dc_crlf;              // plain text read with CR LF line ends: written back with them
  uint8_t dc_textForm;          // WP_TF_* bits: how its text file was read, so that it is written back so
  uint16_t dc_changed;          // 3 after an edit; 1 after an automatic save; 0x4 relaid without an edit
  uint8_t dc_pwCheck[16];       // password check copy
  uint8_t dc_lock[17];          // lock record: check byte (0 = none) and 16 enciphered bytes
  void* dc_docket;              // copy of the file header as last read or written
  FileRec dc_file;              // FILE_OPEN in its flags while the file is open
  WpLineNode* dc_gotoFrom;      // positions kept by the goto command
  WpLineNode* dc_gotoTo;
  int16_t dc_hiddenMode;        // hidden-text state; wpHiddenCollapsed at creation
  WpRulerRec* dc_ruler;         // the default ruler (owned)
  uint16_t dc_defPitch;         // default line format: cells per inch
  uint16_t dc_defLeft;          // left margin, twips
  uint16_t dc_defRight;         // right margin, twips
  int16_t dc_defAlign;
  uint8_t dc_defSpacing;        // half lines
  int16_t dc_defIndent;         // first-line offset, twips
  int16_t dc_pageWordA;         // = noteWhere: footnotes at 1 the page bottom, 2 the section end, 3 the document end
  int16_t dc_pageWordB;         // = noteRestart: footnote numbers restart 0 never, 1 every page, 2 every section
  uint8_t dc_noteFont;          // = noteRefFont: font of footnote reference numbers
  int16_t dc_lingWordA;         // = langNum: language of the linguistic engines (1..13)
  int16_t dc_lingWordB;         // = keptChoice: the reformatter's limit of hyphenated lines in a row (0 none)
  int16_t dc_firstSect;         // = firstSectNum: number of the first section
  WpDocOpts dc_opts;
  uint8_t dc_lockSet;           // 1 while locked by the lock command in this run
  uint8_t dc_keepLines;         // = widowLines: widow and orphan lines
  int16_t dc_attrText;          // colour of the text (ColorEditing at creation)
  int16_t dc_attrFrame;         // colour of the frame (ColorStandard)
  int16_t dc_attrMark;          // dc_attrText with its nibbles exchanged
  int16_t dc_posRow;            // screen row kept with the position mark
  WpLineNode* dc_posLine;       // line holding this document's position mark, or null
  uint16_t dc_optBits;          // WP_OPT_* content bits
  uint32_t dc_id;               // what the text's position marks carry in place of the record's address
  CipherCtx dc_cipher;          // the document's password cipher (method 0: none)
};

// dc_optBits: content made in or pasted into the document.
enum : uint16_t {
  WP_OPT_HIDDEN = 0x1, WP_OPT_INDEX = 0x2, WP_OPT_KEEP = 0x4, WP_OPT_PAGEBREAKS = 0x8,
  WP_OPT_PARANUM = 0x10, WP_OPT_TOC = 0x20, WP_OPT_GEN_TOC = 0x40, WP_OPT_GEN_INDEX = 0x80,
};
enum : uint16_t { WP_CHANGED = 3 };

// dc_textForm: the form of the text file a plain-text document was read
// from. A document never read from one has none of them: it is written as
// UTF-8 with LF line ends, its last line ended.
enum : uint8_t {
  WP_TF_CP1252 = 0x1,  // the file was not UTF-8: read and written back as Windows-1252
  WP_TF_BOM = 0x2,     // the file began with a UTF-8 byte-order mark
  WP_TF_NOEND = 0x4,   // the file's last line had no line end (an empty file too)
};

// A character of a UTF-8 text file that Windows-1252 lacks: a literal mark
// that shows '?' (payload bytes 0 and 1) and carries the code point (bytes 2
// to 4, little-endian), so the text writer puts the character back. Ten
// bytes: 243, 5, 224, '?', '?', three bytes, 5, 243.
enum { WP_KEPT_PAYLOAD = 5, WP_KEPT_SIZE = WP_KEPT_PAYLOAD + 5 };
inline bool wpIsKeptMark(const uint8_t* p) { return p[0] == TK_MARK && p[2] == MK_LITERAL && p[1] == WP_KEPT_PAYLOAD; }
inline uint32_t wpKeptCp(const uint8_t* p) { return p[5] | (p[6] << 8) | (static_cast<uint32_t>(p[7]) << 16); }

// Growth steps of the tables.
enum { WP_FMT_STEP = 32, WP_SECT_STEP = 10, WP_RULER_STEP = 32, WP_SIDE_STEP = 32, WP_RNAME_STEP = 10 };

// Global anchors (null at start).
extern WpDocRec* wpDocList;     // open documents, linked through dc_next
extern WpDocRec* wpDocMade;     // the untitled document (its name is message 69)
extern WpDocRec* wpDocLoading;  // the document a load or import is building
enum { WP_MSG_UNTITLED = 69 };

// ---- Memory ------------------------------------------------------------------
// Every block of the document model comes from wpAlloc: zero-filled; a failure
// is reported by the allocator and sets the context's abort word, so the loops
// over lines stop. wpAllocHook is the allocator behind it (memAllocZero).
void* wpAlloc(size_t n);
extern void* (*wpAllocHook)(size_t n);
char* wpStrDup(const char* text);  // through wpAlloc; null text gives null
void wpFreeNull(void** pp);         // frees the block and clears the pointer
// Chunks and line nodes, the blocks a document has by the hundred thousand,
// come from wpBlockAlloc (zero-filled, through wpAlloc when it cannot serve
// them or while wpAllocHook is not the usual allocator) and go back only
// through wpBlockFree, never free(). wpBlockFree also takes any block from
// wpAlloc or malloc.
void* wpBlockAlloc(size_t n);
void wpBlockFree(void* p);
// A 32-bit id, never 0, for the records that marks in the text refer to.
uint32_t wpIdNew();

// ---- Codes -------------------------------------------------------------------
// The length of the code at p: 4 for 241, L + 5 for 243, else 1.
inline int wpCodeLen(const uint8_t* p) { return *p == TK_CODE ? 4 : *p == TK_MARK ? p[1] + 5 : 1; }
inline int wpIsLineEnd(int code) { return code == 0 || code == TK_EOL || code == TK_EOD; }

// ---- Chunks and nodes (null or 0 on failure, nothing changed) ---------------
WpTextChunk* wpChunkNew(int n);
// A new chunk holding a copy of the n codes at codes (and the zero byte after
// them), not filled first.
WpTextChunk* wpChunkNewCopy(const uint8_t* codes, int n);
// A new chunk of n codes that the caller writes every one of (only the link,
// the length and the closing zero set): the codes are not cleared first.
WpTextChunk* wpChunkNewUnwritten(int n);
WpTextChunk* wpChunkNewAfter(WpTextChunk* chunk, int n);
WpTextChunk* wpChunkNewBefore(WpLineNode* line, WpTextChunk* chunk, int n);
WpTextChunk* wpChunkNewFirst(WpLineNode* line, int n);
void wpChunkPrepend(WpLineNode* line, WpTextChunk* chunk);
WpTextChunk* wpChunkAppend(WpLineNode* line, int n);
void wpChunkSplice(WpTextChunk* chunk, WpTextChunk* chain);
WpTextChunk* wpChunkUnlink(WpLineNode* line, WpTextChunk* chunk);
void wpChunkRemove(WpLineNode* line, WpTextChunk* chunk);
void wpChunkDropCur(WpTextChunk* chunk);  // wpChunkRemove on the cursor line
void wpChunksFree(WpLineNode* line);
// Replaces chunk of line by a copy with n bytes inserted before its byte off
// (0 to its length): the new chunk, or null when memory ran out (the line
// unchanged).
WpTextChunk* wpChunkInsert(WpLineNode* line, WpTextChunk* chunk, int off, const uint8_t* bytes, int n);
// Puts the cursor on byte off of chunk, or, when off is the chunk's length,
// on what follows it (the next chunk's first code, or past the line's end).
void wpCursorPlace(WpTextChunk* chunk, int off);
// Squeezes filler out of every chunk and drops chunks of filler only. The
// cursor, when it stood on a code of a replaced chunk, is put on the same code
// in the new chunk. A failed allocation stops the packing there.
void wpChunkPack(WpLineNode* line);

WpLineNode* wpNodeNewAfter(WpLineNode* line);
WpLineNode* wpNodeNewBefore(WpLineNode* line);
WpLineNode* wpNodeDupAfter(WpLineNode* line);  // the node's fields, no text
void wpNodeLinkAfter(WpLineNode* line, WpLineNode* node);
void wpNodeUnlinkFree(WpLineNode* line);       // not its chunks
void wpNodeDelete(WpLineNode* line);           // chunks, then the node
void wpNodeFree(WpLineNode* line);             // chunks and node, no unlinking
WpLineNode* wpNodeCopy(WpLineNode* line);      // unlinked copy with copies of its chunks
// Exchanges the places of the runs a..b and c..d (each keeps its order). The
// runs must not overlap and must not make up their whole circle together.
void wpNodeSwapRuns(WpLineNode* a, WpLineNode* b, WpLineNode* c, WpLineNode* d);
void wpLineListFree(WpLineNode* head);         // a whole circular list
// Gives the line a first chunk of n bytes holding one empty 243 mark of the
// sub-type (243, n-5, sub, n-5 zeros, n-5, 243); the payload, or null.
uint8_t* wpMarkChunkNew(WpLineNode* line, int n, int subType);
// Deletes a line merged into other: what its codes refer to is released
// (side lists, footnotes, named marks), its cursor markers, window anchors and
// position marks move to other and their owners are told. When memory runs
// out while a code moves, its owner forgets the line instead (marker slot
// cleared, anchor and dc_posLine null), so no owner is left on freed memory.
void wpLineDeleteKeep(WpLineNode* line, WpLineNode* other);
void wpSideListDrop(int n);  // side list n of the current document (0 < n < count)

// ---- Documents -----------------------------------------------------------------
WpDocRec* wpDocNew(const char* name);
// The untitled document from the preferences (stored in wpDocMade); the caller
// links it. Its font slots are made from the preference fonts (wpPrefFonts);
// a font that cannot be made fails the whole document.
WpDocRec* wpDocNewUntitled();
// Releases everything the document owns and unlinks it. An open file is
// closed, and deleted when it is empty and was created in this run
// (FILE_CREATED); an empty file the user opened stays.
void wpDocFree(WpDocRec* doc);
int wpDocTakePrefs(WpDocRec* doc);  // section index, 0 on failure
struct WpPrefs;
// The presets' layout, page, note, language and numbering values into doc.
void wpDocTakePrefValues(WpDocRec* doc, const WpPrefs* pf);
WpRulerRec* wpRulerDupDefault();
WpRulerRec* wpRulerCopy(const WpRulerRec* ruler);
void wpFontSlotFree(WpFontSlot* slot);
void wpNoteFree(WpNoteRec* note);
// A named mark for a line, pushed on the document's mark list; null when out of memory.
WpMarkRec* wpMarkRecNew(WpDocRec* doc, const char* name, WpLineNode* line);
// Unlinks a named-mark record from the current document's list and frees it.
void wpMarkRecDrop(WpMarkRec* mark);
// The current document's named-mark record that a 243/242 code carrying id
// refers to, or null.
WpMarkRec* wpMarkRecById(uint32_t id);
// The open document with that id (the list, the untitled, the loading and the
// current document are searched), or null.
WpDocRec* wpDocById(uint32_t id);

// Calls up into later parts of the word processor; each slot has a fallback
// and the one wiring place fills it.
struct WpCoreUpcalls {
  // One step of pending pagination; non-zero while more is to do
  // (fallback: clears the pending word and answers 0).
  int (*paginateOne)();
  // The document is being freed: when it is the linguistic engines' user
  // dictionary document, save that dictionary and forget it (fallback nothing).
  void (*userDictDocFree)(WpDocRec* doc);
  // The document display (fallbacks do nothing): repaint the current window
  // (clear: clear the text rows first; frame: draw the frame and make the
  // scroll bars), repaint a rectangle of it, draw the ruler for the cursor
  // line at a screen row (0: the window's ruler row), bring the scroll bars
  // up to date.
  void (*redisplay)(int clear, int frame);
  void (*redisplayArea)(int firstRow, int lastRow, int firstCol, int lastCol, int clear);
  void (*drawRuler)(int row);
  void (*hScrollSync)();
  void (*vScrollSync)();
  // The text of a paragraph-number mark (its payload) into out, which holds
  // at least 256 bytes; returns out (fallback: an empty text).
  char* (*paraNumText)(const uint8_t* payload, char* out);
  // Reformats the paragraph at the cursor, with repaint when asked
  // (fallback: clears the cursor line's reformat flag).
  void (*reformatAtCursor)(int repaint);
  // The status line's font indicator and mode indicators (fallback nothing).
  void (*fontIndicator)();
  void (*modeIndicators)();
  // The renumbering steps of paragraph numbers: renumbers the line's mark
  // from the running level and counters (c[1..15]), 1 when it was already
  // right, *noMark 1 when the line holds none (fallback: no marks); and
  // 1 when the line is where its paragraph's number counts (fallback 1).
  int (*paraNumLine)(WpLineNode* line, uint8_t* level, uint16_t* c, int* noMark);
  int (*paraNumCounts)(WpLineNode* line);
  // Repaints the cursor line from the cursor to the window's right edge, and
  // draws one line at a screen row (fallbacks do nothing).
  void (*redisplayCurLine)();
  void (*drawLine)(WpLineNode* line, int row, int clearRest);
  // Puts the collapsed hidden text of the 243/254 code under the cursor back
  // into the text (fallback nothing: the code stays).
  void (*hiddenExpand)();
  // Paginates the current document from a line while pagination runs during
  // editing: the result flags (0x4 it began a page earlier; fallback 0).
  int (*paginate)(WpLineNode* line);
  // The current window's frame (inactive: drawn as a window not current),
  // and the display's footnote-area memory cleared (fallbacks do nothing).
  void (*paintFrame)(int inactive);
  void (*noteCacheClear)();
  // The picture viewer: shows a CGM file on the screen until a key; 0 when
  // shown, 42 when the user stopped it, else the message number of what went
  // wrong (fallback 34837: this screen shows no pictures).
  int (*pictureView)(const char* path);
  // The picture conversion command over the rest of the command's bytes
  // (BMP into CGM, or CGM into a BMP of a chosen size); it reports by
  // message itself (fallback: the error tone).
  void (*pictureConvert)();
  // The clipboard's picture written as a new metafile under a name of its
  // own in the data folder, whose path goes to path (size bytes): 1; 0 after
  // the reason was shown (no picture on the clipboard, a name or write
  // failure). Fallback: 0 with the error tone.
  int (*pictureCapture)(char* path, int size);
};
extern WpCoreUpcalls wpCoreUp;
void wpCoreUpcallsReset();
