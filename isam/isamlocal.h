// The kit engines: one table of operations per engine, a session pointer
// first in each (see DbKitCalls in db/storage/dbup.h for what each answers).
#pragma once
#include "db/storage/dbup.h"

// Lets callers work kit files through function pointers, whichever engine fills the table. logon
// yields the session the other calls take, and open the file number. The server engine numbers
// keys from file + 1, so file 1 has its serial index at key 2 and its first user index at key 3.
struct IsamEngine {
  void* (*logon)(const char* server, const char* user, const char* password, int* err);
  void (*logoff)(void* s);
  int (*create)(void* s, const char* dataPath, const char* indexPath, const DbKitDesc* d);
  int (*open)(void* s, const char* dataPath, const char* indexPath, int mode, int* file);
  void (*close)(void* s, int file);
  int (*remove)(void* s, int file);
  int (*rename)(void* s, int file, const char* dataPath, const char* indexPath);
  int (*fields)(void* s, int file, DbKitField* out, int max);
  int (*fileMode)(void* s, int file);
  int (*add)(void* s, int file, uint8_t* image, int length);
  int (*rewrite)(void* s, int file, const uint8_t* image, int length);
  // On the server, PREV ignores value and continues from the key last found; unique user indexes
  // write 8 extra bytes to keyOut.
  int (*find)(void* s, int key, int relation, const uint8_t* value, uint8_t* image, int* length, uint8_t* keyOut);
  void (*keyForm)(void* s, int key, uint8_t* value);
  int32_t (*keyCount)(void* s, int key, const uint8_t* first, const uint8_t* last);
  int (*keyNth)(void* s, int key, const uint8_t* start, int32_t n, uint8_t* out);
  int32_t (*indexCount)(void* s, int key);
  double (*serialValue)(void* s, int file);
  // The server engine resets the address to 0 once read.
  uint32_t (*lastAddress)(void* s);
  int (*resGet)(void* s, int file, const char* name, uint8_t* buf, int length, int* stored);
  int (*resAdd)(void* s, int file, uint8_t* buf, int length);
  int (*resUpdate)(void* s, int file, const uint8_t* buf, int length);
  int (*txBegin)(void* s);
  int (*txCommit)(void* s);
  int (*txAbort)(void* s);
  // The server engine answers 0 on failure, since point 0 is the transaction's start.
  int (*txSavePoint)(void* s);
  int (*txRestore)(void* s, int point);
  // The server engine skips indexes[0], the serial index.
  int (*indexSet)(void* s, int file, const DbKitIndex* indexes, int count);  // may be null
  int (*batchRead)(void* s, int file, uint32_t* ctl, uint8_t* buf, int size, int mode);  // may be null
  int (*indexes)(void* s, int file, DbKitIndex* out, int max);
};

// Local kit files over SQLite.
extern const IsamEngine isamLocalEngine;
