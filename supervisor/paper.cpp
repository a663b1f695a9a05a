// The paper bins and sizes: the sizes' numbers from item 12 of the resource
// file, every name from the shared texts. The stored records are read field by
// field; a container whose item holds other than 18 records of 24 bytes is not
// used at all, so a reader never meets a half-filled table.
#include "supervisor/paper.h"

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"

#include <cstring>

// Bin codes in display order; the names follow from the codes.
static const uint16_t paperBinCodes[PAPER_BINS] = {8, 1, 2, 11, 3, 4, 5, 7, 6, 9, 10};
// Names of the sizes, in entry order (the last one is the custom size).
static const int paperSizeMessages[PAPER_SIZES] = {34036, 34037, 34038, 34039, 34040, 34041,
                                                   34042, 34043, 34055, 34044, 34045, 34046,
                                                   34047, 34056, 34247, 34248, 34249, 34048};

PaperBin paperBins[PAPER_BINS];
PaperSize paperSizes[PAPER_SIZES];
int paperSizeCount;

// Stored size record (24 bytes):
//   0  double  width in inches
//   8  double  height in inches
//  16  u16     size code
//  18  u16     name width (0 in the file)
//  20  u32     name pointer (0 in the file)
int paperTableLoad(const char* resPath) {
  if (paperSizeCount == PAPER_SIZES) return 1;
  ResFile* rf = resPath ? resOpen(resPath) : nullptr;
  if (!rf) return 0;
  uint8_t* block = nullptr;
  int count = rf->index[PAPER_RES_ITEM].size == PAPER_RECORD ? resGet(&block, rf, PAPER_RES_ITEM) : 0;
  resClose(rf);
  int ok = count == PAPER_SIZES;
  for (int i = 0; ok && i < PAPER_SIZES; ++i) {
    const uint8_t* r = block + i * PAPER_RECORD;
    paperSizes[i].width = memGetDouble(r);
    paperSizes[i].height = memGetDouble(r + 8);
    paperSizes[i].code = memGetUShort(r + 16);
  }
  memFree(&block);
  paperSizeCount = ok ? PAPER_SIZES : 0;
  return ok;
}

static int paperName(char** slot, uint16_t* width, int number) {
  memFree(slot);
  *width = 0;
  char* text = const_cast<char*>(msgGetText(number, &msgNewCopy));
  if (!text) return 0;
  *slot = text;
  *width = static_cast<uint16_t>(std::strlen(text));
  return 1;
}

int paperNamesLoad() {
  for (int i = 0; i < PAPER_BINS; ++i) {
    paperBins[i].code = paperBinCodes[i];
    if (!paperName(&paperBins[i].name, &paperBins[i].nameWidth, PAPER_MSG_BIN_BASE + paperBinCodes[i])) return 0;
  }
  for (int i = 0; i < PAPER_SIZES; ++i)
    if (!paperName(&paperSizes[i].name, &paperSizes[i].nameWidth, paperSizeMessages[i])) return 0;
  return 1;
}

const PaperSize* paperSizeLookup(int code) {
  for (int i = 0; i < paperSizeCount; ++i)
    if (paperSizes[i].code == code) return &paperSizes[i];
  return nullptr;
}

const PaperBin* paperBinLookup(int code) {
  for (const PaperBin& b : paperBins)
    if (b.code == code && b.code) return &b;
  return nullptr;
}

void paperReset() {
  for (PaperBin& b : paperBins) {
    memFree(&b.name);
    b = PaperBin{};
  }
  for (PaperSize& s : paperSizes) {
    memFree(&s.name);
    s = PaperSize{};
  }
  paperSizeCount = 0;
}
