// The field lists of the compiled-procedure header and procedure record, their
// conversion both ways, and the plain readers of those records. The images are
// packed little-endian field by field through the conversion lists; the
// in-memory structures are ours to lay out.
#include "lang/proc/pfile.h"

#include <cstddef>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"

// 4 bytes; 4 x 32-bit; 9 x 16-bit; 10 bytes = 48.
const StructDesc pfHeaderFields[] = {
    {4, CNV_RAW, offsetof(ProcFileHeader, tag)},
    {4, CNV_LONG, offsetof(ProcFileHeader, offsets)},
    {9, CNV_SHORT, offsetof(ProcFileHeader, sizes)},
    {9, CNV_RAW, offsetof(ProcFileHeader, counts)},
    {1, CNV_RAW, offsetof(ProcFileHeader, flags)},
    {0, 0, 0},
};

// 2 x 32-bit; 3 x 16-bit; 4 bytes = 18.
const StructDesc pfRecordFields[] = {
    {1, CNV_LONG, offsetof(ProcRecHeader, code)},
    {1, CNV_LONG, offsetof(ProcRecHeader, codeSize)},
    {1, CNV_SHORT, offsetof(ProcRecHeader, scalarNames)},
    {1, CNV_SHORT, offsetof(ProcRecHeader, arrayNames)},
    {1, CNV_SHORT, offsetof(ProcRecHeader, largest)},
    {1, CNV_RAW, offsetof(ProcRecHeader, params)},
    {1, CNV_RAW, offsetof(ProcRecHeader, kind)},
    {1, CNV_RAW, offsetof(ProcRecHeader, scalars)},
    {1, CNV_RAW, offsetof(ProcRecHeader, arrays)},
    {0, 0, 0},
};

void* structProcHeader(ProcFileHeader* h, uint8_t* image, int unpack) {
  return unpack ? cnvUnpackStruct(h, image, pfHeaderFields) : cnvPackStruct(image, h, pfHeaderFields);
}

void* structProcEntry(ProcRecHeader* r, uint8_t* image, int unpack) {
  return unpack ? cnvUnpackStruct(r, image, pfRecordFields) : cnvPackStruct(image, r, pfRecordFields);
}

int pfReadHeader(ProcFileHeader* h, FileRec* f) {
  uint8_t image[PF_HEADER_SIZE];
  if (!fileRead(PF_HEADER_SIZE, image, f) || fileCount != PF_HEADER_SIZE) return 0;
  structProcHeader(h, image, 1);
  return 1;
}

int pfReadProcHeader(int length, ProcRecHeader* r, uint8_t* out, FileRec* f) {
  uint8_t image[PF_REC_FIXED];
  if (length < PF_REC_FIXED) return 0;
  if (!fileRead(PF_REC_FIXED, image, f) || fileCount != PF_REC_FIXED) return 0;
  structProcEntry(r, image, 1);
  long rest = length - PF_REC_FIXED;
  if (rest > 0 && (!fileRead(rest, out, f) || fileCount != rest)) return 0;
  return 1;
}

void pfReadShorts(const void* source, uint16_t* target, int n) {
  const uint8_t* p = static_cast<const uint8_t*>(source);
  for (int i = 0; i < n; ++i) target[i] = memGetUShort(p + 2 * i);
}

int pfVersionKnown(const uint8_t* tag) {
  if (!std::memcmp(tag, "V17", 3)) return 1;
  static const char known[] = "V16VX2";
  for (size_t i = 0; i + 3 <= sizeof known - 1; ++i)
    if (!std::memcmp(known + i, tag, 3)) return 1;
  return 0;
}
