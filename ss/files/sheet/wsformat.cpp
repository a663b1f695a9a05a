// The structure descriptors of the worksheet file and their pack and unpack
// operations: the only place where worksheet and cell records meet stored
// bytes. Offsets are taken from the records themselves, so padding between
// the in-memory fields never reaches a file.
#include "ss/files/sheet/wsformat.h"

#include <cstddef>
#include <cstring>

#include "ss/core/sheet.h"

namespace {

// Offset of 16-bit header field n in the worksheet record.
constexpr int32_t field(int n) { return static_cast<int32_t>(offsetof(SheetRec, view) + 2 * n); }

static_assert(offsetof(SheetRec, reportCount) == offsetof(SheetRec, view) + 2 * SS_HEADER_SHORTS,
              "the 16-bit header fields run without a gap up to the 32-bit ones");
static_assert(offsetof(SheetRec, formulaCount) == offsetof(SheetRec, reportCount) + 12, "four 32-bit fields");
static_assert(offsetof(SheetRec, iterTolerance) == offsetof(SheetRec, iterValue) + 8, "two doubles");
static_assert(sizeof(SsFontEntry) - offsetof(SsFontEntry, fontId) == 48, "a packed font of 48 bytes");

constexpr int32_t kThird32 = static_cast<int32_t>(offsetof(SheetRec, cellCount));
constexpr int32_t kSecondDouble = static_cast<int32_t>(offsetof(SheetRec, iterTolerance));

}  // namespace

// Image offset | count | kind | field
const StructDesc wsSheetDesc[] = {
    {SS_HEADER_SHORTS, CNV_SHORT, field(0)},                                      //   0 fields 0-89
    {4, CNV_LONG, static_cast<int32_t>(offsetof(SheetRec, reportCount))},          // 180 the 32-bit fields
    {2, CNV_DOUBLE, static_cast<int32_t>(offsetof(SheetRec, iterValue))},          // 196 the doubles
    {0, 0, 0},
};

const StructDesc wsTextCellDesc[] = {
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsLabelCell, kind))},  // 0
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsLabelCell, mark))},  // 2
    {0, 0, 0},
};

const StructDesc wsNumberCellDesc[] = {
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsNumberCell, kind))},    //  0
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsNumberCell, attr))},    //  2
    {1, CNV_DOUBLE, static_cast<int32_t>(offsetof(SsNumberCell, value))},  //  4
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsNumberCell, mark))},    // 12
    {0, 0, 0},
};

const StructDesc wsFormulaCellDesc[] = {
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsFormulaCell, kind))},         //  0
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsFormulaCell, attr))},         //  2
    {1, CNV_DOUBLE, static_cast<int32_t>(offsetof(SsFormulaCell, result))},      //  4
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsFormulaCell, tokenLength))},  // 12
    {3, CNV_RAW, static_cast<int32_t>(offsetof(SsFormulaCell, nextLink))},       // 14
    {0, 0, 0},
};

// The old header record (offsets from its head word).
const StructDesc wsV21SheetDesc[] = {
    {2, CNV_SKIP, 0},                     //   0 head word
    {6, CNV_SHORT, field(26)},            //   2 fields 26-31
    {2, CNV_SKIP, 0},                     //  14
    {3, CNV_SHORT, field(43)},            //  16 fields 43-45
    {7, CNV_SHORT, field(35)},            //  22 fields 35-41
    {2, CNV_LONG, kThird32},              //  36 the third and fourth 32-bit fields
    {1, CNV_DOUBLE, kSecondDouble},       //  44 the second double
    {28, CNV_SKIP, 0},                    //  52 (the password block lies in here)
    {9, CNV_SHORT, field(0)},             //  80 fields 0-8
    {1, CNV_SHORT, field(11)},            //  98
    {1, CNV_SHORT, field(14)},            // 100
    {1, CNV_SHORT, field(12)},            // 102
    {2, CNV_SHORT, field(15)},            // 104 fields 15, 16
    {1, CNV_SHORT, field(10)},            // 108
    {4, CNV_SHORT, field(17)},            // 110 fields 17-20; 118 bytes in all
    {0, 0, 0},
};

const StructDesc wsV21TextCellDesc[] = {
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsLabelCell, kind))},  // 0; the text follows
    {0, 0, 0},
};

// The slot entry: nine 16-bit words and 32 name bytes. The font's eight words
// and name are kept packed (little-endian) in memory already, so they pass as
// bytes.
const StructDesc wsSlotDesc[] = {
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(SsFontEntry, style))},   // 0
    {48, CNV_RAW, static_cast<int32_t>(offsetof(SsFontEntry, fontId))},   // 2
    {0, 0, 0},
};

StructDesc wsWidthsDesc[] = {
    {0, CNV_SHORT, 0},  // count set to N before each use
    {0, 0, 0},
};

const StructDesc wsShapeDesc[] = {
    {SS_SHAPE_FIELDS, CNV_LONG, static_cast<int32_t>(offsetof(ShapeRec, firstRow))},  // 0
    {0, 0, 0},
};

const StructDesc wsLotusCellDesc[] = {
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(WsLotusCell, col))},   //  0
    {1, CNV_SHORT, static_cast<int32_t>(offsetof(WsLotusCell, row))},   //  2
    {8, CNV_RAW, static_cast<int32_t>(offsetof(WsLotusCell, value))},   //  4
    {256, CNV_RAW, static_cast<int32_t>(offsetof(WsLotusCell, text))},  // 12
    {0, 0, 0},
};

const StructDesc wsLotusWindowDesc[] = {
    {15, CNV_SHORT, static_cast<int32_t>(offsetof(WsLotusWindow, words))},  // 0
    {0, 0, 0},
};

SheetRec* wsUnpackSheet(SheetRec* sheet, const uint8_t* image) {
  return static_cast<SheetRec*>(cnvUnpackStruct(sheet, image, wsSheetDesc));
}
uint8_t* wsPackSheet(uint8_t* image, const SheetRec* sheet) {
  return static_cast<uint8_t*>(cnvPackStruct(image, sheet, wsSheetDesc));
}

SsLabelCell* wsUnpackTextCell(SsLabelCell* cell, const uint8_t* image) {
  return static_cast<SsLabelCell*>(cnvUnpackStruct(cell, image, wsTextCellDesc));
}
uint8_t* wsPackTextCell(uint8_t* image, const SsLabelCell* cell) {
  return static_cast<uint8_t*>(cnvPackStruct(image, cell, wsTextCellDesc));
}

SsNumberCell* wsUnpackNumberCell(SsNumberCell* cell, const uint8_t* image) {
  return static_cast<SsNumberCell*>(cnvUnpackStruct(cell, image, wsNumberCellDesc));
}
uint8_t* wsPackNumberCell(uint8_t* image, const SsNumberCell* cell) {
  return static_cast<uint8_t*>(cnvPackStruct(image, cell, wsNumberCellDesc));
}

SsFormulaCell* wsUnpackFormulaCell(SsFormulaCell* cell, const uint8_t* image) {
  cnvUnpackStruct(cell, image, wsFormulaCellDesc);
  if ((cell->attr & SA_RESULT) == 2) cell->result.str = nullptr;
  return cell;
}
uint8_t* wsPackFormulaCell(uint8_t* image, const SsFormulaCell* cell) {
  SsFormulaCell fixed;
  std::memcpy(&fixed, cell, sizeof fixed);
  if ((fixed.attr & SA_RESULT) == 2) fixed.result.num = 0.0;  // never a pointer in a file
  return static_cast<uint8_t*>(cnvPackStruct(image, &fixed, wsFormulaCellDesc));
}

SheetRec* wsUnpackV21Sheet(SheetRec* sheet, const uint8_t* record) {
  return static_cast<SheetRec*>(cnvUnpackStruct(sheet, record, wsV21SheetDesc));
}

WsLotusCell* wsUnpackLotusCell(WsLotusCell* cell, const uint8_t* image) {
  return static_cast<WsLotusCell*>(cnvUnpackStruct(cell, image, wsLotusCellDesc));
}
WsLotusWindow* wsUnpackLotusWindow(WsLotusWindow* window, const uint8_t* image) {
  return static_cast<WsLotusWindow*>(cnvUnpackStruct(window, image, wsLotusWindowDesc));
}
