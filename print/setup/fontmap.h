// The font map: for each printer, the real printer fonts that stand for the
// program's default font (the built-in family at 12 points) in each of the
// four width modes. Kept in "fontmap.def" as option-list records of type 'u',
// key 999: the printer name and four font descriptions, each quoted.
#pragma once
#include <cstdint>

#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "widgets/optlist.h"

enum : int {
  FMAP_KEY = 999,
  FMAP_SLOTS = PR_FONT_MAP_SLOTS,
  FMAP_RECORD_MAX = 255,     // characters of a record's text
  FMAP_MSG_TOO_LONG = 34976,
  FMAP_MSG_CREATE = 33811,   // question: create the user's own file?
  FMAP_MSG_SESSION = 33812,  // changes last for this session only
  FMAP_MSG_NO_CREATE = 34901,
  FMAP_MSG_NO_WRITE = 34902,
};

// The mapped fonts (prFontMap, prFontMapMask) and their use in a match
// (prFontMapApply) live with the matcher, print/base/fontmatch.h; this file
// loads and edits them.

// Reloads the mapped fonts of the current printer from "fontmap.def".
int prFontMapLoad();
// The same from a map file of another name (tests and the fuzz target).
int prFontMapLoadFrom(const char* name);
// Command 241: a parameter byte (slot 1 to 4, or 8 + slot followed by a text
// parameter holding the description to store).
void prFontMapEdit();
// The font selection sheet the edit runs on a description: 1 accepted (the
// description edited), 0 left: prFontSelectLoaded, tests put their own.
extern int (*prFontSelectUp)(FontId* font);

// Helpers.
// The printer's record (key 999, first quoted field equal to the name).
OptRec* fmapFindLine(OptRec* list, const char* printer);
// The next quoted field at *p (empty when none), in a buffer the next call
// overwrites; *p moves past it.
const char* fmapNextQuoted(const char** p);
// Field n (0 the printer name, 1 to 4 the slots) of a record as a new text
// (empty without a record); null when memory ran out.
char* fmapField(const OptRec* rec, int n);
// The record text of the printer and its four fields; 1, or 0 with message
// 34976 when it would exceed 255 characters (nothing changed then).
int fmapStoreLine(OptRec** list, OptRec* rec, const char* printer, char* const fields[FMAP_SLOTS]);
// The mapped fonts from four description texts.
void fmapSetFonts(char* const fields[FMAP_SLOTS]);
