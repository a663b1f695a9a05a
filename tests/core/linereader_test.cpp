// One-call lines, the kept-buffer line reader (also on library members) and
// the buffered byte reader. Data-driven: each case is a file's bytes and the
// lines a reader must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/linereader.h"
#include "core/mem.h"
#include "file_support.h"

// Runs three ways of reading over small scratch files: fileReadLine into a caller's buffer, the
// bufLine and fileSeq readers that keep a buffer between calls, and the bf byte reader. For the
// line readers, readLines and nextLines turn each return value, together with the globals
// fileStatus and fileLineLength, into a string, so a whole read compares as one vector. The calls
// share those globals and fileCount, so a test looks at them before it reads again. The fixture
// puts the bytes of a case under one fixed name, and each test closes the records it opens.
class LineRead : public FileTest {
 protected:
  FileRec file(const std::string& bytes) {
    writeFile(dir / "t.txt", bytes);
    return open("t.txt", FM_READ);
  }
};

// Every fileReadLine result on a file until the end: the line (its NUL
// bytes too), "!5" for an overlong line, then "end" with the final status.
static std::vector<std::string> readLines(FileRec* f, int n) {
  std::vector<std::string> out;
  std::vector<char> buf(static_cast<size_t>(n));
  // The bound stops a reader that never reports its end; the vector then lacks its "end" entry and
  // the comparison fails.
  for (int i = 0; i < 20; ++i) {
    if (fileReadLine(n, buf.data(), f)) {
      // The terminator is looked for at fileLineLength, not at the first NUL, because a line may
      // hold NUL bytes. The string below is built from pointer and length for the same reason.
      EXPECT_EQ(buf[static_cast<size_t>(fileLineLength)], '\0');
      out.push_back(std::string(buf.data(), static_cast<size_t>(fileLineLength)));
    } else if (fileStatus == FST_LONGLINE) {
      out.push_back("!5");
    } else {
      out.push_back("end" + std::to_string(fileStatus));
      break;
    }
  }
  return out;
}

TEST_F(LineRead, OneCallLines) {
  using V = std::vector<std::string>;
  // Small sizes put a line end at the edge of what fits. With 4, "ab\r\ncd" must give "ab" and
  // "cd" with no empty line between them, since the LF still belongs to the CR before it.
  struct {
    const char* what;
    std::string bytes;
    // Counts the terminator too: with 5, "abcd" fits and "abcdefghij" gives "!5".
    int n;
    V lines;
  } cases[] = {
      {"CR LF", "abc\r\ndef", 10, V{"abc", "def", "end1"}},
      {"LF alone", "a\nb\n\nc", 10, V{"a", "b", "", "c", "end1"}},
      {"lone CR ends a line", "a\rb", 10, V{"a", "b", "end1"}},
      {"a ^Z before the end is text", std::string("x\x1Ay\r\n", 5), 10, V{"x\x1Ay", "end1"}},
      {"a ^Z as the last byte ends the text", "x\r\ny\x1A", 10, V{"x", "y", "end1"}},
      {"NUL bytes neither end a line nor the text", std::string("a\0b\n\0\nc", 7), 10,
       V{std::string("a\0b", 3), std::string(1, '\0'), "c", "end1"}},
      {"CR last in the block, LF next", "ab\r\ncd", 4, V{"ab", "cd", "end1"}},
      {"CR last in the block, other next", "ab\rcd", 4, V{"ab", "cd", "end1"}},
      {"a line that just fits", "abcd\r\nxy", 5, V{"abcd", "xy", "end1"}},
      {"just fits, then ^Z", "abcd\x1A", 5, V{"abcd", "end1"}},
      {"just fits, then a ^Z that is text", "abcd\x1A" "ef\nxy", 5, V{"!5", "xy", "end1"}},
      {"just fits at the end", "abcd", 5, V{"abcd", "end1"}},
      {"too long: skipped and reported", "abcdefghij\r\nxy\n", 5, V{"!5", "xy", "end1"}},
      {"too long, last line", "abcdefghij", 5, V{"!5", "end1"}},
      {"empty file", "", 10, V{"end1"}},
  };
  for (const auto& c : cases) {
    FileRec f = file(c.bytes);
    EXPECT_EQ(readLines(&f, c.n), c.lines) << c.what;
    fileClose(&f);
  }
}

TEST_F(LineRead, OneCallLineCountsAndPosition) {
  FileRec f = file("abc\r\ndef");
  char buf[10];
  ASSERT_EQ(fileReadLine(10, buf, &f), 1);
  // The line end is counted: three letters plus CR and LF.
  EXPECT_EQ(fileCount, 5);
  EXPECT_EQ(fileTell(&f), 5);  // the rest given back
  ASSERT_EQ(fileReadLine(10, buf, &f), 1);
  EXPECT_EQ(fileStatus, FST_OK);  // cleared from 1: a last line is a line
  EXPECT_EQ(fileCount, 3);
  fileClose(&f);
  f = file("xy\x1A");
  fileReadLine(10, buf, &f);
  EXPECT_EQ(fileTell(&f), 2);  // the closing ^Z stays in the file
  // Asking twice shows that the ^Z left in the file stays an end and never turns into a line.
  EXPECT_EQ(fileReadLine(10, buf, &f), 0);
  EXPECT_EQ(fileReadLine(10, buf, &f), 0);
  EXPECT_EQ(fileStatus, FST_END);
  fileClose(&f);
  f = file("abcdefghij\r\nxy");
  EXPECT_EQ(fileReadLine(5, buf, &f), 0);
  EXPECT_EQ(fileStatus, FST_LONGLINE);
  EXPECT_STREQ(buf, "abcd");  // the start of the long line
  // Covers the skipped part as well: ten letters plus CR and LF, though buf holds only four of
  // them.
  EXPECT_EQ(fileCount, 12);
  fileClose(&f);
}

// Every bufLineNext result through a reader with a buffer of size bytes.
static std::vector<std::string> nextLines(FileRec* f, int size) {
  std::vector<char> buf(static_cast<size_t>(size));
  LineReader r{};
  // Must be set before bufLineOpen, which is given only the reader and the buffer.
  r.file = f;
  std::vector<std::string> out;
  if (!bufLineOpen(&r, buf.data(), size)) return {"open failed"};
  for (int i = 0; i < 40; ++i) {
    char* line = bufLineNext(&r);
    if (line) {
      // A line can arrive together with FST_END when no line end follows it. "a\nlast" thus gives
      // "a", then "last|1", and only the next call returns null.
      out.push_back(std::string(line, static_cast<size_t>(fileLineLength)) + (fileStatus == FST_END ? "|1" : ""));
    } else if (fileStatus == FST_LONGLINE) {
      out.push_back("!5");
    } else {
      out.push_back("end" + std::to_string(fileStatus));
      break;
    }
  }
  return out;
}

TEST_F(LineRead, KeptBufferLines) {
  using V = std::vector<std::string>;
  // Unlike fileReadLine, this reader ends a line only at LF and drops a CR only in front of one,
  // so "a\rb" is one line here and two there.
  struct {
    const char* what;
    std::string bytes;
    // The LF needs room as well: with 8, "abcdef" and its LF fit, while sixteen letters give "!5"
    // and the next call goes on with the line after them.
    int size;
    V lines;
  } cases[] = {
      {"CR LF and LF", "one\r\ntwo\nthree\r\n", 64, V{"one", "two", "three", "end1"}},
      {"last line without an end", "a\nlast", 64, V{"a", "last|1", "end1"}},
      {"a lone CR stays", "a\rb\n", 64, V{"a\rb", "end1"}},
      {"an empty CR LF line", "\r\n\r\nx\n", 64, V{"", "", "x", "end1"}},
      {"a ^Z before the end is text", std::string("a\nb\x1A" "c\n", 6), 64, V{"a", "b\x1A" "c", "end1"}},
      {"a ^Z as the last byte is dropped", "a\nb\x1A", 64, V{"a", "b|1", "end1"}},
      {"the last byte ^Z ends a full buffer", "abcdef\x1A", 8, V{"abcdef|1", "end1"}},
      {"a ^Z ending a full buffer is text", "abc\ndef\x1Agh\n", 9, V{"abc", "def\x1Agh", "end1"}},
      {"NUL bytes across refills", std::string("ab\0cd\0\nxy\n\0", 11), 8,
       V{std::string("ab\0cd\0", 6), "xy", std::string(1, '\0') + "|1", "end1"}},
      {"a last line the previous read ended at", "a\nlast", 7, V{"a", "last|1", "end1"}},
      {"lines across refills", "alpha\nbeta\ngamma\ndelta\nepsilon\n", 9,
       V{"alpha", "beta", "gamma", "delta", "epsilon", "end1"}},
      {"a line with its LF just fits", "abcdef\nxy\n", 8, V{"abcdef", "xy", "end1"}},
      {"too long: skipped, reading goes on", "abcdefghijklmnop\nxy\n", 8, V{"!5", "xy", "end1"}},
      {"too long, over several buffers", std::string(50, 'z') + "\r\nok\n", 8, V{"!5", "ok", "end1"}},
      {"too long at the end", "ok\n" + std::string(20, 'z'), 8, V{"ok", "!5", "end1"}},
      {"empty file", "", 8, V{"end1"}},
  };
  for (const auto& c : cases) {
    FileRec f = file(c.bytes);
    fileClose(&f);  // bufLineOpen opens it itself
    EXPECT_EQ(nextLines(&f, c.size), c.lines) << c.what;
    fileClose(&f);
  }
}

TEST_F(LineRead, SharedReaderSkipsAnOverlongLineAndRewinds) {
  // 7000 letters are more than the shared buffer holds, so the middle line comes back as null with
  // FST_LONGLINE.
  std::string text = "first\n" + std::string(7000, 'w') + "\nafter\n";
  FileRec f = file(text);
  fileClose(&f);
  ASSERT_EQ(fileSeqOpen(&f), 1);
  EXPECT_STREQ(fileSeqNext(), "first");
  EXPECT_EQ(fileCount, 6);
  EXPECT_EQ(fileSeqNext(), nullptr);
  EXPECT_EQ(fileStatus, FST_LONGLINE);
  EXPECT_STREQ(fileSeqNext(), "after");
  EXPECT_EQ(fileSeqNext(), nullptr);
  EXPECT_EQ(fileStatus, FST_END);
  // The call at the end took nothing from the file, so the count of the line before must not
  // linger.
  EXPECT_EQ(fileCount, 0);
  fileSeqRewind(&f);
  EXPECT_STREQ(fileSeqNext(), "first");
  fileClose(&f);
}

TEST_F(LineRead, MembersReadLikeFiles) {
  // The wanted member comes second, so its bytes do not start where the library's members begin.
  // Mixing up library and member offsets would return the wrong text.
  writeFile(dir / "resource.lrl", makeLibrary({{10, "x.kff", "other\n"}, {10, "keys.kff", "one\r\ntwo\r\n"}}));
  FileRec lib = open("resource.lrl", FM_READ);
  libServe(0, &lib);
  FileRec m;
  fileBuildName("KEYS.KFF", 3, nullptr, &m);
  ASSERT_EQ(fileOpenMember(&m, 0, 0), 1);
  EXPECT_EQ(nextLines(&m, 64), (std::vector<std::string>{"one", "two", "end1"}));
  // Offsets are relative to the member: 0 is its first byte, and "one" with CR LF leaves the
  // position at 5.
  fileSeek(0, &m);
  char buf[16];
  ASSERT_EQ(fileReadLine(16, buf, &m), 1);
  EXPECT_STREQ(buf, "one");
  EXPECT_EQ(fileTell(&m), 5);
  fileClose(&lib);
}

TEST_F(LineRead, ByteReaderRefillsAcrossItsBuffer) {
  std::string bytes;
  // Each byte equals its own offset, so a value read back tells where it came from.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
  FileRec f = file(bytes);
  BfReader bf;
  // A null buffer makes the reader supply its own 16 bytes, which bf_own records.
  ASSERT_EQ(bfOpen(&bf, &f, 7, 16, nullptr, 3), 0);
  EXPECT_EQ(bf.bf_own, 1);
  EXPECT_EQ(bf.bf_user, 7);
  uint8_t out[100];
  ASSERT_EQ(bfRead(&bf, out, 40), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 40), bytes.substr(0, 40));
  EXPECT_EQ(bf.bf_pos, 48);  // three blocks of 16 read so far

  // Inside the buffered span (bf_pos included) only the read pointer moves.
  uint8_t* eod = bf.bf_eod;
  EXPECT_EQ(bfSeek(&bf, 35, 0), 0);
  EXPECT_EQ(bf.bf_eod, eod);
  // The buffer holds offsets 32 to 47 and bf_eod stands for 48, so offset 35 lies 48 - 35 = 13
  // bytes before it.
  EXPECT_EQ(bf.bf_rdp, eod - 13);
  EXPECT_EQ(bfSeek(&bf, 48, 0), 0);
  EXPECT_EQ(bf.bf_rdp, eod);
  // Nothing unread is left at bf_eod, so this read has to refill before it can deliver offset 48.
  ASSERT_EQ(bfRead(&bf, out, 2), 0);
  EXPECT_EQ(out[0], 48);
  // Beyond it, or with force, the buffer is dropped.
  EXPECT_EQ(bfSeek(&bf, 90, 0), 0);
  // Equal pointers mean that nothing is buffered.
  EXPECT_EQ(bf.bf_eod, bf.bf_buf);
  EXPECT_EQ(bfRead(&bf, out, 20), 1);  // only 10 bytes were left
  EXPECT_EQ(out[9], 99);
  EXPECT_EQ(bf.bf_end, 1);
  // Seeking also clears bf_end, so reading can start again after the end was met.
  EXPECT_EQ(bfSeek(&bf, 0, 1), 0);
  EXPECT_EQ(bf.bf_end, 0);
  ASSERT_EQ(bfRead(&bf, out, 1), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(bfRead(&bf, out, 0), 0);
  EXPECT_EQ(bfClose(&bf), 0);
  EXPECT_EQ(bf.bf_file, nullptr);
  fileClose(&f);
}

TEST_F(LineRead, ByteReaderAtTheEndCopiesWhatIsLeft) {
  FileRec f = file("AB");
  uint8_t own[4];
  BfReader bf;
  ASSERT_EQ(bfOpen(&bf, &f, 0, sizeof own, own, 0), 0);
  EXPECT_EQ(bf.bf_own, 0);
  uint8_t out[2] = {0, 0};
  ASSERT_EQ(bfSeek(&bf, 1, 1), 0);
  EXPECT_EQ(bfRead(&bf, out, 2), 1);  // one byte buffered, then the end
  EXPECT_EQ(out[0], 'B');
  EXPECT_EQ(bfFill(&bf), 1);
  bfClose(&bf);
  fileClose(&f);

  // Without a record the reader makes a zeroed one for the caller.
  ASSERT_EQ(bfOpen(&bf, nullptr, 0, 0, nullptr, 0), 0);
  // A size of 0 selects the default of 512 bytes.
  EXPECT_EQ(bf.bf_bsz, 512);
  // Fetched before bfClose, which sets bf_file to null; the record outlives the reader and is
  // freed here.
  FileRec* made = bf.bf_file;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->flags, 0);
  bfClose(&bf);
  memFree(&made);
}
