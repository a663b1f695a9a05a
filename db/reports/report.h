// The report definition: one tree (root, page setup, form items, table with
// titles, columns, group and total bands, font table, picture) that lives in
// memory for one report command, and its ".dfr" file. The file is outside
// input: every stored length and count is bounded before it is used, and a
// damaged file fails the load with a message, never a crash.
// Every text of the tree is separately allocated and owned by the record that
// points to it; rpFree(RP_FREE_REPORT) frees the whole tree.
#pragma once
#include <cstdint>

#include "print/base/fontid.h"

enum : int {
  RP_PICTURE_MAX = 2047,   // characters of the picture file name
  RP_FIELD_NAME_MAX = 255, // characters of an F item's field name
  RP_HEADING_MAX = 3999,   // characters of a heading line
  RP_BAND_TEXT_MAX = 999,  // characters of a band text
  RP_NAME_SIZE = 21,       // column, band, repeating-table names: 20 characters and the end
  RP_PAGE_TEXT_SIZE = 20,  // a 'P' item's template: 19 characters and the end
  RP_FONTS_MAX = 255,      // entries of the font table
  RP_STORED_MAX = 32767,   // a stored length above this reads as negative: refused
  RP_VERSION_TEXT = 9,     // "Version n"

  RPM_SUMMARY_WORDS = 1170,  // the eight summary labels, blank-separated
  RPM_EXPR_PROMPT = 1174,    // prompt of the expression field
  RPM_BAND_LEVELS = 2125,    // more than fifteen break levels
  RPM_OLD_VERSION = 2151,    // "%s" report of version %d cannot be read
  RPM_BAD_FILE = 2155,       // the report file is damaged or of an unknown kind
  RPM_NAME_ERROR = 2400,     // "%s" names nothing here
};

// Free kinds of rpFree.
enum : int { RP_FREE_REPORT = 0, RP_FREE_ITEMS = 1, RP_FREE_TABLE = 2, RP_FREE_ITEM = 3 };
// Kinds of rpIo.
enum : int { RP_IO_LOAD = 1, RP_IO_SAVE = 2, RP_IO_NEW = 3 };

struct RpFontEntry {
  int16_t number;  // the number items, columns and texts use; entry 0 is the default font
  int16_t uses;    // items using it; never counted for the entry at index 0
  FontId font;
};

struct RpFormItem {
  char kind;       // 'F' field, 'C' expression, 'L' lines with fields, 'P' page number, 'X' fixed lines
  char align;      // L, P, X: '2' centred, '3' right, else left
  char option;     // L: '1' warns when a line was cut
  int16_t top, left, bottom, right;
  uint8_t font;
  // The kind area.
  uint16_t format;                    // F, C: number-format word
  char listOption;                    // L: the option character of the area's first byte
  char pageText[RP_PAGE_TEXT_SIZE];   // P: template, '*' stands for the page number
  char* text;                         // F: field name (256-byte buffer); C: expression source
  char** lines;                       // L, X: list of lines (bottom - top + 1 elements)
  RpFormItem* next;
  char** lineArray;                   // run time: output lines of the form print
};

// Head cell of the form item list; an allocated head with no first item is an empty form.
struct RpItemList {
  RpFormItem* first;
};

struct RpTitles {
  int16_t headAlign, headGap, footGap, headRule, ruleLines;
  uint8_t headFont, footFont;
  char* headings[3];
  char* footings[3];
};

struct RpColumn {
  char name[RP_NAME_SIZE];
  uint8_t kind;      // 0 view item, 1 fixed text, 2 expression
  int16_t dataType;  // vwItemType of the item
  int16_t item;      // view item index, -1 when not in the view
  int16_t firstCol, lastCol;
  int16_t style;     // 4: a negative value prints empty; 1 set by the column editor
  int16_t align;     // 1, 2, 3 in the low byte
  uint8_t font;
  uint16_t format;
  char* text;        // kind 1 the text, kind 2 the expression source
  RpColumn* next;
  RpColumn* prev;
  int32_t run[3];    // run time of the table print
};

struct RpBandItem {
  int16_t column;     // 1-based place of the column in the column list
  uint8_t font;
  uint8_t summary;    // summary kind: keyword number 1..8
  RpBandItem* next;
  RpColumn* col;
  int32_t count;      // run time
  double sum, sumSq;  // run time
};

struct RpBand {
  char name[RP_NAME_SIZE];  // break field
  uint8_t lines[5];         // line switches
  uint8_t groupSwitch;
  int16_t countLine;
  int16_t sequence;         // hundreds the break level, remainder the place in a run
  int16_t pageMode, pageLine, pageCol;
  int16_t breakItem;        // view item of the break field, -1 none
  int16_t breakLen;
  uint8_t optSwitch, font, itemLabels;
  char* text;
  RpBandItem* items;
  RpBand* next;
  char* valueBuf;           // run time
  char* expanded;           // run time
  RpColumn* column;         // group bands: the column that shows the break field
  RpBand* prev;
  int32_t runCount;         // run time
  int16_t labelWidth;       // run time
  uint8_t lineCount;        // run time
};

struct RpTable {
  int16_t rowLines;
  uint8_t font;
  char* heading1;
  char* heading2;
  RpTitles* titles;
  RpColumn* columns;
  RpBand* groups;
  RpBand* totals;
};

struct RpPageSetup {
  int16_t formTop, formLeft, formBottom, formRight;
  int16_t tableTop, tableLeft, tableBottom, tableRight;
  int16_t layoutA, layoutB;
  int16_t pageNumPos, firstPage, spacing, formRepeat;
  int16_t orient, bin, paperCode, custom;
  double height, width;     // inches
  uint8_t titleFont;
  uint8_t carried[2];
  char carriedA[9], carriedB[9], carriedC[21];  // kept as they are through load and save
  char repTable[RP_NAME_SIZE];                  // repeating table the table part prints
  RpItemList* items;
  RpTable* table;
  void* reserved;
};

struct RpReport {
  uint8_t fontCount;
  RpPageSetup* page;
  RpFontEntry* fonts;       // capacity: count rounded up to a multiple of 10
  int32_t picture;          // 1 when a picture is printed
  char pictureFile[RP_PICTURE_MAX + 1];
  int32_t pictureCol, pictureLine, pictureSize;
};

// ---- Definition and file -------------------------------------------------------

// 1 load the current report file (rpFile) into a new current report; 2 save
// the current report into it; any other kind: a new empty report. 1 or 0.
int rpIo(int kind);
int rpLoad();
int rpSave();
// 1, 2, 3, 4, 5, 6 by the version text at the file's position; 0 none known.
int rpReadVersion();
void rpFree(int kind, void* p);
// A zero-filled block into *var; 0 (and one more run error) on failure.
int rpAlloc(void** var, long size);
template <class T> int rpAllocT(T** var, long size = sizeof(T)) {
  void* p = nullptr;
  int ok = rpAlloc(&p, size);
  *var = static_cast<T*>(p);
  return ok;
}
// Frees *var and stores a copy of text (a single blank becomes empty); null leaves *var.
int rpSetText(char** var, const char* text);

int rpFontFind(int number);
int rpFontAdd(const RpFontEntry* entry);
void rpFontRetain(int number);
void rpFontRelease(int number);

int rpBandRenumber(RpBand* first);
void rpBandRunsReverse(RpTable* table);

// ---- Stored records, at the current report file's position -------------------
// A record of n bytes and, when maskBits > 0, the uint16 presence mask after it.
int rpReadRec(uint8_t* rec, int n, uint16_t* mask);
int rpWriteRec(const uint8_t* rec, int n, int hasMask, uint16_t mask);
// A text of at most max characters into a new block (*out); 0 on a short
// read or a longer text.
int rpReadStr(char** out, int max);
int rpWriteStr(const char* text);
int rpWriteBytes(const uint8_t* bytes, int n);
int rpReadShort(int16_t* out);
// The list of lines of an item of n lines into a new array (*out).
int rpReadList(char*** out, int n, int version);
int rpWriteList(char** lines, int n);
