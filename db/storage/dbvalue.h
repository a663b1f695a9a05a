// Special values inside database fields and the stored layouts of the fixed
// records the database module keeps in its files. A field holds the blank,
// not-available or error value as a 0xFF marker; dbCompareValues orders values
// of every kind. Each layout converter moves a stored little-endian image to
// and from an in-memory record that holds the same elements in the same order
// (the Db St* records below); reserved bytes are skipped both ways, so packing
// leaves them as the image had them.
#pragma once
#include <cstdint>

// ---- Special values
// Stores a value of kind (DB_V_*) into a field of type and length: blank, not
// available and error (source points to the error code) become a marker, 1;
// other kinds copy length bytes from source (nothing when it is dst), 0.
int dbPackSpecial(int kind, int type, const void* source, void* dst, int length);
// Reads a stored field: the kind of its value (9, 2 or 3 for a marker, with an
// error's code in out[0]; 1 text, 0 number); an ordinary value is copied to out.
int dbUnpackSpecial(int type, const void* stored, void* out, int length);
// Orders two values: other kinds, not available, error, blank, number, text;
// numbers with the evaluator's tolerance, texts by collation (collate set) or
// the dictionary order, errors by code. a and b point to the 8-byte double,
// the text or the error code.
int dbCompareValues(int type, int kindA, const void* a, int kindB, const void* b, int collate);
// The place of a value kind in that order: 0 (other kinds) to 5 (text).
int dbKindRank(int kind);

// ---- Stored layouts
// The in-memory records; element order and widths are those of the images.
struct DbStV3Header { int32_t longs[4]; int16_t word; };
struct DbStV3Field { char name[21]; int16_t word; uint8_t bytes[2]; double number; };
struct DbStRpA { int16_t words[17]; uint8_t b38[4]; char t42[9]; char t51[9]; char t60[21]; char t81[21]; };
struct DbStRpB { uint8_t b0; uint8_t b1[6]; uint8_t b7[2]; uint8_t b9[4]; uint8_t b13[4]; uint8_t b17[4]; char t21[22]; };
struct DbStRpC { uint8_t b0; };
struct DbStRpD {
  int16_t words[14]; int16_t words32[4]; double numbers[2];
  uint8_t b56[3]; char t59[9]; char t68[9]; char t77[21]; char t98[21];
};
struct DbStRpE { int16_t words[2]; int16_t words4[8]; uint8_t b20[32]; };
struct DbStRpF { int16_t word; uint8_t b2; };
struct DbStRpG { int16_t words[5]; uint8_t b12[2]; };
struct DbStRpH { uint8_t b0[20]; int16_t words[11]; };
struct DbStRpI { char t0[22]; int16_t words22[4]; int16_t words32[2]; uint8_t b38; int16_t word40; };
struct DbStRpJ { uint8_t b0[25]; int16_t words[10]; };
struct DbStRpK { uint8_t b0[27]; int16_t words[7]; uint8_t b42[3]; };
struct DbStRpL { int16_t word; uint8_t b5[2]; };
struct DbStRpM { uint8_t b0; uint8_t b6[2]; int16_t words[4]; uint8_t b20; uint8_t b24[20]; };
struct DbStRpN { int16_t word; };
struct DbStXtabA { char t0[21]; uint8_t b21; int16_t word; };
struct DbStXtabB { char t0[21]; uint8_t b21; char t22[21]; uint8_t b43; int16_t word; };

// Stored sizes.
enum : int {
  DB_ST_V3HEADER = 18, DB_ST_V3FIELD = 33, DB_ST_RPA = 102, DB_ST_RPB = 43, DB_ST_RPC = 8, DB_ST_RPD = 119,
  DB_ST_RPE = 54, DB_ST_RPF = 6, DB_ST_RPG = 15, DB_ST_RPH = 42, DB_ST_RPI = 42, DB_ST_RPJ = 45, DB_ST_RPK = 45,
  DB_ST_RPL = 7, DB_ST_RPM = 44, DB_ST_RPN = 26, DB_ST_HEADER = 40, DB_ST_XTABA = 24, DB_ST_XTABB = 46,
};

// Converters: image to record only, or both ways (unpack set: image to record).
// Each answers what the shared converter answers.
void* dbStV3Header(void* rec, const void* image);
void* dbStV3Field(void* rec, const void* image);
void* dbStRpA(void* rec, const void* image);
void* dbStRpB(void* rec, const void* image);
void* dbStRpC(void* rec, void* image, int unpack);
void* dbStRpD(void* rec, void* image, int unpack);
void* dbStRpE(void* rec, void* image, int unpack);
void* dbStRpF(void* rec, void* image, int unpack);
void* dbStRpG(void* rec, void* image, int unpack);
void* dbStRpH(void* rec, const void* image);
void* dbStRpI(void* rec, void* image, int unpack);
void* dbStRpJ(void* rec, const void* image);
void* dbStRpK(void* rec, void* image, int unpack);
void* dbStRpL(void* rec, void* image, int unpack);
void* dbStRpM(void* rec, void* image, int unpack);
void* dbStRpN(void* rec, void* image, int unpack);
// The 40-byte file header to and from the header fields of a DbFileState.
void* dbStHeader(void* fileState, void* image, int unpack);
void* dbStXtabA(void* rec, void* image, int unpack);
void* dbStXtabB(void* rec, void* image, int unpack);
