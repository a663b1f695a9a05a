// Menu files: a menu tree saved as text ("mnuascii", one element a line,
// written with CR LF, read with LF or CR LF) or in the compact binary form
// ("mnubinar", tokens high byte first, an index of them at the end). Both
// carry the languages, the user modes, the tree's values and the items.
// Files come from outside: every read is bounded by the file's size.
#pragma once
#include <cstddef>
#include <cstdint>

struct MnuMenu;

// Element codes of both forms; 0 and above are attribute ids.
enum : int {
  MNU_T_ROOTMENU = -1,
  MNU_T_ITEM = -2,
  MNU_T_ENDITEMS = -3,
  MNU_T_OPEN = -4,
  MNU_T_CLOSE = -5,
  MNU_T_EOF = -6,
  MNU_T_UNKNOWN = -8,
  MNU_T_LANGS = -9,
  MNU_T_USERMODES = -10,
  MNU_T_SUBMENU = -11,
  MNU_T_VALUES = -12,
};

// Results of mnuFileRead (besides 0).
enum : int {
  MNU_R_NOTMENU = 1,     // not a menu file
  MNU_R_OPEN = 2,        // cannot be opened (or created, when writing)
  MNU_R_BAD = 3,         // null argument, no name, shorter than 8 bytes, or refused by the model
  MNU_R_MEMORY = 4,
  MNU_R_READ = 5,        // a read failed, or the binary index does not fit the file
  MNU_R_NOLANGS = 6,
  MNU_R_NOMODES = 7,
  MNU_R_ELEMENT = 8,     // an element where another was required, or the elements ran out
  MNU_R_FORM = 9,        // a line or token of the wrong form
  MNU_R_KEYWORD = 10,    // an unknown keyword
  MNU_R_NOCLOSE = 12,    // no closing brace after a submenu's items
  MNU_R_NOOPEN = 13,     // no opening brace after a keyword
  MNU_R_ATTRNAME = -7,   // an unknown attribute name
  MNU_R_WRITE = 5,       // writing: a short write
};

enum : int {
  MNU_LINE_MAX = 510,       // characters of a text line before its end
  MNU_QUALIFIER_MAX = 31,   // characters of a language or user-mode qualifier
  MNU_VALUE_MAX = 511,      // characters of a per-language text held while a block is read
  MNU_STATUS_TEXT = 32,
};

struct MnuReadStatus {
  int16_t position;  // text: number of the line last read; binary: 1 + bytes of the tokens read
  char text[MNU_STATUS_TEXT + 1];  // the start of the line last read (empty for binary)
  int16_t kind;      // mnuFileKind's answer, -1 until known
};

// 0 text, 1 binary, -1 neither magic, -2 cannot be opened, -3 no name,
// -5 shorter than 8 bytes.
int mnuFileKind(const char* name);
// Loads the file into a fresh root (its "DEFAULT" and "DEV" only). language
// and userMode, when not empty, limit the load to them. 0 or a result above;
// on failure the menu keeps what was loaded (the caller frees it).
int mnuFileRead(MnuMenu* menu, const char* name, const char* language, const char* userMode, MnuReadStatus* status);
// The same on a file's bytes already in memory.
int mnuFileReadBytes(MnuMenu* menu, const uint8_t* data, size_t size, const char* language, const char* userMode,
                     MnuReadStatus* status);
// form 0 text, 1 binary. A null name writes to the standard output. The file
// is replaced only when the whole of it was written. 0, 2, 3, 4 or 5.
int mnuFileWrite(MnuMenu* menu, const char* name, int form);
