// Record layouts over variables' buffers, memory blocks and addresses inside
// them: the type letters of message 32856 (B C W I U L D T Z ( X N =), counts,
// byte orders, groups, overlays and gaps; the faults of a layout text; fields
// that would pass their area; allocation sizes; and addresses that lie in no
// block or variable, which are refused without touching anything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../common/scratch.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "pf_cmd_support.h"

namespace {

class PfLayoutTest : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override { pfCmdFresh(); }
  void TearDown() override { pfCmdDone(); }
  // The bytes of the global's value (a buffer's data, without its end zero).
  std::string bytes(const char* name) {
    VarGlobalEntry* e = varFindGlobalTab(name);
    if (!e || e->cell.tag != VT_HEAPSTR) return "<no buffer>";
    return std::string(e->cell.u.heap, e->cell.len - 1u);
  }
  uint8_t* data(const char* name) {
    VarGlobalEntry* e = varFindGlobalTab(name);
    return e && e->cell.tag == VT_HEAPSTR ? reinterpret_cast<uint8_t*>(e->cell.u.heap) : nullptr;
  }
  double num(const char* name) { return evalText(name).num; }
  std::string text(const char* name) { return evalText(name).str; }
  void expect(std::vector<int> messages) {
    EXPECT_EQ(pfMessages, messages);
    pfMessages.clear();
  }
  // A buffer of these bytes in global b.
  void buffer(const std::string& b) {
    pfSysRun("buffer allocate b size " + std::to_string(b.size()));
    std::memcpy(data("b"), b.data(), b.size());
  }
};

std::string hex(const std::string& s) {
  std::string out;
  char t[4];
  for (unsigned char c : s) {
    std::snprintf(t, sizeof t, "%02x ", c);
    out += t;
  }
  return out;
}

TEST_F(PfLayoutTest, NumbersInBothByteOrders) {
  pfSysRun("buffer allocate b size 6");
  EXPECT_EQ(bytes("b"), std::string(6, '\0'));
  pfSysRun("buffer write b \"3W\" 1 258 65535");
  EXPECT_EQ(hex(bytes("b")), "01 00 02 01 ff ff ");
  pfSysRun("buffer write b \"4B\" 1 2 3 4");
  pfSysRun("buffer read b \"!U\" x");
  EXPECT_EQ(num("x"), 16909060);
  pfSysRun("buffer write b \"4X 2B\" 5 6");
  pfSysRun("buffer read b \"U :%!W !W\" x y z");  // "%" wins over "!" in any order
  EXPECT_EQ(num("x"), 67305985);
  EXPECT_EQ(num("y"), 0x0605);
  EXPECT_EQ(num("z"), 0x0506);
  expect({});
  struct Case {
    const char* layout;
    double value;
  } reads[] = {
      {"B", 255}, {"C", -1}, {"W", 65535}, {"I", -1}, {"U", 4294967295.0}, {"L", -1},
      {"!W", 65535}, {"i", -1},  // letters are matched ignoring case
  };
  buffer(std::string(8, '\xff'));
  for (const Case& c : reads) {
    pfSysRun(std::string("buffer read b \"") + c.layout + "\" x");
    EXPECT_EQ(num("x"), c.value) << c.layout;
  }
  // Writing cuts numbers to the field, doubles go whole.
  pfSysRun("buffer write b \"W !L\" 65537 (-2)");
  EXPECT_EQ(hex(bytes("b")), "01 00 ff ff ff fe ff ff ");
  pfSysRun("buffer write b \"D\" 2.5");
  pfSysRun("buffer read b \"D\" x");
  EXPECT_EQ(num("x"), 2.5);
  pfSysRun("buffer write b \"!D\" (-0.75)");
  pfSysRun("buffer read b \"!D\" x");
  EXPECT_EQ(num("x"), -0.75);
  expect({});
  // A double whose bits are a tagged value reads as not available.
  pfSysRun("buffer write b \"!W 6N\" 32760");
  pfSysRun("buffer read b \"!D\" x");
  expect({34954});
  EXPECT_EQ(evalText("x").type, static_cast<uint32_t>(CV_NA));
}

TEST_F(PfLayoutTest, TextsGroupsOverlaysGapsAndLiterals) {
  buffer(std::string("ab\0cdefghij", 11));
  // A zero-ended text without a count takes its length from memory.
  pfSysRun("buffer read b \"ZB 3T\" s n t");
  EXPECT_EQ(text("s"), "ab");
  EXPECT_EQ(num("n"), 'c');
  EXPECT_EQ(text("t"), "def");
  // A fixed text without a count is the rest; with one it is that long.
  pfSysRun("buffer read b \"3X T\" rest");
  EXPECT_EQ(text("rest"), "cdefghij");
  expect({});
  buffer(std::string(12, '.'));
  pfSysRun("buffer write b \"4T Z =A N X\" \"xy\" \"pq\"");
  EXPECT_EQ(bytes("b"), std::string("xy..pq\0A\0...", 12));
  // Groups repeat; ":" leaves the offset where it was; ">" skips without a value.
  buffer(std::string(12, '.'));
  pfSysRun("buffer write b \"2(B >B W) :B\" 1 2 3 4 9");
  EXPECT_EQ(hex(bytes("b")), "01 2e 02 00 03 2e 04 00 09 2e 2e 2e ");
  pfSysRun("buffer read b \"2(B >B W) :W B\" p q r s t u");
  EXPECT_EQ(num("p") * 1000 + num("q") * 100 + num("r") * 10 + num("s"), 1234);
  EXPECT_EQ(num("t"), 0x2e09);
  EXPECT_EQ(num("u"), 9);
  expect({});
}

TEST_F(PfLayoutTest, FaultsOfTheLayoutAndOfItsValues) {
  buffer(std::string(8, 'a'));
  struct Case {
    std::string layout;
    int message;
  } cases[] = {
      {"0W", 34853},            // a count of 0
      {"Q", 34853},             // no such letter
      {"(BW", 34853},           // a group without its end
      {"B)", 34853},            // an end without a group
      {"3", 34853},             // a count without a letter
      {"B=", 34853},            // a literal without its character
      {std::string(81, 'B'), 34853},
      {"9B", 34947},            // past the end of the buffer
      {"3U", 34947},
      {"6X Z", 34947},          // a text that does not end inside it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    pfSysRun("buffer read b \"" + c.layout + "\" x x x x x x x x x x x x");
    expect({c.message});
  }
  // Fields before the fault are written; a missing value is its own fault.
  pfSysRun("buffer write b \"B B 7B\" 5 6 1 2 3 4 5 6 7");
  expect({34947});
  EXPECT_EQ(hex(bytes("b")), "05 06 01 02 03 04 05 06 ");
  pfSysRun("buffer write b \"3B\" 7 8");
  expect({34852});
  EXPECT_EQ(hex(bytes("b")), "07 08 01 02 03 04 05 06 ");
  evalText("n = 1", 1);
  pfSysRun("buffer read n \"B\" x");
  expect({34805});
}

TEST_F(PfLayoutTest, ReadingIntoTheBufferVariableItself) {
  buffer(std::string("\x07\x08", 2));
  // The first field's variable is the buffer: it is replaced while the layout
  // goes on reading from what the buffer held.
  pfSysRun("buffer read b \"B B\" b second");
  EXPECT_EQ(num("b"), 7);
  EXPECT_EQ(num("second"), 8);
  expect({});
}

TEST_F(PfLayoutTest, AllocationSizes) {
  pfSysRun("buffer allocate b layout \"2(BW)D Z\"");
  EXPECT_EQ(bytes("b").size(), 15u);
  pfSysRun("buffer allocate b size 65520");
  EXPECT_EQ(bytes("b").size(), 65520u);
  for (const char* line : {"buffer allocate b size 0", "block allocate k size 65521"}) {
    pfSysRun(line);
    expect({34906});
  }
  // A layout error is shown once, and the allocation ends quietly.
  pfSysRun("buffer allocate b layout \"Q\"");
  expect({34853});
  pfSysRun("block free all");
  expect({});
}

TEST_F(PfLayoutTest, BlocksAndAddressesInsideThem) {
  pfSysRun("block allocate k size 4");
  double k = num("k");
  ASSERT_NE(k, 0);
  pfSysRun("block write k \"!W W\" 258 772");
  pfSysRun("block read k \"U\" x");
  EXPECT_EQ(num("x"), 0x03040201);
  // An address inside the block reaches its rest, and no further.
  pfSysRun("memory read 0 k + 2 \"W\" y");
  EXPECT_EQ(num("y"), 772);
  pfSysRun("memory write 0 k + 3 \"B\" 9");
  pfSysRun("block read k \"3X B\" z");
  EXPECT_EQ(num("z"), 9);
  pfSysRun("memory write 0 k + 3 \"W\" 1");
  expect({34947});
  // Addresses in no block or variable: refused, nothing touched.
  pfSysRun("block allocate other size 2");
  for (std::string address : {"k + 4", "12345", "-8", "0", "k - 1"}) {
    pfSysRun("memory write 0 " + address + " \"B\" 1");
    expect({35050});
  }
  pfSysRun("block read k \"U\" x");
  EXPECT_EQ(num("x"), 0x09040201);
  pfSysRun("block free other");
  pfSysRun("memory write 0 other \"B\" 1");
  pfSysRun("block write other \"B\" 1");
  pfSysRun("block free other");
  expect({35050, 35050, 35050});
  // A variable's text is a place too.
  buffer("wxyz");
  evalText(("addr = " + std::to_string(reinterpret_cast<uintptr_t>(data("b")) + 1)).c_str(), 1);
  pfSysRun("memory write 0 addr \"=Q\"");
  EXPECT_EQ(bytes("b"), "wQyz");
  pfSysRun("memory write 0 addr + 3 \"B\" 0");  // the text's end zero is not part of it
  expect({35050});
  // Opcode 56 with nothing allocated does nothing; freeing all empties the list.
  pfSysRun("block free all");
  pfSysRun("block free all");
  pfSysRun("block read k \"B\" x");
  expect({35050});
}

TEST_F(PfLayoutTest, AValueThatFreesItsAreaWritesNowhere) {
  // freeit() frees every block and sete() gives b another value, from inside
  // the values a write takes: the write finds its area gone and puts nothing
  // anywhere. A module of public procedures, then a run that calls them.
  PfFileDef def;
  PfProcDef main;
  main.code = PfAsm().retNone().finish();
  def.procs.push_back(main);
  PfProcDef p;
  p.kind = PFK_PUBLIC;
  p.name = "freeit";
  PfAsm a;
  p.code = pfLines(a, {"block free all"}).ret(pfExpr("7")).finish();
  def.procs.push_back(p);
  p.name = "sete";
  p.code = PfAsm().expr(pfExpr("b = 5")).ret(pfExpr("7")).finish();
  def.procs.push_back(p);
  pfWriteFile(dir / "lib.rf0", pfBuild(def));
  ProcModule* lib = pfLoadModule((dir / "lib.rf0").c_str(), 1);
  ASSERT_NE(lib, nullptr);
  lib->resident = 1;
  buffer("abcd");
  pfRunLines(dir / "run.rf0", {"block allocate k size 4", "block write k \"B\" freeit()", "block read k \"B\" x",
                                "buffer write b \"B\" sete()"});
  expect({35050});
  EXPECT_EQ(num("b"), 5);
}

}  // namespace
