// The tree writer of the resource builder: the stored layout of a small tree
// byte by byte, the refusals of faulty sources with "file:line: message", and
// the "tree" command that writes one tree to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tools/resbuild/tree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One eight-byte node record, its fields in stored order. What link and word mean depends on
// flags: a terminal keeps its opcode in the low 12 bits of link, a node that goes on keeps the
// index of its first child there. For parameters the top four bits of link are the kind.
struct Node {
  uint16_t descAt;
  uint8_t descLen, flags;
  uint16_t link, word;
};

// The parts of a stored tree, read back with the header's counts.
struct Stored {
  // Ten 32-bit counts. h[0] and h[1] are the number and byte size of the words, h[2] and h[3] the
  // same for the prompts, h[5] the nodes, h[6] the word index and h[9] the roots.
  uint32_t h[10];
  std::vector<std::string> words, prompts;
  std::vector<Node> nodes;
  std::vector<uint16_t> index;
  Bytes descs;
};

// Reads one string pool: a table of 16-bit offsets, then the texts, each ended by a zero byte.
// Offsets count from the end of the table, so they are collected first and used once at has passed
// it. The size covers the texts alone, which is why at moves by it only after the table.
std::vector<std::string> pool(const Bytes& b, size_t& at, uint32_t count, uint32_t size) {
  std::vector<size_t> offs;
  for (uint32_t i = 0; i < count; ++i, at += 2) offs.push_back(memGetUShort(b.data() + at));
  std::vector<std::string> out;
  for (size_t o : offs) out.emplace_back(reinterpret_cast<const char*>(b.data() + at + o));
  at += size;
  return out;
}

// Walks the parts in their stored order with one running position, starting behind the 40 header
// bytes. A count read wrongly shifts every later part, so a fault in the words can show up as
// wrong nodes.
Stored readBack(const Bytes& b) {
  Stored s{};
  for (int i = 0; i < 10; ++i) s.h[i] = memGetULong(b.data() + 4 * i);
  size_t at = 40;
  s.words = pool(b, at, s.h[0], s.h[1]);
  s.prompts = pool(b, at, s.h[2], s.h[3]);
  for (uint32_t i = 0; i < s.h[5]; ++i, at += 8) {
    const uint8_t* p = b.data() + at;
    s.nodes.push_back({memGetUShort(p), p[2], p[3], memGetUShort(p + 4), memGetUShort(p + 6)});
  }
  for (uint32_t i = 0; i < s.h[6]; ++i, at += 2) s.index.push_back(memGetUShort(b.data() + at));
  // The descriptions have no count here: they are whatever follows the index, and nodes point into
  // them by byte offset.
  s.descs.assign(b.begin() + static_cast<ptrdiff_t>(at), b.end());
  return s;
}

TEST(TreeBuild, StoredLayout) {
  const char* src =
      "tree sample 0x8000\n"
      "# a comment line\n"
      "file #3 : Files  help=7\n"
      "  load <quoted \"Name:\"> !27 : Load\n"
      "  save =2 <expr \"Name:\"> opt hidden !28\n"
      "  <ref \"Where:\"> hint=211 !29\n"
      "added=5 !30\n"
      "quit !031\n"
      "test: file load \"a\" => 01 1b 01 06 00 14 61 00 00\n";
  TreeBuilt t;
  std::vector<std::string> errors;
  // Must stop the test on failure: a refused source leaves the bytes empty, and readBack needs at
  // least a whole header.
  ASSERT_TRUE(treeBuildText("s.tree", src, t, errors)) << errors[0];
  EXPECT_EQ(t.number, 0x8000);
  EXPECT_EQ(t.name, "sample");
  // The opcodes 27, 28, 29, 30 and 31, one for each command path that ends.
  EXPECT_EQ(t.terminals, 5);
  ASSERT_EQ(t.tests.size(), 1u);
  // Lines count from 1 and include the tree line and the comment line.
  EXPECT_EQ(t.tests[0].line, 9);
  EXPECT_EQ(t.tests[0].command, "file load \"a\"");
  EXPECT_EQ(t.tests[0].bytes, (Bytes{1, 0x1b, 1, 6, 0, 0x14, 0x61, 0, 0}));

  Stored s = readBack(t.bytes);
  // Words in order of appearance; the added word is its slot byte.
  EXPECT_EQ(s.words, (std::vector<std::string>{"file", "\x05", "quit", "load", "save"}));
  // Prompts in the order of the node array, each stored once.
  EXPECT_EQ(s.prompts, (std::vector<std::string>{"Where:", "Name:"}));
  EXPECT_EQ(s.h[4], 0u);
  EXPECT_EQ(s.h[9], 3u) << "root count";
  // Three roots, three nodes below "file", one below "load" and two chained below "save".
  ASSERT_EQ(s.nodes.size(), 9u);
  // Roots 0-2: file, added word, quit. The first node of a level holds its size.
  EXPECT_EQ(s.nodes[0].flags, 0x80);
  EXPECT_EQ(s.nodes[0].link, 3);
  // The low nine bits are the word number and the seven above them the level size, here 3 * 512 +
  // 0 = 1536. Those widths set the limits of 511 words and 127 nodes tested in CountLimits.
  EXPECT_EQ(s.nodes[0].word, (3 << 9) | 0);
  EXPECT_EQ(s.nodes[1].flags, 0x80 | 0x02 | 0x10);
  EXPECT_EQ(s.nodes[1].link, 30);
  EXPECT_EQ(s.nodes[1].word, 1);
  // "!031" is read as decimal 31; the leading zero does not make it octal.
  EXPECT_EQ(s.nodes[2].link, 31);
  // Level of "file": load, save, then the one parameter.
  EXPECT_EQ(s.nodes[3].word, (3 << 9) | 3);
  EXPECT_EQ(s.nodes[3].link, 6) << "load's child is its parameter";
  EXPECT_EQ(s.nodes[4].word, 4);
  EXPECT_EQ(s.nodes[5].flags, 0x08 | 0x10);
  EXPECT_EQ(s.nodes[5].link, (4 << 12) | 29);
  // A parameter's word splits into the hint in the high byte and the prompt number in the low one:
  // 211 * 256 + 0, prompt 0 being "Where:". This is why neither may pass 255.
  EXPECT_EQ(s.nodes[5].word, (211 << 8) | 0);
  // The next levels: load's parameter, then save's chain of the emitted byte
  // and the optional hidden terminal parameter.
  EXPECT_EQ(s.nodes[6].flags, 0x10);
  EXPECT_EQ(s.nodes[6].link, (2 << 12) | 27);
  // Prompt 1, "Name:", is shared with save's parameter in node 8.
  EXPECT_EQ(s.nodes[6].word, 1);
  EXPECT_EQ(s.nodes[4].link, 7);
  EXPECT_EQ(s.nodes[7].flags, 0x20);
  // For an emitted node the word is the byte itself, not a number into the word pool, and it
  // carries no level size.
  EXPECT_EQ(s.nodes[7].word, 2);
  EXPECT_EQ(s.nodes[7].link, 8);
  // Hidden, terminal and optional together; the modifiers only add bits.
  EXPECT_EQ(s.nodes[8].flags, 0x40 | 0x10 | 0x04);
  EXPECT_EQ(s.nodes[8].link, (1 << 12) | 28);
  EXPECT_EQ(s.nodes[8].word, 1);
  // Word index: menu word 3 is "file"; the others stand for themselves.
  EXPECT_EQ(s.index, (std::vector<uint16_t>{0, 1, 2, 0, 4}));
  // Descriptions: the shared empty record, then "Files" with help 7, "Load".
  EXPECT_EQ(s.nodes[0].descLen, 5);
  EXPECT_EQ(memGetUShort(s.descs.data() + s.nodes[0].descAt), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.descs.data() + s.nodes[0].descAt + 2)), "Files");
  EXPECT_EQ(s.nodes[2].descAt, 0);
  EXPECT_EQ(s.nodes[2].descLen, 0);
  // A line's description belongs to its last node and to the word the menu
  // shows at its start.
  ASSERT_EQ(s.nodes[3].descLen, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.descs.data() + s.nodes[3].descAt + 2)), "Load");
  EXPECT_EQ(s.nodes[6].descLen, 4);
}

// Levels are stored breadth first, so a chain is not contiguous: its next node comes after the
// other levels of the same depth.
TEST(TreeBuild, ChainsAndPlaceholders) {
  const char* src =
      "go =1 =2 <expr \"N:\"> opt hidden !9\n"
      "stop\n"
      "  now !3\n"
      "  !4\n";
  TreeBuilt t;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildText("c.tree", src, t, errors)) << errors[0];
  Stored s = readBack(t.bytes);
  ASSERT_EQ(s.nodes.size(), 7u);
  // Levels: [go stop] [=1] [now, placeholder] [=2] [param].
  EXPECT_EQ(s.nodes[2].flags, 0x20);
  EXPECT_EQ(s.nodes[2].word, 1);
  // Nodes 3 and 4, the level of "stop", lie between the two emitted bytes, so the link skips from
  // 2 to 5.
  EXPECT_EQ(s.nodes[2].link, 5);
  // The bare "!4" line is a node of its own, which makes the level two nodes long although it has
  // one word.
  EXPECT_EQ(s.nodes[3].word, (2 << 9) | 2) << "now heads its level of two";
  EXPECT_EQ(s.nodes[4].flags, 0x10);
  EXPECT_EQ(s.nodes[4].link, (7 << 12) | 4) << "placeholder: kind 7, opcode 4";
  EXPECT_EQ(s.nodes[5].word, 2);
  EXPECT_EQ(s.nodes[6].flags, 0x40 | 0x10 | 0x04);
  EXPECT_EQ(s.nodes[6].link, (1 << 12) | 9);
}

// A password parameter is stored as kind 8, so the command menu masks it and
// a line that carries one stays out of the history.
TEST(TreeBuild, APasswordParameterIsKindEight) {
  TreeBuilt t;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildText("p.tree", "logon <quoted \"User:\"> <secret \"Password:\"> !50\n", t, errors))
      << errors[0];
  Stored s = readBack(t.bytes);
  ASSERT_EQ(s.nodes.size(), 3u);
  // This parameter is not terminal, so only its kind is compared; the low bits lead to the
  // password node.
  EXPECT_EQ(s.nodes[1].link >> 12, 2);
  EXPECT_EQ(s.nodes[2].link, (8 << 12) | 50);
  EXPECT_EQ(s.nodes[2].flags, 0x10);
}

// Each source has one fault, and only the first error is compared. The line reported is the one to
// mend, not always the last one read: a child below a terminal is reported at the terminal's line.
TEST(TreeBuild, RefusedSources) {
  struct Case {
    const char* what;
    std::string source;
    const char* error;  // expected start "f.tree:LINE: " and a part of the message
  } cases[] = {
      {"duplicate word", "file\n  load !1\n  save !2\n  load !3\n", "f.tree:4: \"load\" is given twice"},
      {"duplicate added slot", "added=2 !1\nadded=2 !2\n", "f.tree:2: \"added=2\" is given twice"},
      {"same word in other levels is fine, a path without terminal is not", "a\n  b\nb !2\n",
       "f.tree:2: this path ends without a terminal"},
      {"node below a terminal", "a !1\n  b !2\n", "f.tree:1: a terminal node ends its command"},
      {"opcode too wide", "a !256\n", "f.tree:1: a terminal opcode \"256\" is not 0..255"},
      {"emitted byte too wide", "a =300 !1\n", "f.tree:1: an emitted byte \"300\" is not 0..255"},
      {"hint too wide", "a <expr \"x\"> hint=256 !1\n", "f.tree:1: a hint \"256\" is not 0..255"},
      {"help too wide", "a !1 help=70000\n", "f.tree:1: a help number"},
      {"slot 17", "added=17 !1\n", "f.tree:1: an added-word slot \"17\" is not 1..16"},
      {"two parameters in a level", "a\n  <expr \"x\"> !1\n  =3 !2\n",
       "f.tree:3: a level holds at most one parameter"},
      {"parameter at the root", "<expr \"x\"> !1\n", "f.tree:1: a command starts with a command word"},
      {"unknown kind", "a <number \"x\"> !1\n", "f.tree:1: unknown parameter kind \"number\""},
      {"upper-case word", "File !1\n", "f.tree:1: \"File\" is neither a node nor a modifier"},
      {"tab indent", "a\n\tb !1\n", "f.tree:2: indent with blanks"},
      {"indented first line", "  a !1\n", "f.tree:1: the first level starts at the left margin"},
      {"open prompt", "a <expr \"x> !1\n", "f.tree:1: a quoted text is not closed"},
      {"non-ASCII description", "a !1 : caf\xC3\xA9\n", "f.tree:1: the description holds a character"},
      {"description too long", "a !1 : " + std::string(256, 'd') + "\n",
       "f.tree:1: the description has 256 bytes, at most 255 fit"},
      {"optional keyword", "a opt !1\n", "f.tree:1: only a parameter can be optional"},
      {"hint on a keyword", "a hint=3 !1\n", "f.tree:1: only a parameter carries a hint"},
      {"pin twice", "a #4 !1\nb #4 !2\n", "f.tree:2: menu-word number 4 is given to two words"},
      {"bad test line", "a !1\ntest: a => 1g\n", "f.tree:2: test byte \"1g\""},
      {"empty tree", "# nothing\n", "f.tree:1: the tree has no command"},
      {"tree line twice", "tree a 1\ntree b 2\na !1\n", "f.tree:2: the tree line is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBuilt t;
    std::vector<std::string> errors;
    EXPECT_FALSE(treeBuildText("f.tree", c.source, t, errors));
    EXPECT_TRUE(t.bytes.empty());
    ASSERT_FALSE(errors.empty());
    // Searching backwards from position 0 can match only at the very start, so file name and line
    // number are checked along with the message.
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
  }
}

TEST(TreeBuild, CountLimits) {
  // 128 nodes in one level, 512 distinct words.
  std::string level = "a\n", words;
  // One node more than the seven-bit level size can hold.
  for (int i = 0; i < 128; ++i) level += "  w" + std::to_string(i) + " !1\n";
  for (int i = 0; i < 512; ++i) {
    // A new root every 100 words keeps each level under 127 nodes, so the word limit is the one
    // that trips.
    if (i % 100 == 0) words += "r" + std::to_string(i) + "\n";
    words += "  x" + std::to_string(i) + " !1\n";
  }
  struct Case {
    std::string source;
    const char* error;
  } cases[] = {
      {level, "a level holds at most 127 nodes"},
      {words, "a tree holds at most 511 distinct words"},
  };
  for (const Case& c : cases) {
    TreeBuilt t;
    std::vector<std::string> errors;
    EXPECT_FALSE(treeBuildText("f.tree", c.source, t, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
  }
  // 256 distinct prompts over three levels do not fit 8 bits.
  std::string spread;
  // The levels hold 100, 100 and 56 nodes and the tree 259 words, so no other limit is reached
  // before the prompts.
  for (int i = 0; i < 256; ++i) {
    if (i % 100 == 0) spread += "p" + std::to_string(i) + "\n";
    spread += "  k" + std::to_string(i) + " <expr \"P" + std::to_string(i) + "\"> !1\n";
  }
  TreeBuilt t;
  std::vector<std::string> errors;
  EXPECT_FALSE(treeBuildText("f.tree", spread, t, errors));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("at most 255 distinct prompts"), std::string::npos) << errors[0];
  // 255 of them fit.
  spread.erase(spread.rfind("  k255"));
  EXPECT_TRUE(treeBuildText("f.tree", spread, t, errors)) << errors.back();
}

TEST(TreeBuild, CommandWritesOneTree) {
  // The process number keeps test runs side by side from sharing files.
  std::string base = testing::TempDir() + "tree_" + std::to_string(getpid());
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // command reads it.
  std::ofstream(base + ".tree") << "a !1\n";
  std::ofstream(base + "_bad.tree") << "a\n";
  // An output left by an earlier run must not pass for one written now.
  std::remove((base + ".out").c_str());
  EXPECT_EQ(treeCommand(base + ".tree", base + ".out"), 0);
  std::ifstream in(base + ".out", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  TreeBuilt t;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildFile(base + ".tree", t, errors));
  EXPECT_EQ(ss.str(), std::string(t.bytes.begin(), t.bytes.end()));

  // Removed first, so that its absence below shows the refused tree wrote nothing.
  std::remove((base + "_bad.out").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(treeCommand(base + "_bad.tree", base + "_bad.out"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("_bad.tree:1: this path ends without a terminal"), std::string::npos) << err;
  EXPECT_FALSE(std::ifstream(base + "_bad.out").good());
  testing::internal::CaptureStderr();
  EXPECT_EQ(treeCommand(base + "_missing.tree", base + "_bad.out"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
  for (const char* s : {".tree", "_bad.tree", ".out"}) std::remove((base + s).c_str());
}

TEST(TreeBuild, SystemTreeBuilds) {
  TreeBuilt t;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/system.tree", t, errors)) << errors[0];
  EXPECT_EQ(t.number, 0x8000);
  Stored s = readBack(t.bytes);
  EXPECT_EQ(s.h[5], s.nodes.size());
  EXPECT_GT(s.h[9], 0u);
  // A child index has 12 bits, because the kind takes the top four bits of the link.
  EXPECT_LE(s.nodes.size(), 4095u);
}

}  // namespace
