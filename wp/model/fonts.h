// Document fonts: the 128 font slots of a document (index = font code: font
// number 0..31 in bits 0-4, style bits 0x20 and 0x40), each holding the
// printer's widths in twips of the font its description names; base slots
// 0..31 come from descriptions, styled slots are derived from their base slot
// on demand. Also the font command (code 42), applying a font to a block, and
// the font pickers. The printer is reached through wpPrintUp, whose slots
// start at the printing services themselves; tests put fakes there.
// Whoever frees or changes a slot sets the width cache stale (cu_cwStale).
#pragma once
#include <cstddef>
#include <cstdint>

#include "print/base/fontid.h"
#include "wp/model/model.h"

// Style bits of a font code.
enum : int { WP_FONT_BOLD = 0x20, WP_FONT_ULINE = 0x40, WP_FONT_STYLES = 0x60, WP_FONT_BASES = 32 };

// The printer: the summary's resolution across in dots per inch (0 when no
// printer is loaded), and matching a request to a printer font (1 with the
// request filled, *substituted set when another font had to stand in; 0 when
// none matches) and releasing what a match attached to it.
struct WpPrintUpcalls {
  int (*resolution)();
  int (*fontMatch)(PrFont* request, int* substituted);
  void (*fontRelease)(PrFont* request);
};
extern WpPrintUpcalls wpPrintUp;
void wpPrintUpcallsReset();

// Globals: the description parsed from the last font text, the pick marks of
// the pickers (1 = marked), the 32 preference font names (options 100 to 131
// of the preferences; null = none; owned, freed by wpPrefFontsFree).
extern FontId wpFontCur;
extern uint8_t wpFontMarks[WP_FONT_SLOTS];
extern char* wpPrefFonts[WP_FONT_BASES];
int wpPrefFontSet(int n, const char* text);  // an owned copy (null or "" clears); 0 out of memory
void wpPrefFontsFree();

// A printer width in dots at r dots per inch in twips: (w * 14400 / r + 5) / 10.
int wpDotsToTwips(int w, int r);
// The screen style word of a description (faces named by messages 192..197,
// strike-out, pitch modes, italic; bold and underline bits).
int wpFontClass(const FontId* desc);
// The description with a style's attribute flags added (0x20 bold, 0x40 underline).
FontId wpFontStyledDesc(const FontId* base, int style);

// ---- Slots -----------------------------------------------------------------------------
// Makes slot n of doc (n < 0: the first free base slot): n, or -1 no printer
// font (also without a printer: resolution 0), -2 out of memory, -3 slot taken
// or no free base slot, -4 n above 127. With noPrinter the slot has no widths.
int wpFontSlotMake(const FontId* desc, WpDocRec* doc, int n, int noPrinter);
// Makes sure the styled slot of a code exists in the current document: 1, -1
// font number above 31 or no base slot, else the failure mapped: -2 no printer
// font, 0 out of memory, -3, -4.
int wpFontVariant(int code);
int wpFontVariantIn(int code, WpDocRec* doc);
WpFontSlot* wpFontSlotGet(int n, const WpDocRec* doc);
int wpFontSame(const WpFontSlot* a, const WpFontSlot* b);
int wpFontSlotFind(const FontId* desc, int* n);  // an equal base slot of the current document
// The code in doc of another document's styled slot: doc's base slot equal to
// the slot's description without the style's flags, with the style bits
// (the styled slot made when needed); -1 when there is none.
int wpFontSlotMatch(const WpFontSlot* slot, WpDocRec* doc, int style);
// A new base slot in doc from the slot's description without the style's
// flags (and the styled slot for a style): its code, -1 on failure.
int wpFontSlotAddStyled(const WpFontSlot* slot, int style, WpDocRec* doc, int noPrinter);
// The code with its style bits replaced when that slot exists or can be made; else 0.
int wpFontStyled(int code, int style);
// "%d%s%s": font number, then the texts of messages 1149 (0x20) and 1150 (0x40).
char* wpFontToText(char* out, int code);
// A font code written after '%' in a header or footer text: the font-code
// letter (character 7 of message 80), digits, a style suffix (messages 47, 48,
// 49 or 86) and the closing character (character 9 of message 80). The code,
// or -1 (a second '%', another form, a code above 127); *cursor moves past
// what was read.
int wpFontCodeParse(const char** cursor);
// Replaces base slot n and its styled slots with slots made from wpFontCur:
// 1 when the widths changed, 0 when they did not, -1 when anything failed (the
// old slots are back then).
int wpFontSlotRedefine(int n);
// Marks in wpFontMarks the slots of the current document that nothing uses
// (lines, font changes, footnote and section texts, the footnote font); the
// base font is never marked. Runs of font changes with nothing between them
// are cut to their first and last. With pick the user picks among all slots
// (reply: the picked numbers, each followed by a blank); 1, 0 cancelled.
int wpFontsNotInUse(int pick, char* reply = nullptr, size_t cap = 0);
// Removes the flagged slots, from 127 down to 1: one in use gives message
// 1153, a base slot with styled slots 1154.
void wpFontsRemove(const uint8_t flags[WP_FONT_SLOTS]);

// ---- Applying fonts and the command ---------------------------------------------------------
// Reads the font argument of the command stream: a base slot number, or a
// description (an equal base slot, else a new one). The code, or -1 after
// the message.
int wpFontArg();
// Reads the next parameter in any stored form: 1 a number (*number), 2 a
// text (into text), 0 unusable.
int wpFontArgRead(char* text, size_t cap, int* number);
// Sets the marked block (wpSel, wpSelKind) to font code: every font number
// in it becomes the code's, each place keeping its style; the seams get
// explicit font changes. Keeps the cursor through a marker.
void wpFontApply(int code);
void wpFontApplyCol(WpLineNode* line, int code, int fromCol, int toCol);
// The font command (code 42) on the command stream at cmdCursor:
//   0 font of the block: the range argument, then the font argument
//   1 base font: the font argument
//   2 define: a flag byte (1: save in the preferences), the base slot number,
//     the description text
//   3 remove: a flag byte; then optional numbers, each after a presence byte 1,
//     the list ended by a 0 byte. Flag not 0: clear those preference fonts.
//   4 switch: a byte (1 on, another non-zero off, 0 toggle with a notice)
void wpFontCommand();
// Clears the preference fonts of the numbers given and their options in
// "wppref.def"; 0 when the file could not be written (message 34848).
int wpFontPrefsClear(const int* numbers, int count);
// Set while the marks come from a pick that just ran (sub-operation 3 then
// takes them as they are).
extern int16_t wpFontPickRan;

// ---- Pickers -----------------------------------------------------------------------------------
// Each writes its answer into reply (cap bytes) and returns 1, or 0 when the
// user chose nothing (the caller sets the prompter's cancel word).
int wpFontPickPref(char* reply, size_t cap);           // one preference font: "%d"
int wpFontPickSlot(int mode, char* reply, size_t cap); // mode 1 the number, 0 the description in quotes
int wpFontPickPrefs(char* reply, size_t cap);          // several preference fonts 1..31

// Messages shown here.
enum {
  WP_MSG_FONT_BUSY = 186,
  WP_MSG_FONT_FACES = 192,       // 192..197
  WP_MSG_FONT_SWITCH = 1138,
  WP_MSG_SWITCH_OFF = 162,
  WP_MSG_SWITCH_ON = 164,
  WP_MSG_STYLE_B = 1149,
  WP_MSG_STYLE_U = 1150,
  WP_MSG_FONT_IN_USE = 1153,
  WP_MSG_FONT_HAS_STYLES = 1154,
  WP_MSG_FONT_LINE_BLOCK = 2035,
  WP_MSG_PREF_FILE = 2050,
  WP_MSG_FONT_REDEFINE = 2164,
  WP_MSG_NO_PRINTER_FONT = 2170,
  WP_MSG_FONT_NUMBER = 2191,
  WP_MSG_FONT_TEXT = 2192,
  WP_MSG_FIELD_LETTERS = 80,
  WP_MSG_SUFFIX_B = 47, WP_MSG_SUFFIX_U = 48, WP_MSG_SUFFIX_BU = 49, WP_MSG_SUFFIX_UB = 86,
  WP_MSG_NO_SUCH_FONT = 34968,
  WP_MSG_FONTS_FULL = 34969,
  WP_MSG_FILE_IN_USE = 34848,
  WP_MSG_NOTHING_GIVEN = 34851,
};
