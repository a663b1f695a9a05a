// The printer description record, which is also the print job record: the
// selected printer's resolution, fonts, papers, bins, pens, command strings and
// raster parameters, with the state of the job that runs on it and its 256
// font slots. Exactly one exists at a time (prDesc; null when none is
// selected). Everything a description holds (strings, lists, tables) is owned
// by it and freed with it; width and translation tables are shared between
// fonts by use count. The request protocol lives in supervisor/printcalls.h.
#pragma once
#include <cstdint>

#include "print/base/fontid.h"
#include "supervisor/base/printcalls.h"

struct PaperRec;
struct PrTextItem;  // an item of the page's text list
struct PrGraphic;   // an object of the page's graphic list

// Job states (pd_state).
enum PrJobState : int16_t { PRS_IDLE, PRS_OPEN, PRS_READY, PRS_PAGE, PRS_STOPPED, PRS_ABORTED };

enum : int {
  PR_MSG_NO_DRIVER = 34878,   // the description's driver is not in the driver table
  PR_MSG_NO_PRINTER = 34917,  // "no printer": a job cannot be opened
  PR_MSG_BAD_PORT_OP = 34938,
  PR_MSG_BUSY = 33842,        // the busy message of a print job
  PR_MSG_BUSY_PLOT = 33781,   // ... of the plotter
  PR_MSG_CANCEL = 33843,      // the cancel question: its second reply cancels
  PR_MSG_STOP = 33844,        // the stop question: its second reply stops
  PR_SLOTS = 256,
};

// ---- Counted strings
// A CStr is a length byte n, n bytes and a NUL (n + 2 bytes allocated).
using CStr = uint8_t;
// A new counted string of n bytes (at most 255); null when n is out of range
// or memory ran out.
CStr* cstrNew(const void* bytes, int n);
CStr* cstrFromText(const char* text);
inline int cstrLen(const CStr* s) { return s ? s[0] : 0; }
inline const uint8_t* cstrBytes(const CStr* s) { return s + 1; }

// The on and off strings of a printer feature, sent one side at a time (side
// 1 ps_on, side 0 ps_off); either may be null.
struct PrStrPair {
  CStr* ps_on;
  CStr* ps_off;
};

// A numeric printer command: prefix, the number in an encoding, suffix.
struct PrCommand {
  CStr* pc_prefix;
  CStr* pc_suffix;
  uint16_t pc_encoding;  // 1 to 7
  uint16_t pc_width;
  uint16_t pc_bias;
  uint16_t pc_maxstep;   // 0: no limit
};

// ---- Papers and bins

// A margin block of a paper entry: dots (computed at load), then the same
// margins in inches (from the description).
struct PrMargins {
  uint16_t top, left, bottom, right;
  double topIn, leftIn, bottomIn, rightIn;
};

// A paper the printer takes, and the bins that may feed it.
struct PrPaperEntry {
  PrPaperEntry* pe_next;
  int16_t pe_code;                         // paper size code; -1 when the size table lacks it
  uint16_t pe_width_dots, pe_height_dots;  // portrait
  PrMargins pe_portrait, pe_landscape;
  CStr* pe_cmd;       // paper select text
  CStr* pe_cmd_land;  // its landscape variant
  uint16_t pe_nbins;
  uint16_t* pe_bins;
};

struct PrBinEntry {
  PrBinEntry* be_next;
  int16_t be_code;
  int16_t be_paper_cmd;  // non-zero: the paper's select text goes between the two bin texts
  CStr* be_cmd;
  CStr* be_cmd_after;
};

// ---- Fonts of the description

// 256 character widths and the number of fonts that use the table.
struct PrWidthTable {
  int16_t wt_widths[256];
  int16_t wt_uses;
};

// Per-character output strings: each entry is null, PR_XLAT_SELF (the
// character stands for itself; never freed) or a block of a length byte and
// the bytes. Shared by use count like the width tables.
struct PrXlatTable {
  uint8_t* xt_codes[256];
  int32_t xt_uses;
};
inline bool prXlatIsSelf(const uint8_t* entry) { return reinterpret_cast<uintptr_t>(entry) == 1; }
uint8_t* prXlatSelf();

// An attribute list of a width mode: the words fd_words[al_first - 1 ...].
struct PrAttrList {
  int16_t al_value;
  uint16_t al_count;
  uint16_t al_first;  // 1-based position in the word list; 0: no list
};

enum : uint16_t { PR_SIZE_LIST = 1, PR_SIZE_RANGE = 2, PR_SIZE_ONE = 3 };

// A font of the printer, followed by its attribute words.
struct PrFontDesc {
  PrFontDesc* fd_next;
  uint16_t fd_id;          // font number (0xFFFF: dropped)
  uint16_t fd_kind;        // data kind (copied to pf_kind)
  char fd_name[32];        // face name, or byte 1 for the built-in family
  uint16_t fd_orient;      // orientation capability (copied to pf_orient)
  uint16_t fd_size_rule;   // PR_SIZE_*
  uint16_t fd_sizes[3];    // one size; or lowest, highest, step; or (list) the count in word 2
  uint16_t* fd_size_list;  // rule PR_SIZE_LIST: the sizes; owned
  PrWidthTable* fd_widths;
  PrXlatTable* fd_xlat;
  PrStrPair* fd_select;    // select and deselect texts
  CStr* fd_file;           // the font's file
  uint16_t fd_cell;        // nominal character width
  uint16_t fd_advance;
  uint16_t fd_vmetrics[6]; // the base line and five further vertical measures
  uint16_t fd_em_base;     // lower end of the design em (font files)
  uint16_t fd_rotation;    // 0, or 270 sideways (font files)
  uint16_t fd_xlate_kind;  // translation kind 0 to 9
  uint16_t fd_symset;
  uint16_t fd_ul_thick, fd_ul_pos, fd_dul_thick, fd_dul_pos1, fd_dul_pos2, fd_strike_thick;
  uint16_t fd_strike_pos;
  uint16_t fd_vmeasure;    // the measure before pf_ul_thick
  PrAttrList fd_attr1, fd_attr2, fd_attr4, fd_attr8;  // width modes normal, elite, condensed, expanded
  uint16_t fd_nwords;      // words in fd_words
  uint16_t fd_words[];
};

// Pens or colour planes: pt_count entries of a plane mask and red, green and
// blue in percent.
struct PrPenTable {
  uint16_t pt_kind;   // 1 one pen or plane, 4 colour
  uint16_t pt_count;  // 16
  uint16_t (*pt_pens)[4];
};
enum : int { PR_PENS = 16, PR_COLOUR_PLANES = 4 };

// ---- The description

struct PrinterDesc {
  char* pd_name;
  int16_t pd_orient;             // 3 portrait, 4 landscape, -1 not yet set
  int16_t pd_state;              // PrJobState
  PrFontDesc* pd_fonts;          // newest first
  uint16_t pd_vres, pd_hres;     // dots per inch
  uint16_t pd_vmove_units, pd_hmove_units;  // 0, or movement units per inch
  uint16_t pd_hrule_dots, pd_vrule_dots;
  uint16_t pd_rast_vcell, pd_rast_vdot, pd_rast_hcell, pd_rast_hdot;  // at least 1
  uint16_t pd_kind;              // printer class; 10 default
  int16_t pd_yrel_margin, pd_xrel_margin;  // positions measured from the top (left) margin
  PrPaperEntry* pd_papers;       // newest first
  PrBinEntry* pd_bins;           // newest first
  uint16_t pd_def_paper, pd_def_bin;
  CStr* pd_init;                 // item 2000
  CStr* pd_eject;                // page eject text
  int16_t pd_item79;
  PrStrPair* pd_orient_cmds;     // ps_on portrait, ps_off landscape
  CStr* pd_title;                // item 1
  int16_t pd_cr_resets_x;        // after a vertical move the head stands at column 0
  PrCommand* pd_cmd_formlen;     // set form length; allows custom paper sizes
  uint16_t pd_formlen_units;     // form length units per inch (0 taken as 1)
  PrCommand* pd_cmd_vabs;
  PrCommand* pd_cmd_vrel;
  PrCommand* pd_cmd_pitch;       // character pitch of the daisy-wheel family
  PrCommand* pd_cmd_habs;
  PrCommand* pd_cmd_hrel;
  uint16_t pd_cond_num, pd_cond_den;  // condensed width ratio (width mode 4)
  uint16_t pd_exp_num, pd_exp_den;    // expanded width ratio (width mode 8)
  // String pairs, pd_pair_item9 to pd_altchar in this order.
  PrStrPair* pd_pair_item9;
  PrStrPair* pd_underline;       // 0x2000
  PrStrPair* pd_dblunderline;    // 0x4000
  PrStrPair* pd_decor8000;       // 0x8000
  PrStrPair* pd_bold;            // 0x400
  PrStrPair* pd_weight800;
  PrStrPair* pd_weight200;
  PrStrPair* pd_pair_item27;
  PrStrPair* pd_strike;          // 0x1000
  PrStrPair* pd_italic;          // 0x40
  PrStrPair* pd_pair_item29;
  PrStrPair* pd_scale_cmd;       // around the point size in a scalable font's select text
  PrStrPair* pd_width1;
  PrStrPair* pd_width2;
  PrStrPair* pd_width4;
  PrStrPair* pd_width8;
  PrStrPair* pd_duplex;
  PrStrPair* pd_duplex_land;     // used instead in landscape when present
  PrStrPair* pd_altchar;         // around a character of the alternate range
  uint16_t pd_item101, pd_item102;
  uint16_t pd_font_after_cr;
  uint16_t pd_font_after_lf;
  uint16_t pd_font_after_vabs;
  uint16_t pd_font_after_gr;
  int16_t pd_font_around_h;
  PrPenTable* pd_pens;
  PrStrPair** pd_colour_cmds;    // PR_COLOUR_PLANES pairs
  PrTextItem* pd_text_first;     // the page's text list
  PrTextItem* pd_text_last;
  PrGraphic* pd_gr_list;         // the page's graphic list, first and last
  PrGraphic* pd_gr_list2;
  CStr* pd_gr_prefix;            // item 94
  PrCommand* pd_cmd_graphics;
  PrCommand* pd_cmd_grend;
  uint16_t pd_gr_interlace;
  uint16_t pd_gr_pins;
  uint16_t pd_gr_bits;
  uint16_t pd_gr_top;            // dot rows above the graphics origin
  uint16_t pd_gr_band;
  uint16_t pd_gr_bytes;
  uint16_t pd_gr_mask1, pd_gr_mask2;
  uint16_t pd_gr_shift;
  uint16_t pd_gr_reverse;
  uint16_t pd_gr_alt1, pd_gr_alt2;
  PrFont* pd_slots[PR_SLOTS];    // each slot owns its copy; slot 0 the text font
};

extern PrinterDesc* prDesc;        // the selected printer, or null
extern int16_t pvwActive;          // a print preview is running
extern int16_t customPaperAllowed; // the printer takes custom paper sizes
extern int16_t prTextOnly, prGraphicsOk, prColourPrinter;

// ---- Releasing
// Frees the current description and everything it owns; prDesc becomes null.
// Returns its argument; nothing else happens when none is loaded.
intptr_t prDescFree(intptr_t value);
// Counts the calls of prDescFree: every description made current goes
// through it first, so what a job keeps of its printer's members is good
// only while this stays the same.
extern uint32_t prDescChanges;
// Drops the font's use of its width and translation tables and frees its
// size list, select pair and file name; the record too when freeRecord is set.
void prFontDescFree(PrFontDesc* font, int freeRecord);
// One use less; the table is freed when none is left (null allowed).
void prWidthTableDrop(PrWidthTable* table);
void prXlatTableDrop(PrXlatTable* table);
void prCommandFree(PrCommand* command);
void prStrPairFree(PrStrPair* pair);
void prPaperListFree(PrPaperEntry* list);
void prBinListFree(PrBinEntry* list);
// Frees the job's 256 font slots.
void prSlotsRelease();

// ---- Making descriptions
// The generic printer: 300 dots per inch, letter with half-inch margins, one
// bin, one fixed font, plain text only; its driver "ascii_pr.pdv" is bound
// (34878 and the no-printer hook when the driver table lacks it). 1, or 0 when
// memory ran out (no description then, and the no-printer hook in slot 9).
int prGenericDesc();
// The platform printer's description (600 dots per inch both ways, one paper
// fed by one bin), bound to the driver "windows" (34878 and the no-printer
// hook when the table lacks it). 1, or 0 when memory ran out.
int prnPlatformDesc(const char* name);
const char* prnPlatformName();
// The measures of a platform printer font in thousandths of an em.
struct PrPlatformMetrics {
  uint16_t cell;   // nominal width
  uint16_t vm[6];  // base line and the further vertical measures
  uint16_t ul_pos, ul_thick, dul_pos2, strike_pos;
};
// A scalable font of the platform printer (kind 2, 1 to 100 points) offering
// the attribute word given, whose select text is the PostScript name it
// prints in; widths may be null. Null when memory ran out.
PrFontDesc* prnPlatformFont(const char* name, const char* psName, uint16_t word, const PrPlatformMetrics& m,
                            const int16_t* widths);
// The built-in family's four faces: the attribute word (every width mode and
// decoration, the face's posture and weight) and the base faces of that
// posture and weight in Helvetica and Courier.
struct PrPlatformFace {
  uint16_t pf_word;
  const char* pf_helvetica;
  const char* pf_courier;
};
extern const PrPlatformFace prnPlatformFaces[4];
// The platform printer's paper and bin lists, its default size and bin and
// whether it takes custom sizes; new lists the caller frees (prPaperListFree,
// prBinListFree): 1, or 0 when memory ran out (both null then). Its one bin
// feeds the sizes of prnPlatformSizes (codes of the paper size table).
enum : int { PRN_PLATFORM_SIZES = 12 };
extern const int16_t prnPlatformSizes[PRN_PLATFORM_SIZES];
int prnPlatformPapers(PrPaperEntry** papers, PrBinEntry** bins, uint16_t* defPaper, uint16_t* defBin,
                      int16_t* custom);

// ---- The hook
// Calls slot 9 (a null slot counts as no printer).
int prHook(int request, void* record);
// The summary of the loaded printer: 1, or 0 with the record zeroed.
int prGetInfo(PrInfo* info);

