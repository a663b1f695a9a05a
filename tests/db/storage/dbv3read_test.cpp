// The version-3 reader on databases written byte by byte (v3_support): fixed
// and variable record layouts, the position table's blocks, deleted records,
// the refusals of damaged headers with their messages, the 4-character
// password, and the old files left as they were but for the open count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "db/storage/dbv3read.h"
#include "../views/view_support.h"
#include "v3_support.h"
#include "tests/common/need_tool.h"

namespace dbv3read_test {

class V3Reader : public ViewTest {
 protected:
  V3Ctx* ctx = nullptr;
  void TearDown() override {
    if (ctx) v3Close(ctx);
    ctx = nullptr;
    ViewTest::TearDown();
  }
  int openDb(const std::string& name) {
    if (ctx) v3Close(ctx);
    ctx = v3CtxNew();
    std::snprintf(ctx->name, sizeof ctx->name, "%s", path(name).c_str());
    messagesClear();
    return v3Open(ctx);
  }
  std::string value(int i) const { return v3FieldValue(ctx, i); }
};

TEST_F(V3Reader, FixedRecordsLieAtTheirOffsetAndCarryTheirLiveFlag) {
  V3Db db;
  db.fields = {{"CODE", 10, 2}, {"NAME", 20, 2}, {"QTY", 5, 3}};
  db.records = {{{"a1", "Ann", "1"}}, {{"b2", "Bob", "2"}, true}, {{"c3", "Cyrus the long name!", "33333"}}};
  const long first = db.write(path("fix"));
  ASSERT_EQ(openDb("fix"), 1);
  EXPECT_EQ(ctx->fixedLength, 37);
  EXPECT_EQ(ctx->recCount, 3);
  // Record 3 starts 74 bytes after record 1: its head says 37.
  const std::string bytes = get(path("fix.db"));
  EXPECT_EQ(memGetShort(&bytes[static_cast<size_t>(first + 74)]), 37);
  ctx->recNumber = 3;
  ASSERT_EQ(v3RecRead(ctx, 0), 1);
  EXPECT_EQ(value(1), "c3");
  EXPECT_EQ(value(2), "Cyrus the long name!");
  EXPECT_EQ(value(3), "33333");
  EXPECT_EQ(ctx->live, 1);
  ctx->recNumber = 2;
  ASSERT_EQ(v3RecRead(ctx, 0), 1);
  EXPECT_EQ(value(2), "Bob");
  EXPECT_EQ(ctx->live, 0);
  ctx->recNumber = 0;
  EXPECT_EQ(v3RecRead(ctx, 0), 0);
  EXPECT_EQ(messagesCount(V3M_RECORD_ZERO), 1);
  ctx->recNumber = 4;  // past the end of the file
  EXPECT_EQ(v3RecRead(ctx, 0), 0);
  EXPECT_EQ(messagesCount(V3M_READ), 1);
}

TEST_F(V3Reader, VariableRecordsThroughThePositionTableLeaveTheFilesAlone) {
  V3Db db;
  db.fixed = false;
  db.fields = {{"N", 8, 2}, {"T", 30, 2}};
  for (int r = 1; r <= 130; ++r) db.records.push_back({{std::to_string(r), "text " + std::to_string(r)}});
  db.openCount = 2;
  db.write(path("var"));
  const std::string dataBefore = get(path("var.db")), pixBefore = get(path("var.pix"));
  ASSERT_EQ(openDb("var"), 1);
  EXPECT_EQ(memGetLong(&get(path("var.db"))[20]), 3);  // raised while open
  // Record 130 is entry 2 of block 1.
  ctx->recNumber = 130;
  ASSERT_EQ(v3RecRead(ctx, 0), 1);
  EXPECT_EQ(ctx->loadedBlock, 1);
  EXPECT_EQ(value(1), "130");
  EXPECT_EQ(value(2), "text 130");
  ctx->recNumber = 5;
  ASSERT_EQ(v3RecRead(ctx, 0), 1);
  EXPECT_EQ(value(2), "text 5");
  // Past the table: refused, and nothing written to the position file.
  ctx->recNumber = 300;
  EXPECT_EQ(v3RecRead(ctx, 0), 0);
  v3Close(ctx);
  ctx = nullptr;
  EXPECT_EQ(get(path("var.db")), dataBefore);
  EXPECT_EQ(get(path("var.pix")), pixBefore);
}

// Files written from the layout tables by python's struct alone (not by the
// writer above): fixed and variable records, deleted ones, the second
// position block; the files as they were after the close.
TEST_F(V3Reader, FilesWrittenByAnOutsideWriterRead) {
  if (!havePython()) KORVE_MISSING("python3 missing (package python3)");
  for (const char* kind : {"fixed", "var"}) {
    SCOPED_TRACE(kind);
    const std::string stem = std::string("py") + kind;
    int status = -1;
    const std::string out = runPython(KORVE_TEST_DATA "/v3_write.py", {path(stem), kind, "130"}, &status);
    ASSERT_EQ(status, 0) << out;
    const long first = std::atol(out.c_str());
    const std::string dataBefore = get(path(stem + ".db"));
    const bool fixed = std::string(kind) == "fixed";
    const std::string pixBefore = fixed ? "" : get(path(stem + ".pix"));
    ASSERT_EQ(openDb(stem), 1);
    EXPECT_EQ(ctx->recCount, 130);
    if (fixed) {
      EXPECT_EQ(ctx->fixedLength, 37);
      EXPECT_EQ(memGetShort(&dataBefore[static_cast<size_t>(first + 74)]), 37);  // record 3's head
    }
    for (const int r : {1, 3, 7, 129, 130}) {
      ctx->recNumber = r;
      ASSERT_EQ(v3RecRead(ctx, 0), 1) << r;
      EXPECT_EQ(value(1), std::string("c") + std::to_string(r));
      EXPECT_EQ(value(2), std::string("name ") + std::to_string(r));
      EXPECT_EQ(value(3), std::to_string(r));
      EXPECT_EQ(ctx->live, r % 7 ? 1 : 0) << r;
    }
    if (!fixed) {
      EXPECT_EQ(ctx->loadedBlock, 1);  // record 130: entry 2 of block 1
    }
    v3Close(ctx);
    ctx = nullptr;
    EXPECT_EQ(get(path(stem + ".db")), dataBefore);
    if (!fixed) {
      EXPECT_EQ(get(path(stem + ".pix")), pixBefore);
    }
  }
}

TEST_F(V3Reader, DamagedHeadersAreRefusedWithTheirMessage) {
  struct Case {
    const char* name;
    int message;
    void (*make)(V3Db*);
  } cases[] = {
      {"one field, no more", 0, [](V3Db*) {}},
      {"no field", V3M_FIELDS, [](V3Db* d) { d->fields.clear(); }},
      {"256 fields", V3M_FIELDS, [](V3Db* d) { d->fields.assign(256, {"F", 1, 2}); }},
      {"field of 1001", V3M_FIELDS, [](V3Db* d) { d->fields[0].length = 1001; }},
      {"formula of field n + 1", V3M_FIELDS, [](V3Db* d) { d->formulas.push_back({2, "1"}); }},
      {"key of field n + 1", V3M_FIELDS, [](V3Db* d) { d->keys.push_back({{{2, 4}}, "A"}); }},
      {"open count -1", V3M_OPEN, [](V3Db* d) { d->openCount = -1; }},
  };
  for (const Case& c : cases) {
    V3Db db;
    db.fields = {{"A", 4, 2}};
    db.records = {{{"x"}}};
    c.make(&db);
    if (ctx) v3Close(ctx);  // the file is written anew under the same name
    ctx = nullptr;
    db.write(path("bad"));
    EXPECT_EQ(openDb("bad"), c.message ? 0 : 1) << c.name;
    if (c.message) {
      EXPECT_EQ(messagesCount(c.message), 1) << c.name << " " << (messages().empty() ? 0 : messages()[0].number);
    }
  }
  V3Db db;
  db.fields = {{"A", 4, 2}, {"B", 4, 2}};
  db.write(path("bad2"));
  std::string bytes = get(path("bad2.db"));
  // A header length other than 22 + 4n.
  memPutShort(&bytes[0], 22 + 4 * 2 + 4);
  put(path("h.db"), bytes);
  EXPECT_EQ(openDb("h"), 0);
  EXPECT_EQ(messagesCount(V3M_HEADER), 1);
  // A stored definition shorter than 33 bytes.
  bytes = get(path("bad2.db"));
  memPutShort(&bytes[32], 20);
  put(path("s.db"), bytes);
  EXPECT_EQ(openDb("s"), 0);
  EXPECT_EQ(messagesCount(V3M_FIELDS), 1);
  // A counted string past the end of the file.
  bytes = get(path("bad2.db")).substr(0, 40);
  put(path("t.db"), bytes);
  EXPECT_EQ(openDb("t"), 0);
  EXPECT_EQ(messagesCount(V3M_STRING), 1);
  EXPECT_EQ(openDb("absent"), 0);
  EXPECT_EQ(messagesCount(V3M_OPEN), 1);
}

TEST_F(V3Reader, TheFourCharacterPassword) {
  V3Db db;
  db.fields = {{"A", 4, 2}};
  db.password = "Ab1z";
  db.write(path("pw"));
  const std::string before = get(path("pw.db"));
  struct Case {
    const char* name;
    std::string typed;
    int opened, wrong;
  } cases[] = {
      {"right at once; typing stops after the fourth", "Ab1zq", 1, 0},
      {"wrong, then right", "Ab1yAb1z", 1, 1},
      {"backspace mends", std::string("Ab\x08") + "b1z", 1, 0},
      {"three wrong", "xxxxyyyyzzzz", 0, 2},
      {"escape", "Ab\x1b", 0, 0},
  };
  for (const Case& c : cases) {
    keys().clear();
    for (char ch : c.typed) keys().push_back(ch == '\x08' ? 744 : ch == '\x1b' ? 763 : static_cast<unsigned char>(ch));
    EXPECT_EQ(openDb("pw"), c.opened) << c.name;
    EXPECT_EQ(messagesCount(V3M_PW_WRONG), c.wrong) << c.name;
    if (c.opened) {
      EXPECT_EQ(keys().size(), c.typed == "Ab1zq" ? 1u : 0u) << c.name;
      v3Close(ctx);
      ctx = nullptr;
    }
    EXPECT_EQ(get(path("pw.db")), before) << c.name;
  }
}

}  // namespace dbv3read_test
