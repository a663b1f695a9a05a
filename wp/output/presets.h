// The defaults of new documents read at module start: the print defaults of
// "wpprint.def" into the preferences' page format, and the document presets
// of "wpdoc.def". Values that do not check out are replaced by safe defaults
// with their messages; the sheets that edit these files come later.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

struct OptRec;

// Stores the option values into a page format (texts and the paper only
// when changed, or all with all): bit 1 when a text, the paper or a value
// was taken, bit 2 when copying a text failed.
int wpPrintOptApply(OptRec* list, WpPageFmt* format, int all);
// Body lines per page the values leave; 0 after message 2259 or 2260.
int wpPrintOptLines(OptRec* list);
// Module start: 1, or 0 when "wpprint.def" cannot be read.
int wpPrintDefaultsLoad();
// wpPresets(1), module start: "wpdoc.def" into the presets; 1, or 0 when the
// file cannot be read.
int wpPresetsLoad();
// The sheet's values into the presets with the margin and indent checks:
// every option with all 1; with 0 (the presets command) the language,
// dictionaries and settings only when changed, with 2 (the document options)
// the footnotes, language and dictionaries only when changed. Inch options
// unchanged whose text still reads as the stored value keep it.
void wpPresetsStore(OptRec* list, int all);
// The document options sheet (command 82): the sheet filled from a document
// (0 when a text cannot be copied), its values stored back (bits: 1 numbered
// lines to reformat, 2 repaginate, 4 renumber), and the command.
int wpDocOptFill(OptRec* list, const WpDocRec* doc);
int wpDocOptApply(OptRec* list, WpDocRec* doc);
int wpDocOptions();
// Key hook of the document options sheet: F6 on a font option picks one of
// the document's fonts, whose number becomes the option's text; on another
// option it beeps. Other keys as the presets sheet's.
int wpDocOptKey(OptRec** current);
// The current document, when it is the untitled document and unchanged,
// takes the presets: 1, else 0.
int wpPresetsToUntitled();
// Shared command 20 with 0 (the presets sheet over "wpdoc.def": saved,
// stored, and given to the untitled document while it is unchanged), the
// load with 1. Returns 6.
int wpPresets(int startup);
// The preset dictionaries and language into the untitled document: 1, or 0
// after message 2052.
int wpPresetsApplyLing();
// Opens user dictionary `name` into spelling slot `slot` and sets the slot's
// state (1 no file, 0 refused, 2 open; the refusal message unless a language
// change is pending).
void wpUserDictOpen(int slot, const char* name, int langPending);
// Key hook of the presets sheet: Insert toggles insert mode.
int wpPresetsKey(OptRec** current);

enum {
  WP_MSG_PAPER = 2260,
  WP_MSG_IDX_MARGINS = 2155, WP_MSG_IDX_INDENT = 2156, WP_MSG_TOC_MARGINS = 2157, WP_MSG_TOC_INDENT = 2158,
  WP_MSG_COL_GAP = 2247, WP_MSG_DICT_NAME = 2080, WP_MSG_DICT_MEMORY = 2016,
  WP_MSG_FONT_IDX_HEAD = 2116, WP_MSG_FONT_IDX_MAIN = 2114, WP_MSG_FONT_IDX_SUB = 2115, WP_MSG_FONT_TOC = 2186,
  WP_MSG_DICT_EXT = 1142, WP_MSG_PRESET_FILE = 2050, WP_MSG_DOCOPT_TITLE = 1049, WP_MSG_DOCOPT_PROMPT = 1148, WP_MSG_PRESET_MEMORY = 2052,
};
// The language numbers of the two-digit codes 0..13.
extern const uint8_t wpLangTable[14];
