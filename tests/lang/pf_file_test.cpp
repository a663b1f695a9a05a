// Compiled procedure files: the stored header and procedure record against
// hand-made images, the stored form of statement records and tables, the
// header checks, linking of global and external variables, and damaged files
// that must fail their load or their run cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <random>
#include <string>

#include "../common/scratch.h"
#include "core/bytes.h"
#include "core/msg.h"
#include "supervisor/fti.h"
#include "lang/expr/eval.h"
#include "lang/proc/pf.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "pf_support.h"
#include "supervisor/base/state.h"

namespace {

// ---- Layouts ------------------------------------------------------------------

TEST(PfLayout, HeaderPacksToItsFortyEightBytes) {
  // "V17", module 3; four offsets; nine sizes; nine counts; flags.
  const uint8_t image[PF_HEADER_SIZE] = {
      'V', '1', '7', 3,
      0x44, 0x33, 0x22, 0x11,  0x04, 0x03, 0x02, 0x01,  0x0D, 0x0C, 0x0B, 0x0A,  0x4C, 0x5D, 0x6E, 0x7F,
      0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40, 0x05, 0x50, 0x06, 0x60, 0x07, 0x70, 0x08, 0x80,
      0x09, 0x90,
      1, 2, 3, 4, 5, 6, 7, 8, 9,
      0x03,
  };
  ProcFileHeader h{};
  // The count of 4 takes the three tag letters and the module byte 3 and leaves out the literal's
  // closing zero.
  std::memcpy(h.tag, "V17\x03", 4);
  h.offsets[0] = 0x11223344;
  h.offsets[1] = 0x01020304;
  h.offsets[2] = 0x0A0B0C0D;
  h.offsets[3] = 0x7F6E5D4C;
  // Each size has a different low and high byte, so swapped bytes or swapped rows would show. For
  // i = 4 the value is 0x5005 in sizes[1][1], stored as 05 50; for i = 8 it is 0x9009, stored as
  // 09 90.
  for (int i = 0; i < 9; ++i) h.sizes[i / 3][i % 3] = static_cast<uint16_t>(((i + 1) << 12) | (i + 1));
  for (int i = 0; i < 9; ++i) h.counts[i] = static_cast<uint8_t>(i + 1);
  h.flags = 3;
  uint8_t out[PF_HEADER_SIZE + 1];
  out[PF_HEADER_SIZE] = 0xEE;
  // The last argument picks the direction: 0 packs the struct into the bytes, 1 unpacks the bytes
  // into the struct.
  structProcHeader(&h, out, 0);
  EXPECT_EQ(std::memcmp(out, image, PF_HEADER_SIZE), 0);
  EXPECT_EQ(out[PF_HEADER_SIZE], 0xEE);  // nothing past the image
  ProcFileHeader back{};
  // The cast is needed because one function serves both directions and so takes a writable buffer.
  // With direction 1 it must only read, since the image is a const object.
  structProcHeader(&back, const_cast<uint8_t*>(image), 1);
  // This compares the whole struct in memory, so it relies on the header having no padding bytes
  // with stray contents.
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(PfLayout, ProcedureRecordPacksToItsEighteenBytes) {
  const uint8_t image[PF_REC_FIXED] = {
      0x34, 0x12, 0x00, 0x00,  0xCD, 0xAB, 0x01, 0x00,  0x02, 0x01,  0x04, 0x03,  0x06, 0x05,  2, 1, 3, 4,
  };
  // The second value needs more than 16 bits: 0x1ABCD is stored as CD AB 01 00, which shows that
  // its upper half is kept.
  ProcRecHeader r{0x1234, 0x1ABCD, 0x0102, 0x0304, 0x0506, 2, 1, 3, 4};
  uint8_t out[PF_REC_FIXED + 1];
  out[PF_REC_FIXED] = 0xEE;
  structProcEntry(&r, out, 0);
  EXPECT_EQ(std::memcmp(out, image, PF_REC_FIXED), 0);
  EXPECT_EQ(out[PF_REC_FIXED], 0xEE);
  ProcRecHeader back{};
  structProcEntry(&back, const_cast<uint8_t*>(image), 1);
  // Field by field: the record has padding bytes, which a whole compare would read.
  auto fields = [](const ProcRecHeader& h) {
    return std::vector<uint32_t>{h.code, h.codeSize, h.scalarNames, h.arrayNames, h.largest,
                                 h.params, h.kind, h.scalars, h.arrays};
  };
  EXPECT_EQ(fields(back), fields(r));
}

// ---- Loading ---------------------------------------------------------------------

class PfFile : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override { pfFresh(); }
  void TearDown() override {
    pfStateReset();
    varFreeAll();
  }
  // Returns the full path so that the call can sit inside a load. The returned string is a
  // temporary, so its c_str() is good only until the end of that statement.
  std::string write(const std::string& name, const Bytes& bytes) {
    pfWriteFile(dir / name, bytes);
    return dir / name;
  }
  // A main procedure that returns the value of the expression.
  static Bytes returning(const char* expr) { return PfAsm().ret(pfExpr(expr)).finish(); }
};

TEST_F(PfFile, WithoutProcedureDefinitionsThereIsOneProcedureAndASixByteTable) {
  Bytes f = pfBuildMain(returning("7"));
  ProcFileHeader h{};
  structProcHeader(&h, f.data(), 1);
  EXPECT_EQ(h.counts[PFC_PROCS], 1);
  EXPECT_EQ(h.offsets[0] + 6, f.size());  // the procedure table closes the file
  ProcModule* m = pfLoadModule(write("one.rf0", f).c_str(), 0);
  ASSERT_NE(m, nullptr);
  // Procedures are numbered from 1, and entry 1 is the main procedure, whose name is empty.
  ProcEntry* e = pfProcEntry(m, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "");
  // The module goes by the bare file name, although it was loaded through a full path.
  EXPECT_STREQ(m->name, "one.rf0");
}

TEST_F(PfFile, RecordLengthsAndSourceText) {
  // 255 bytes after the length keep one length byte; 256 take two and bit 7.
  Bytes one = pfExpr("1");
  // The padding is counted so that exactly 255 and 256 bytes follow the length, on either side of
  // the one-byte limit. If the expression "1" were stored in another length, these counts would
  // have to change with it.
  Bytes p255(253, OP_NOP18), p256(254, OP_NOP18);
  p255.insert(p255.end(), one.begin(), one.end());
  p256.insert(p256.end(), one.begin(), one.end());
  Bytes r255 = pfRecord(ST_EXPR, p255);
  ASSERT_EQ(r255.size(), 2u + 255u);
  EXPECT_EQ(r255[0], ST_EXPR);
  EXPECT_EQ(r255[1], 255);
  Bytes r256 = pfRecord(ST_EXPR, p256);
  ASSERT_EQ(r256.size(), 3u + 256u);
  EXPECT_EQ(r256[0], int{ST_EXPR} | int{PFR_LONG});
  EXPECT_EQ(memGetUShort(&r256[1]), 256);
  // Both read back as one record each; the text is cut at 70 with its prefix.
  std::string line = "12: " + std::string(100, 'x');
  Bytes code;
  for (const Bytes& r : {r255, r256, pfRecord(ST_EXPR, one, line)}) code.insert(code.end(), r.begin(), r.end());
  // The return stands last so that a run passes through all three records before it ends.
  Bytes last = PfAsm().ret(pfExpr("5")).finish();
  code.insert(code.end(), last.begin(), last.end());
  ProcModule* m = pfLoadModule(write("len.rf0", pfBuildMain(code, PFH_SOURCE_TEXT)).c_str(), 1);
  ASSERT_NE(m, nullptr);
  pfTraceStream = std::fopen((dir / "trace.txt").c_str(), "w");
  ASSERT_NE(pfTraceStream, nullptr);
  EXPECT_EQ(pfProcEntry(m, 1)->mem[0], ST_EXPR);
  // The first record fills bytes 0 to 256, two bytes of code and length plus 255 of content, so
  // the second one starts at 257.
  EXPECT_EQ(pfProcEntry(m, 1)->mem[257], int{ST_EXPR} | int{PFR_LONG});
  ASSERT_EQ(pfRunProcedure("len.rf0", 0), 1);
  // The stream has to be closed before the file is read back, or buffered text could be absent.
  // The pointer is cleared so that later traces do not write to a closed stream.
  std::fclose(pfTraceStream);
  pfTraceStream = nullptr;
  EXPECT_TRUE(pfMessages.empty());
  // One trace line for the one record with text: file, line, procedure, text.
  std::string main = msgGetText(33816, nullptr);
  // The prefix "12: " counts towards the 70 characters, so 66 of the 100 x remain. The line number
  // is taken from that prefix and printed with six digits.
  EXPECT_EQ(get(dir / "trace.txt"), "len.rf0:000012:" + main + ":" + std::string(PF_TEXT_MAX - 4, 'x') + "\n");
}

TEST_F(PfFile, ManyLocalsLoadAllTheirNamesAndTwentyFiveFlags) {
  PfFileDef def;
  def.flags = PFH_SOURCE_TEXT;
  PfProcDef main;
  main.code = returning("1");
  main.scalars = 28;
  main.params = 0;
  main.arrays = {{3}, {2, 4}};
  for (int i = 0; i < 28; ++i) {
    main.scalarNames.push_back("v" + std::to_string(i + 1));
    main.byRef.push_back(i % 2);
  }
  // The two arrays have flags of their own after those of the scalars. That makes 30 flags in the
  // file, more than the PF_BYREF_MAX an entry keeps.
  main.byRef.push_back(1);
  main.byRef.push_back(1);
  main.arrayNames = {"list", "grid"};
  def.procs.push_back(main);
  ProcModule* m = pfLoadModule(write("many.rf0", pfBuild(def)).c_str(), 0);
  ASSERT_NE(m, nullptr);
  ProcEntry* e = pfProcEntry(m, 1);
  ASSERT_NE(e->scalarNames, nullptr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(e->scalarNames);
  std::string last;
  // Names lie end to end, each behind its length byte: "v1" is 2, 'v', '1', so the step is three
  // bytes. After 28 steps p stands on the zero that closes the list.
  for (int i = 0; i < 28; ++i, p += 1 + *p) last.assign(reinterpret_cast<const char*>(p + 1), *p);
  EXPECT_EQ(last, "v28");
  EXPECT_EQ(*p, 0);
  ASSERT_NE(e->arrayNames, nullptr);
  EXPECT_EQ(std::string(e->arrayNames + 1, 4), "list");
  // The file holds more flags than are compared here; the alternating pattern would expose a shift
  // by one.
  for (int i = 0; i < PF_BYREF_MAX; ++i) EXPECT_EQ(e->byRef[i], i % 2) << i;
  EXPECT_EQ(e->arrays, 2);
}

TEST_F(PfFile, HeaderVersionsModulesAndMissingFiles) {
  struct Case {
    const char* version;
    int fileModule;
    int active;
    int loads;
    int message;
  } cases[] = {
      {"V17", 255, 0, 1, 0},   {"V16", 255, 3, 1, 0},   {"VX2", 255, 1, 1, 0},
      {"V18", 255, 0, 0, 35016}, {"V17", 2, 2, 1, 0},   {"V17", 2, 1, 0, 35017},
      {"V17", 2, 0, 0, 35017},
  };
  // A file marked 255 loads whichever module is active (0, 3 and 1 are tried), while one marked 2
  // loads only under module 2. V18 is refused for its version alone, as its module would fit.
  // Message 0 in a case means that none is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " module " + std::to_string(c.fileModule));
    pfFresh();
    superModule = static_cast<int16_t>(c.active);
    PfFileDef def;
    def.version = c.version;
    def.module = c.fileModule;
    PfProcDef main;
    main.code = returning("1");
    def.procs.push_back(main);
    std::string ext = "x.rf" + std::to_string(c.active);
    ProcModule* m = pfLoadModule(write(ext, pfBuild(def)).c_str(), 0);
    EXPECT_EQ(m != nullptr, c.loads == 1);
    // A refused file must not stay behind in the module list either.
    EXPECT_EQ(pfModules != nullptr, c.loads == 1);
    if (c.message) EXPECT_EQ(pfMessages, std::vector<int>{c.message});
    else EXPECT_TRUE(pfMessages.empty());
    pfStateReset();
  }
  // The active module is a global, so the value of the last case would otherwise carry over into
  // what follows.
  superModule = 0;
  pfFresh();
  EXPECT_EQ(pfLoadModule((dir / "absent.rf0").c_str(), 0), nullptr);
  EXPECT_EQ(pfMessages, std::vector<int>{34846});
  Bytes f = pfBuildMain(returning("1"));
  // The two cuts hit different parts: 20 bytes end inside the 48-byte header, and three bytes off
  // the end break the six-byte procedure table that closes the file.
  for (size_t cut : {size_t{20}, f.size() - 3}) {
    pfMessages.clear();
    EXPECT_EQ(pfLoadModule(write("short.rf0", Bytes(f.begin(), f.begin() + static_cast<long>(cut))).c_str(), 0),
              nullptr);
    EXPECT_EQ(pfMessages, std::vector<int>{34827}) << cut;
    EXPECT_EQ(pfModules, nullptr);
  }
}

TEST_F(PfFile, NamesWithoutExtensionAndInAnotherCaseFindTheFile) {
  write("Gold.rf0", pfBuildMain(returning("1")));
  ProcModule* m = pfLoadModule((dir / "gold").c_str(), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pfFindModule((dir / "GOLD.RF0").c_str()), m);
  EXPECT_EQ(pfLoadModule((dir / "gold.rf0").c_str(), 0), m);  // loaded once
}

// ---- Linking ------------------------------------------------------------------------

TEST_F(PfFile, GlobalsAreCreatedExternalsMustExist) {
  PfFileDef def;
  PfProcDef main;
  main.code = returning("1");
  def.procs.push_back(main);
  // Table 1 lists the globals a file creates if need be; table 2, used further down, lists the
  // externals it expects to find.
  def.tables[1].scalars = {"total"};
  def.tables[1].arrays = {{"grid", {3, 4}}};
  ProcModule* m = pfLoadModule(write("glob.rf0", pfBuild(def)).c_str(), 0);
  ASSERT_NE(m, nullptr);
  VarGlobalEntry* g = varFindGlobalTab("total");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->use, 1);
  VarArrayEntry* a = varFindGlobalArray("grid");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->desc.dims, 2);
  EXPECT_EQ(a->desc.size[1], 4);
  // Unloading drops the use: a global nobody keeps goes with it.
  EXPECT_EQ(pfUnloadModule(m, 0), 1);
  EXPECT_EQ(varFindGlobalTab("total"), nullptr);

  struct Case {
    const char* what;
    PfVarTable externals;
    PfVarTable globals;
    const char* before;  // a global made first, as an expression
    int message;
  } cases[] = {
      {"external scalar nobody made", {{"missing"}, {}}, {}, nullptr, 0x8000 + 2253},
      {"external array nobody made", {{}, {{"rows", {2}}}}, {}, nullptr, 0x8000 + 2254},
      {"global array with another dimension count", {}, {{}, {{"grid", {3}}}}, "grid", 0x8000 + 2255},
      {"global scalar that is an array", {}, {{"grid"}, {}}, "grid", 0x8000 + 2251},
      {"global array that is a scalar", {}, {{}, {{"n", {3}}}}, "n", 0x8000 + 2252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pfFresh();
    // "grid" is made by hand as a 2 by 2 array; another name is made by assigning to it, which
    // gives a scalar. The case that declares grid with the single dimension 3 therefore meets two
    // dimensions and fails with 0x8000 + 2255, which is 35023.
    if (c.before && std::string(c.before) == "grid") {
      VarArrayEntry* e = varNewGlobalArray("grid");
      e->desc.dims = 2;
      e->desc.size[0] = e->desc.size[1] = 2;
      e->attr = 2;
    } else if (c.before) {
      pfCallExpr(std::string(c.before) + " = 1");
    }
    PfFileDef d;
    PfProcDef p;
    p.code = returning("1");
    d.procs.push_back(p);
    d.tables[1] = c.globals;
    d.tables[1].scalars.insert(d.tables[1].scalars.begin(), "before");  // linked first, dropped again
    d.tables[2] = c.externals;
    EXPECT_EQ(pfLoadModule(write("bad.rf0", pfBuild(d)).c_str(), 0), nullptr);
    EXPECT_EQ(pfModules, nullptr);
    EXPECT_EQ(pfMessages, std::vector<int>{c.message});
    // A load that fails halfway must give back what it had already created, or globals without an
    // owner would pile up.
    EXPECT_EQ(varFindGlobalTab("before"), nullptr);
    // This check has to be fatal because the next line indexes the first element.
    ASSERT_EQ(pfMessageArgs.size(), 1u);
    EXPECT_FALSE(pfMessageArgs[0].empty());
  }
}

TEST_F(PfFile, DimensionsThatCannotBeHeldAreRefused) {
  for (uint16_t size : {uint16_t{0}, uint16_t{65535}}) {
    pfFresh();
    PfFileDef def;
    PfProcDef main;
    main.code = returning("1");
    // The bad size sits in the second dimension, so checking only the first would let the file
    // through.
    main.arrays = {{4, size}};
    def.procs.push_back(main);
    EXPECT_EQ(pfLoadModule(write("dims.rf0", pfBuild(def)).c_str(), 0), nullptr) << size;
    EXPECT_EQ(pfMessages, std::vector<int>{34827});
  }
  pfFresh();
  PfFileDef def;
  PfProcDef main;
  main.code = returning("1");
  def.procs.push_back(main);
  // Both ends of the accepted range are here, 1 and 65534. The array has 131068 elements, so a
  // total beyond 16 bits is no reason to refuse it.
  def.tables[0].arrays = {{"big", {65534, 1, 2}}};
  EXPECT_NE(pfLoadModule(write("ok.rf0", pfBuild(def)).c_str(), 0), nullptr);
}

// ---- Damaged files -------------------------------------------------------------------

// Valid files of several shapes; each is mutated at random (a fixed seed, a
// bounded number of rounds), loaded and run from memory and from the file.
// Only load messages and error values may come of it.
TEST_F(PfFile, MutatedFilesFailCleanly) {
  PfNames names;
  // The numbers are positions: i and s must stay the first and second scalar of main, as in its
  // scalarNames below.
  names.vars["i"] = {VK_LOCAL, 1, {}};
  names.vars["s"] = {VK_LOCAL, 2, {}};
  names.vars["g"] = {VK_GLOBALDECL, 1, {}};
  names.vars["a"] = {VK_LOCALARRAY, 1, {5}};
  names.vars["res"] = {VK_GLOBAL, 0, {}};
  // The 2 is the place of twice in def.procs, after main, and the 1 is its parameter count; both
  // must follow the definition below.
  names.procs["twice"] = {2, 1};
  PfAsm loop;
  // The label "top" comes after the loop's start value, limit and step are set, so going back does
  // not set them again. The jump to "out" passes over the drop, which belongs to the path where
  // the case did not match.
  loop.rec(ST_LOOP_START, pfExpr("1", names)).label("top").push(pfExpr("5", names)).rec(ST_DEFAULT_STEP)
      .push(pfRef(VK_LOCAL, 1)).jump(ST_LOOP_STEP, "end").say("3: s = s + twice(i)")
      .expr(pfExpr("s = s + twice(i)", names)).expr(pfExpr("a[i] = i", names)).back("top").label("end")
      .push(pfExpr("s", names)).push(pfExpr("30", names)).jump(ST_CASE, "none")
      .expr(pfExpr("g = s", names)).jump(ST_JUMP, "out").label("none").rec(ST_DROP).label("out")
      .rec(ST_VAR_LIST, {3, 0x80, VK_LOCALARRAY, 1, 0xFF}).expr(pfExpr("res = g + s", names)).retNone();
  PfFileDef def;
  def.flags = PFH_SOURCE_TEXT;
  PfProcDef main;
  main.code = loop.finish();
  main.scalars = 2;
  main.arrays = {{5}};
  main.scalarNames = {"i", "s"};
  main.arrayNames = {"a"};
  def.procs.push_back(main);
  PfProcDef twice;
  twice.name = "twice";
  twice.kind = PFK_PUBLIC;
  twice.params = 1;
  twice.scalars = 1;
  twice.byRef = {1};
  // The name table is shared with main, but i means local 1, and inside twice that is its own
  // parameter.
  twice.code = PfAsm().ret(pfExpr("i * 2", names)).finish();
  def.procs.push_back(twice);
  def.tables[1].scalars = {"g"};
  const Bytes good = pfBuild(def);
  // The valid file itself runs: 1..5 doubled is 30, which the case copies to
  // g; the list clears s.
  pfWriteFile(dir / "fuzz.rf0", good);
  ASSERT_EQ(pfRunProcedure((dir / "fuzz.rf0").c_str(), 1), 1);
  EXPECT_TRUE(pfMessages.empty());
  ASSERT_NE(varFindGlobalTab("res"), nullptr);
  // The sum is g + s, 30 + 0. A result of 60 would mean that the variable list had left s alone.
  EXPECT_EQ(varFindGlobalTab("res")->cell.u.num, 30);

  // The standard fixes this generator's sequence, so a failing round can be repeated. One more or
  // one fewer rng() call changes the rounds after it.
  std::mt19937 rng(20240613);
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes f = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // The size is never zero here, because a cut keeps at least one byte. Later edits of the
      // same round work on the shortened file.
      size_t at = rng() % f.size();
      switch (rng() % 4) {
        case 0: f[at] = static_cast<uint8_t>(rng()); break;
        case 1: f[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: f[at] = static_cast<uint8_t>(f[at] + 1); break;
        default: f.resize(at + 1); break;
      }
    }
    // State is cleared before each round, as globals left by an earlier one could change how this
    // file links.
    pfStateReset();
    varFreeAll();
    pfWriteFile(dir / "fuzz.rf0", f);
    if (pfRunProcedure((dir / "fuzz.rf0").c_str(), round % 2)) ++loaded;
    // These checks hold whether the file was refused or ran: no procedure still active and no
    // module left loaded.
    EXPECT_EQ(pfRun.depth, 0);
    EXPECT_EQ(pfModules, nullptr);
    EXPECT_EQ(calcTop, calcStack + 1) << round;  // the value stack is back at rest
  }
  // If every damaged file were refused at load, the rounds would say nothing about running one, so
  // at least one has to get through.
  EXPECT_GT(loaded, 0);
}

}  // namespace
