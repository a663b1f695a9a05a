// The bytes of the program's own worksheet file: the record kinds and sizes,
// and the eleven structure descriptors through which in-memory worksheet and
// cell records meet stored bytes (and the two Lotus images the Lotus reader
// unpacks). Every stored number is little-endian; nothing is ever copied
// between a struct and the file as a whole.
#pragma once
#include <cstdint>

#include "core/conv.h"

struct SheetRec;
struct SsLabelCell;
struct SsNumberCell;
struct SsFormulaCell;

// ---- Records ---------------------------------------------------------------
// Every record starts with a head word: its kind in bits 12-15, the length of
// the NEXT record (head word included) in bits 0-11.
enum : uint16_t {
  WS_END = 0x0000,
  WS_SLOT = 0x1000,
  WS_NUMBER = 0x2000,
  WS_TEXT = 0x3000,
  WS_FORMULA = 0x4000,
  WS_STRING = 0x5000,
  WS_WIDTHS = 0x6000,
  WS_NAMES = 0x7000,
  WS_HEADER = 0x8000,
  WS_ROW = 0x9000,
  WS_SHAPE = 0xA000,
  WS_KIND_MASK = 0xF000,
  WS_LENGTH_MASK = 0x0FFF,
  WS_ROW_MARK = 0x8000,  // bit 15 of a WS_ROW's row word
};

enum : int {
  WS_HEADER_LEN = 300,      // the first record of the current kind
  WS_IMAGE_AT = 4,          // the sheet header image in WS_HEADER
  WS_IMAGE_LEN = 212,
  WS_FLAGS_AT = 216,        // block flags 0..79
  WS_BLOCK_FLAGS = 80,
  WS_SHAPES_AT = 296,       // 1 when the sheet has shapes; the checksum with a password
  WS_CHECK_AT = 296,
  WS_SLOT_LEN = 54,
  WS_SLOT_BYTES = 50,
  WS_SHAPE_LEN = 56,
  WS_SHAPE_FIELDS_AT = 12,
  WS_ROW_LEN = 12,
  WS_NUMBER_LEN = 18,       // 2 head, 2 column, 14 image
  WS_TEXT_FIXED = 9,        // 2 head, 2 column, 4 image, the text's zero
  WS_FORMULA_FIXED = 21,    // 2 head, 2 column, 17 image; the tokens follow
  WS_STRING_FIXED = 5,      // 2 head, 2 zero, the text's zero
  WS_NAMES_COUNT_LEN = 4,
  WS_END_LEN = 4,
  WS_NAMES_MAX = 10000,
  WS_WIDTHS_MAX = 1000,     // width entries 0..999
  WS_SLOTS = 64,
  WS_TEXT_MAX = 240,
  WS_RECORD_MAX = 4095,     // the largest length a head word can announce
  // The old kind ("version 2.1").
  WS_V21_AT = 14,           // the record stream's offset in the file
  WS_V21_HEADER_LEN = 298,
  WS_V21_READ = 88,         // bytes of the header record the identification reads
  WS_V21_KEY_AT = 12,       // the 16-bit value the password block is scrambled with
  WS_V21_BLOCK_AT = 56,     // the password block: three entries of 9 bytes
  WS_V21_BLOCK_LEN = 27,
  WS_V21_FLAGS_AT = 118,    // block flags 0..field 31
  WS_V21_ROW_LEN = 8,
  WS_V21_TEXT_FIXED = 7,    // 2 head, 2 column, 2 kind word, the text's zero
};

// Header fields (16-bit field n is at image offset 2n) that the files read.
enum : int {
  WS_F_CONVERTED = 21,
  WS_F_LAST_BLOCK = 31,
  WS_F_SEALED_CHECK = 37,   // read from a file being replaced (offset 78 of its first record)
};

// ---- The eleven descriptors ----------------------------------------------------
extern const StructDesc wsSheetDesc[];          // 90 x 16-bit, 4 x 32-bit, 2 doubles: 212 bytes
extern const StructDesc wsTextCellDesc[];       // kind word, its second word: 4 bytes
extern const StructDesc wsNumberCellDesc[];     // kind, format, value, dependency mark: 14 bytes
extern const StructDesc wsFormulaCellDesc[];    // kind, format, value, token length, 3 link bytes: 17 bytes
extern const StructDesc wsV21SheetDesc[];       // the old header record: 118 bytes, skips included
extern const StructDesc wsV21TextCellDesc[];    // the old text image's kind word: 2 bytes
extern const StructDesc wsSlotDesc[];           // style word, then the packed 48-byte font: 50 bytes
extern StructDesc wsWidthsDesc[];               // N x 16-bit; N set before each use
extern const StructDesc wsShapeDesc[];          // the eleven 32-bit fields of a shape from firstRow on
extern const StructDesc wsLotusCellDesc[];      // column, row, 8 value bytes, 256 text bytes: 268 bytes
extern const StructDesc wsLotusWindowDesc[];    // 15 x 16-bit: 30 bytes

// The Lotus reader's cell and window images.
struct WsLotusCell {
  int16_t col, row;
  uint8_t value[8];
  char text[256];
};
struct WsLotusWindow {
  int16_t words[15];
};

// Unpack (image to record) and pack (record to image): they never fail and
// never allocate; each returns its target.
SheetRec* wsUnpackSheet(SheetRec* sheet, const uint8_t* image);
uint8_t* wsPackSheet(uint8_t* image, const SheetRec* sheet);
SsLabelCell* wsUnpackTextCell(SsLabelCell* cell, const uint8_t* image);
uint8_t* wsPackTextCell(uint8_t* image, const SsLabelCell* cell);
SsNumberCell* wsUnpackNumberCell(SsNumberCell* cell, const uint8_t* image);
uint8_t* wsPackNumberCell(uint8_t* image, const SsNumberCell* cell);
// The value of a formula whose result is a text is not stored (8 zero bytes):
// the text follows in a WS_STRING record. A formula unpacked with that result
// kind has no text yet (null).
SsFormulaCell* wsUnpackFormulaCell(SsFormulaCell* cell, const uint8_t* image);
uint8_t* wsPackFormulaCell(uint8_t* image, const SsFormulaCell* cell);
// The old header record, from its head word on, into the header fields it holds.
SheetRec* wsUnpackV21Sheet(SheetRec* sheet, const uint8_t* record);
WsLotusCell* wsUnpackLotusCell(WsLotusCell* cell, const uint8_t* image);
WsLotusWindow* wsUnpackLotusWindow(WsLotusWindow* window, const uint8_t* image);
