// Test helpers for the database storage: a fixture with a scratch folder,
// multi-user mode and a test clock, and fakes of the layers storage calls:
// a document header of 32 bytes (module and kind, method 0 unless a password
// is set), a password prompt answered from a queue, an index layer that only
// opens and closes key files, the message display (recorded), and a second
// process that holds byte-range locks (python3 fcntl.lockf).
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "db/storage/db.h"
#include "../../common/scratch.h"

// A message as the storage layer asked it shown.
struct ShownMessage {
  int number;
  int kind;
  std::string arg;
};

// One answer of the password prompt: typed text, or cancelled with a key.
struct PasswordAnswer {
  bool entered;
  std::string text;
  int key = 749;
};

// A field of a definition made in memory.
struct FieldSpec {
  const char* name;
  int type;
  int length;
};

// A key made in memory: its segments as (field, length).
struct KeySpec {
  std::vector<std::pair<int, int>> segments;
  int member = 0;
  int dups = 0;
};

class DbStorageTest : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override;
  void TearDown() override;

 public:
  // Creates a database as the creating commands do: data file created, the
  // definition filled in memory, dbDefReread with mode. Answers the handle
  // (still listed when the reread failed) and the reread's result in *ok.
  DbHandle* create(const std::string& name, const std::vector<FieldSpec>& fields, int fixed = 0,
                   const std::vector<KeySpec>& keys = {}, unsigned mode = FM_RW_SHARED, int* ok = nullptr);
  // A handle over an existing database, opened with dbDefRead; r gets its answer.
  DbHandle* open(const std::string& name, unsigned mode, int* r, const uint8_t* password = nullptr);
  // Closes and frees a handle.
  static void close(DbHandle* h);
  std::string path(const std::string& name) const { return dir / name; }
};

// Messages shown since the fixture started (or since messagesClear).
std::vector<ShownMessage>& messages();
void messagesClear();
int messagesCount(int number, int kind = -1);

// The password prompt's answers, taken in order.
std::vector<PasswordAnswer>& passwordAnswers();
int passwordPrompts();

// Key-file calls of the fake index layer.
struct IndexLog {
  int contexts = 0;
  int opens = 0;
  int closes = 0;
  int flushes = 0;
  std::vector<unsigned> openModes;
};
IndexLog& indexLog();

// The test clock: hundredths of a second since it started. Waiting for a key
// advances it at once; cancelAfter(n) makes the n-th cancel-key check answer yes.
int64_t clockNow();
void cancelAfter(int checks);
// Called at each step of a wait (for holders that give up their locks).
void onWaitStep(void (*fn)(int step));

// Reads n bytes of a file at pos.
std::string fileBytes(const std::string& path, long pos, long n);
// 1 when another open file description could not lock [pos, pos + n) for writing.
bool regionLockedElsewhere(const std::string& path, long pos, long n);

// A second process that holds write locks on ranges of a file until it is
// released (or destroyed). start answers false when python3 is missing.
class LockHolder {
 public:
  bool start(const std::string& path, const std::vector<std::pair<long, long>>& ranges);
  void release();
  ~LockHolder() { release(); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;  // kept open while the holder lives: a write into a closed pipe would end it
};
bool havePython();
// Runs python3 with a script file and arguments; its standard output.
std::string runPython(const std::string& script, const std::vector<std::string>& args, int* status);
