// The printer description editor: printer command strings in code notation
// (numbers for single bytes, quoted runs of printable characters), and the
// editor command that opens a description's item lists in an option sheet.
#pragma once
#include <cstdint>
#include <string>

enum : int {
  DSC_CODE_BUFFER = 2000,  // bytes one code string may give while compiling
};

// Parses code notation from *pos into buf (size bytes): buf, or null when the
// text is invalid or does not fit. *pos is left where parsing stopped (at a
// comma, which ends the code string, or the end); *len gets the byte count.
uint8_t* dscParseCodes(const char** pos, uint8_t* buf, int size, int* len);
// Bytes in code notation: printable runs (32 to 126 but the double quote and
// the backslash) quoted, other bytes as decimal numbers, one blank between.
std::string dscShowCodes(const uint8_t* bytes, int n);
// Several counted texts of a value (word count, bytes) in a row, each in code
// notation, joined by ", "; n texts from *at, which moves past them. Stops
// at the end of the value.
std::string dscShowCodesN(const uint8_t* value, size_t size, size_t* at, int n);

struct OpItem;

enum : int {
  DSC_RES_FILL = 0,       // option id, item id, fill kind, parameter
  DSC_RES_CHECK = 2,      // option id, check kind
  DSC_RES_GROUPS = 18,    // first option id, last option id, group; a zero row ends it
  DSC_OPT_NAME = 4000,    // the sheet's name item
  DSC_SECTIONS = 10,
  DSC_PEN_ROWS = 16,      // rows of the pen table (items 71 to 74)
  DSC_MSG_SECTION = 33968,       // the ten section names, 33968 to 33977
  DSC_MSG_GROUP_HELP = 33960,    // help lines of an item of a repeated group
  DSC_MSG_GROUP_SEVERAL = 33961,
  DSC_MSG_GROUP_ONE = 33962,
  DSC_MSG_HELP = 33963,          // help lines of any other item
  DSC_MSG_SEVERAL = 33964,
  DSC_MSG_ONE = 33965,
  DSC_MSG_DELETE_ASK = 33966,
  DSC_MSG_PICK_INFO = 34000,
  DSC_MSG_PICK_TITLE = 34005,
  DSC_MSG_SECTION_TITLE = 34006,
  DSC_MSG_DESC_NAME = 34054,     // %s%s: the name and its extension
  DSC_MSG_FORMAT = 34060,
  DSC_MSG_GROUP_FULL = 35078,
  DSC_MSG_GROUP_LAST = 35079,
  DSC_MSG_NO_SHEET = 35082,
};

// The editor command: the description named by the next parameter of the
// compiled command (fromCommand non-zero) or picked from a list, edited in
// the sheet of printer.def and compiled on F10. Returns 1.
int dscEdit(int fromCommand);
// The sheet's hooks: fill (calls 1 and 2 while the sheet is built), change
// (calls 2 to 6 while it runs) and the help and name lines.
int dscSheetFill(OpItem* item, int call);
int dscSheetChange(OpItem* item, int call);
void dscSheetDraw();
// Loads items 0, 2 and 18 on first use: 1, or 0 after message 35094 or 35092.
int dscSheetTablesLoad();
// The row of a table item for an option id (binary search over rows of
// `width` words, the option id first), or null.
const uint8_t* dscTableRow(int table, int option);
// The repeated group (its group item's option id) an option belongs to, or 0.
int dscGroupOfOption(int option);
// Makes the fill hook start again at the first occurrence of every group (the
// editor does it before it builds a sheet).
void dscFillReset();
