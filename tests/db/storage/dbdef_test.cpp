// Definitions and the own data-file layout: a new database's bytes (checked
// by a python3 reader written from the stored layout), the limits of a
// definition, key slots, damaged files (a table of patches and a mutation
// loop), the refused save of another block size, and passwords.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "storage_support.h"
#include "tests/common/need_tool.h"

namespace {

const std::vector<FieldSpec> kFourFields = {{"NAME", 2, 10}, {"AMOUNT", 3, 8}, {"CODE", 1, 5}, {"WHEN", 5, 8}};

// n text fields F0, F1, ... (names kept for the life of the tests).
std::vector<FieldSpec> manyFields(int n, int length) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 1001; ++i) v.push_back("F" + std::to_string(i));
    return v;
  }();
  std::vector<FieldSpec> f;
  for (int i = 0; i < n; ++i) f.push_back({names[static_cast<size_t>(i)].c_str(), 2, length});
  return f;
}

int32_t longAt(const std::string& b, size_t at) { return memGetLong(b.data() + at); }
int16_t shortAt(const std::string& b, size_t at) { return memGetShort(b.data() + at); }

}  // namespace

TEST_F(DbStorageTest, CreatingLaysOutTheDataFile) {
  int ok = 0;
  DbHandle* h = create("t", kFourFields, 0, {}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  ASSERT_NE(h->fields, nullptr);
  int offsets[4] = {16, 0, 27, 8};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(h->fields[i].offset, offsets[i]) << i;
  EXPECT_EQ(h->recLength, 4 + 31 + 4 + 4);  // states and a terminator per field of a variable-length file

  std::string db = get(path("t.db"));
  ASSERT_EQ(db.size(), 2496u);  // no record yet: the file ends with the definition
  EXPECT_EQ(db.substr(2048, 8), std::string("\0\0\0\0\0\0\x10\x40", 8));
  EXPECT_EQ(shortAt(db, 2080), 4);
  EXPECT_EQ(longAt(db, 2068), 2496);
  EXPECT_EQ(longAt(db, 2076), 2496);
  EXPECT_EQ(db.substr(0, 4), std::string("\x4B\x04\x03\x31", 4));  // document header of module 3, kind 49
  EXPECT_EQ(db.substr(32, 2048 - 32), std::string(2048 - 32, '\0'));  // padding and the lock area
  EXPECT_EQ(get(path("t.pix")), std::string(512, '\0'));
  EXPECT_FALSE(exists(path("t.key")));
  EXPECT_TRUE(messages().empty());

  if (!havePython()) KORVE_MISSING("python3 is missing: the outside reader is not run (package python3)");
  int status = 0;
  std::string out = runPython(KORVE_TEST_DATA "/dbdef_read.py", {path("t.db")}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "doc 0x4b 4 3 49\n"
            "header 4.0 0 2496 0 2496 4 0 0\n"
            "field NAME 2 16 10 0\n"
            "field AMOUNT 3 0 8 0\n"
            "field CODE 1 27 5 0\n"
            "field WHEN 5 8 8 0\n"
            "slot 0 empty\nslot 1 empty\nslot 2 empty\nslot 3 empty\n");
}

TEST_F(DbStorageTest, DefinitionLimitsAreTheLastThatOpen) {
  struct Case {
    const char* what;
    std::vector<FieldSpec> fields;
    int opens;
  };
  std::vector<FieldSpec> sum31000 = {{"A", 2, 30000}, {"B", 2, 1000}};
  std::vector<FieldSpec> sum31001 = {{"A", 2, 30000}, {"B", 2, 1001}};
  const Case cases[] = {
      {"1000 fields", manyFields(1000, 1), 1}, {"1001 fields", manyFields(1001, 1), 0},
      {"a field of 31000", {{"A", 2, 31000}}, 1}, {"a field of 31001", {{"A", 2, 31001}}, 0},
      {"lengths summing to 31000", sum31000, 1}, {"lengths summing to 31001", sum31001, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    messagesClear();
    int ok = -1;
    DbHandle* h = create("lim" + std::to_string(i++), c.fields, 0, {}, FM_RW_SHARED, &ok);
    EXPECT_EQ(ok, c.opens) << c.what;
    EXPECT_EQ(messagesCount(DBM_BAD_DEF, DB_MSG_ERROR), c.opens ? 0 : 1) << c.what;
    close(h);
  }
}

TEST_F(DbStorageTest, KeySlotsFollowTheFieldCountAndReverseOnSave) {
  // 20 fields reserve 15 slots, 3 fields 3: the data starts after them.
  int ok = 0;
  DbHandle* wide = create("wide", manyFields(20, 4), 0, {{{{0, 4}}}, {{{5, 4}, {6, 2}}, 1}}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(wide->fileState->dataStart, 2104 + 28 * 20 + 70 * 15);
  EXPECT_EQ(wide->fileState->keyCount, 2);
  EXPECT_EQ(wide->fields[0].flags & DB_FIELD_KEYED, DB_FIELD_KEYED);
  EXPECT_EQ(wide->fields[5].flags & DB_FIELD_KEYED, DB_FIELD_KEYED);
  EXPECT_EQ(wide->fields[6].flags & DB_FIELD_KEYED, 0);
  // The key file opens in the data file's mode, so a shared database's stays shared.
  ASSERT_EQ(indexLog().openModes.size(), 1u);
  EXPECT_EQ(indexLog().openModes[0], FM_RW_SHARED);
  EXPECT_EQ(wide->keyDefs->suffixLength, 4);

  DbHandle* narrow = create("narrow", kFourFields, 0, {{{{0, 10}}}, {{{1, 8}}, 1}, {{{2, 5}}, 2}}, FM_RW_SHARED, &ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(narrow->fileState->dataStart, 2104 + 28 * 4 + 70 * 4);
  EXPECT_EQ(narrow->fileState->keyCount, 3);
  close(narrow);

  // Slots were written in list order (field 0 first); reading inserts each at
  // the head, so the list holds field 5's key first and a save writes it to slot 0.
  std::string before = get(path("wide.db"));
  size_t slots = 2104 + 28 * 20;
  EXPECT_EQ(shortAt(before, slots + 6), 0);
  EXPECT_EQ(shortAt(before, slots + 70 + 6), 5);
  EXPECT_EQ(shortAt(before, slots + 140 + 6), -1);  // an empty slot
  EXPECT_EQ(wide->keyDefs->segFields[0], 5);
  close(wide);

  int r = 0;
  DbHandle* h = open("wide", FM_RW_EXCL, &r);
  ASSERT_EQ(r, 0);
  h->fileState->defChanged = 1;
  EXPECT_EQ(dbDefSave(h, 0), 1);
  std::string after = get(path("wide.db"));
  EXPECT_EQ(shortAt(after, slots + 6), 5);
  EXPECT_EQ(shortAt(after, slots + 8), 6);
  EXPECT_EQ(shortAt(after, slots + 70 + 6), 0);
  EXPECT_EQ(shortAt(after, slots + 140 + 6), -1);
  EXPECT_EQ(after.size(), before.size());
}

namespace {

// A patch of a good file: bytes at a position, or a cut to a length.
struct Patch {
  const char* what;
  long at;          // -1: cut the file to `cut` bytes
  std::string bytes;
  long cut;
  int answer;       // dbDefRead's answer
};

std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

}  // namespace

TEST_F(DbStorageTest, DamagedFilesAreRefusedAndLeftAlone) {
  // Fields (2,10), (3,8), (2,4) and one key on field 0: the definition at 2104,
  // the slots at 2188.
  int ok = 0;
  close(create("good", {{"NAME", 2, 10}, {"N", 3, 8}, {"TAG", 2, 4}}, 0, {{{{0, 10}}}}, FM_RW_SHARED, &ok));
  ASSERT_EQ(ok, 1);
  const std::string good = get(path("good.db"));
  const long slot = 2104 + 28 * 3;
  const Patch patches[] = {
      {"no document header", 0, std::string(1, '\0'), 0, DBM_READ},
      {"a header of another kind", 3, std::string(1, 48), 0, DBM_READ},
      {"cut in the field definitions", -1, "", 2104 + 40, DBM_READ},
      {"cut in the key slots", -1, "", slot + 20, DBM_READ},
      {"cut in the header", -1, "", 2060, DBM_READ},
      {"field count 0", 2080, le16(0), 0, DBM_BAD_DEF},
      {"field count 1001", 2080, le16(1001), 0, DBM_BAD_DEF},
      {"field count -1", 2080, le16(-1), 0, DBM_BAD_DEF},
      {"a negative field length", 2104, le16(-5), 0, DBM_BAD_DEF},
      {"an offset outside the record", 2104 + 28 + 2, le16(60000), 0, DBM_BAD_DEF},
      {"a text reaching past the record", 2104 + 56 + 2, le16(24), 0, DBM_BAD_DEF},
      {"field type 7", 2104 + 4, std::string(1, 7), 0, DBM_BAD_DEF},
      {"field type 0", 2104 + 4, std::string(1, 0), 0, DBM_BAD_DEF},
      {"an unterminated name", 2104 + 6, std::string(22, 'A'), 0, DBM_BAD_DEF},
      {"a key of 0 segments", slot, le16(0), 0, DBM_BAD_DEF},
      {"a key of 17 segments", slot, le16(17), 0, DBM_BAD_DEF},
      {"a key on a field that does not exist", slot + 6, le16(3), 0, DBM_BAD_DEF},
      {"a second segment on a field that does not exist", slot, le16(2) + std::string(4, '\0') + le16(0) + le16(9), 0,
       DBM_BAD_DEF},
      {"a segment longer than its field", slot + 38, std::string(1, 11), 0, DBM_BAD_DEF},
      {"a key member outside the key file", slot + 4, le16(15), 0, DBM_BAD_DEF},
      {"an empty slot", slot + 6, le16(-1), 0, 0},
  };
  for (const Patch& p : patches) {
    std::string bytes = good;
    if (p.at < 0)
      bytes.resize(static_cast<size_t>(p.cut));
    else
      bytes.replace(static_cast<size_t>(p.at), p.bytes.size(), p.bytes);
    put(path("bad.db"), bytes);
    put(path("bad.pix"), std::string(512, '\0'));
    put(path("bad.key"), std::string(64, '\0'));
    messagesClear();
    int r = -1;
    // Exclusive: the lock is held, so a close would write the definition if it could.
    DbHandle* h = open("bad", FM_RW_EXCL, &r);
    EXPECT_EQ(r, p.answer) << p.what;
    if (p.answer == 0) {
      EXPECT_EQ(h->fileState->keyCount, 0) << p.what;
    }
    close(h);
    if (p.answer) {
      EXPECT_TRUE(get(path("bad.db")) == bytes) << p.what << ": the file changed";
    }
    EXPECT_TRUE(messages().empty()) << p.what << ": message " << messages()[0].number;
  }
}

TEST_F(DbStorageTest, MutatedDataFilesNeverBreakTheReader) {
  int ok = 0;
  close(create("m", {{"NAME", 2, 10}, {"N", 3, 8}, {"TAG", 1, 4}, {"D", 5, 8}}, 0, {{{{0, 10}, {1, 8}}}, {{{2, 4}}, 1}},
               FM_RW_SHARED, &ok));
  ASSERT_EQ(ok, 1);
  const std::string good = get(path("m.db"));
  // A changed protection byte asks for a password that nobody gives.
  const std::set<int> answers = {0, DBM_READ, DBM_BAD_DEF, DBM_POS_OPEN, DBM_PW_CANCEL, 2274};
  std::mt19937 rng(20240506);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // Mostly the definition area; now and then the document header.
      size_t at = rng() % 8 == 0 ? rng() % 32 : 2048 + rng() % (bytes.size() - 2048);
      bytes[at] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
    }
    if (rng() % 10 == 0) bytes.resize(2048 + rng() % (bytes.size() - 2048));
    put(path("fz.db"), bytes);
    put(path("fz.pix"), std::string(512, '\0'));
    put(path("fz.key"), std::string(64, '\0'));
    int r = -1;
    DbHandle* h = open("fz", rng() % 2 ? FM_RW_SHARED : FM_RW_EXCL, &r);
    EXPECT_TRUE(answers.count(r)) << "round " << round << ": " << r;
    close(h);
  }
}

TEST_F(DbStorageTest, ASaveOfAnotherBlockSizeIsRefusedBeforeWriting) {
  int ok = 0;
  close(create("s", {{"NAME", 2, 10}, {"N", 3, 8}, {"TAG", 2, 4}}, 0, {}, FM_RW_SHARED, &ok));
  ASSERT_EQ(ok, 1);
  int r = -1;
  DbHandle* h = open("s", FM_RW_EXCL, &r);
  ASSERT_EQ(r, 0);
  const std::string before = get(path("s.db"));
  const uint16_t readLength = h->recLength;
  EXPECT_EQ(readLength, 4 + 22 + 3 + 3);

  // A save of the same block keeps the read record length: a text at full
  // length still needs its terminator in the image.
  h->fileState->defChanged = 1;
  EXPECT_EQ(dbDefSave(h, 0), 1);
  EXPECT_EQ(h->recLength, readLength);
  EXPECT_TRUE(get(path("s.db")) == before);

  // One field more in memory: the block would grow over the records.
  DbFieldDef* more = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * 4));
  std::memcpy(more, h->fields, sizeof(DbFieldDef) * 3);
  more[3] = {8, 40, DB_T_NUMBER, 0, "X"};
  memFree(&h->fields);
  h->fields = more;
  h->fileState->fieldCount = 4;
  h->fileState->defChanged = 1;
  messagesClear();
  EXPECT_EQ(dbDefSave(h, 0), 0);
  EXPECT_EQ(messagesCount(DBM_WRITE, DB_MSG_ERROR), 1);
  EXPECT_TRUE(get(path("s.db")) == before);
  h->fileState->fieldCount = 3;
  close(h);
  EXPECT_TRUE(get(path("s.db")) == before);
}

namespace {

struct Protected {
  uint8_t check[16];
  uint8_t key[16];
};

}  // namespace

class DbPasswordTest : public DbStorageTest {
 protected:
  Protected prot{};
  // Makes "p" with the password "secret" and protection 1 or 2.
  void makeProtected(int protection) {
    int ok = 0;
    close(create("p", {{"NAME", 2, 10}, {"N", 3, 8}}, 0, {}, FM_RW_SHARED, &ok));
    ASSERT_EQ(ok, 1);
    int r = -1;
    DbHandle* h = open("p", FM_RW_EXCL, &r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(pwCheckMake("secret", prot.check, 16, prot.key), 1);
    DbFileState* fs = h->fileState;
    fs->protection = static_cast<uint8_t>(protection);
    std::memcpy(fs->checkBlock, prot.check, 16);
    if (protection == DB_PROT_CIPHER) {
      std::memcpy(h->cipher->key, prot.key, 16);
      h->cipher->method = 1;
      h->cipher->routine = dbDoc.cipher;
    }
    fs->defChanged = 1;
    ASSERT_EQ(dbDefSave(h, 0), 1);
    close(h);
    messagesClear();
  }
};

TEST_F(DbPasswordTest, AskedPasswordsOpenOrRefuse) {
  struct Case {
    const char* what;
    int protection;
    std::vector<PasswordAnswer> answers;
    int answer;
    int prompts;
    int wrongShown;
  };
  const Case cases[] = {
      {"check only, right", 1, {{true, "secret"}}, 0, 1, 0},
      {"enciphered, right", 2, {{true, "secret"}}, 0, 1, 0},
      {"right at the third try", 1, {{true, "a"}, {true, "b"}, {true, "secret"}}, 0, 3, 2},
      {"three wrong", 2, {{true, "a"}, {true, "b"}, {true, "c"}}, DBM_PW_WRONG, 3, 3},
      {"left with Escape", 1, {{false, "", 763}}, DBM_PW_CANCEL, 1, 0},
      {"left with the other cancel key", 2, {{false, "", 762}}, DBM_PW_CANCEL, 1, 0},
      {"left otherwise", 1, {{false, "", 749}}, DBM_PW_WRONG, 1, 0},
  };
  for (const Case& c : cases) {
    makeProtected(c.protection);
    passwordAnswers() = c.answers;
    int before = passwordPrompts();
    int r = -1;
    DbHandle* h = open("p", FM_RW_SHARED, &r);
    EXPECT_EQ(r, c.answer) << c.what;
    EXPECT_EQ(passwordPrompts() - before, c.prompts) << c.what;
    EXPECT_EQ(messagesCount(DBM_PW_BAD, DB_MSG_ERROR), c.wrongShown) << c.what;
    ASSERT_GE(messages().size(), 2u) << c.what;
    EXPECT_EQ(messages().front().number, DBM_PROTECTED) << c.what;
    EXPECT_EQ(messages().front().kind, DB_MSG_INFO_BELOW) << c.what;
    EXPECT_EQ(messages().front().arg, "p") << c.what;
    EXPECT_EQ(messages().back().kind, DB_MSG_CLEAR_BELOW) << c.what;
    if (r == 0) {
      EXPECT_STREQ(h->fields[1].name, "N") << c.what;
      if (c.protection == DB_PROT_CIPHER) {
        EXPECT_EQ(std::memcmp(h->cipher->key, prot.key, 16), 0) << c.what;
        EXPECT_EQ(h->cipher->method, 1) << c.what;
      } else {
        EXPECT_EQ(h->cipher->method, 0) << c.what;
      }
    }
    close(h);
    messagesClear();
  }
}

TEST_F(DbPasswordTest, AGivenKeyOrCheckBlockOpensWithoutAsking) {
  struct Case {
    const char* what;
    int protection;
    int given;  // 1 the key, 2 the check block
    int prompts;
  };
  const Case cases[] = {
      {"check only, the key", 1, 1, 0},
      {"check only, the check block", 1, 2, 0},
      {"enciphered, the key", 2, 1, 0},
      {"enciphered, only the check block", 2, 2, 1},  // the key is still needed
  };
  for (const Case& c : cases) {
    makeProtected(c.protection);
    passwordAnswers() = {{true, "secret"}};
    int before = passwordPrompts();
    int r = -1;
    DbHandle* h = open("p", FM_RW_SHARED, &r, c.given == 1 ? prot.key : prot.check);
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_EQ(passwordPrompts() - before, c.prompts) << c.what;
    EXPECT_STREQ(h->fields[0].name, "NAME") << c.what;
    close(h);
  }
}

TEST_F(DbPasswordTest, TheFileHoldsNeitherPasswordNorKey) {
  makeProtected(DB_PROT_CIPHER);
  std::string db = get(path("p.db"));
  EXPECT_EQ(db.find("secret"), std::string::npos);
  EXPECT_EQ(db.find(std::string(reinterpret_cast<const char*>(prot.key), 16)), std::string::npos);
  EXPECT_EQ(db.find(std::string(reinterpret_cast<const char*>(prot.key), 8)), std::string::npos);
  EXPECT_EQ(db.substr(2088, 16), std::string(reinterpret_cast<const char*>(prot.check), 16));
  EXPECT_EQ(db[2048 + 37], 2);
  // The definitions are enciphered, the field names not in plain text.
  EXPECT_EQ(db.find("NAME"), std::string::npos);
}

TEST_F(DbPasswordTest, OlderFilesWhoseCheckBlockIsTheKeyStillOpen) {
  makeProtected(DB_PROT_CHECK);
  // The check block of an older file: the key of the header's own derivation
  // (the fake prompt derives it from the typed text).
  std::string db = get(path("p.db"));
  std::string old(16, '\0');
  for (int i = 0; i < 16; ++i) old[static_cast<size_t>(i)] = static_cast<char>((i < 3 ? "old"[i] : 0) ^ 0xA5);
  db.replace(2088, 16, old);
  put(path("p.db"), db);
  passwordAnswers() = {{true, "secret"}, {true, "old"}};
  int r = -1;
  DbHandle* h = open("p", FM_RW_SHARED, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(passwordPrompts(), 2);
  close(h);
}
