// The outside-text codec: which files count as UTF-8 (whole and strict, split
// anywhere), decoding to Windows-1252 with lost characters counted and kept,
// and text read either way written back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp1252.h"
#include "core/textcodec.h"

TEST(TextCodec, DetectsUtf8OnlyWhenTheWholeTextIsValidAndNotPlainAscii) {
  struct {
    const char* text;
    TcCoding coding;
  } cases[] = {
      {"plain ascii\n", TC_CP1252},                    // nothing above 127: as ever
      {"", TC_CP1252},                                 //
      {"Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC\n", TC_UTF8},
      {"Caf\xE9 na\xEFve \x80\n", TC_CP1252},          // Windows-1252 letters
      {"\xE9t\xE9", TC_CP1252},                        // a lead byte before ASCII
      {"ok \xC3", TC_CP1252},                          // a sequence cut at the end
      {"\xC0\xAF", TC_CP1252},                         // overlong '/'
      {"\xED\xA0\x80", TC_CP1252},                     // a surrogate
      {"\xF4\x90\x80\x80", TC_CP1252},                 // past U+10FFFF
      {"\xF0\x9F\x98\x80 smile", TC_UTF8},             // four bytes
      {"\xEF\xBB\xBFhello", TC_UTF8},                  // a byte-order mark
  };
  for (const auto& c : cases) {
    std::string t(c.text);
    EXPECT_EQ(tcDetect(t.data(), t.size()), c.coding) << t;
    // Fed a byte at a time, the scan gives the same answer.
    TcScan s;
    tcScanInit(&s);
    for (char b : t) tcScanFeed(&s, &b, 1);
    EXPECT_EQ(tcScanResult(&s), c.coding) << t;
  }
  std::string bom = "\xEF\xBB\xBFx";
  EXPECT_EQ(tcBomLength(bom.data(), bom.size()), 3u);
  EXPECT_EQ(tcBomLength("x", 1), 0u);
}

TEST(TextCodec, DecodesToTheCodePageCountingAndKeepingWhatItLacks) {
  std::string in = "G\xC3\xB6teborg \xE2\x80\x93 \xC3\x85sa\xE2\x80\x99s caf\xC3\xA9, 5 \xE2\x82\xAC \xE4\xB8\xAD!";
  std::string out;
  int lost = 0;
  std::vector<TcKept> kept;
  tcFromUtf8(in.data(), in.size(), out, &lost, &kept);
  EXPECT_EQ(out, "G\xF6teborg \x96 \xC5sa\x92s caf\xE9, 5 \x80 ?!");
  EXPECT_EQ(lost, 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].cp, 0x4E2Du);
  EXPECT_EQ(out[kept[0].at], '?');
  // Written back with what was kept, the text is the file's bytes again.
  std::string back;
  tcToUtf8Kept(out.data(), out.size(), kept, 0, back);
  EXPECT_EQ(back, in);
  // Without it the lost character stays a question mark.
  back.clear();
  tcToUtf8(out.data(), out.size(), back);
  EXPECT_EQ(back.substr(back.size() - 2), "?!");
  // In place gives the same text in the same buffer.
  std::string buf = in;
  int lost2 = 0;
  size_t n = tcFromUtf8InPlace(buf.data(), buf.size(), &lost2);
  EXPECT_EQ(buf.substr(0, n), out);
  EXPECT_EQ(lost2, 1);
}

TEST(TextCodec, EveryByteOfTheCodePageRoundTrips) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string utf8, back;
  tcEncode(TC_UTF8, all.data(), all.size(), utf8);
  EXPECT_EQ(tcDetect(utf8.data(), utf8.size()), TC_UTF8);
  int lost = 0;
  tcFromUtf8(utf8.data(), utf8.size(), back, &lost);
  EXPECT_EQ(back, all);
  EXPECT_EQ(lost, 0);
  std::string same;
  tcEncode(TC_CP1252, all.data(), all.size(), same);
  EXPECT_EQ(same, all);
}

TEST(TextCodec, MalformedBytesBecomeOneQuestionMarkEach) {
  std::string in = "a\xC3(b\xE2\x82";
  std::string out;
  int lost = 0;
  tcFromUtf8(in.data(), in.size(), out, &lost);
  EXPECT_EQ(out, "a?(b??");
  EXPECT_EQ(lost, 3);
}

TEST(TextCodec, KeptCharactersWhoseTextChangedAreNotPutBack) {
  std::string in = "x\xE4\xB8\xADy\xE4\xB8\xADz";
  std::string out;
  std::vector<TcKept> kept;
  tcFromUtf8(in.data(), in.size(), out, nullptr, &kept);
  ASSERT_EQ(out, "x?y?z");
  out[1] = 'Q';  // the user typed over the first one
  std::string back;
  tcToUtf8Kept(out.data(), out.size(), kept, 0, back);
  EXPECT_EQ(back, "xQy\xE4\xB8\xADz");
  // A slice of the text, given its place, finds its own kept characters.
  back.clear();
  tcToUtf8Kept(out.data() + 2, 3, kept, 2, back);
  EXPECT_EQ(back, "y\xE4\xB8\xADz");
}

// A file decoded block by block: each block is decoded up to its last whole
// character and the rest waits for the next, so a character split between
// two blocks comes out once and whole, wherever the split falls.
TEST(TextCodec, BlocksSplitInsideACharacterDecodeAsTheWholeText) {
  const std::string in = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xE4\xB8\xAD";
  std::string whole;
  tcFromUtf8(in.data(), in.size(), whole);
  for (size_t block = 1; block <= in.size(); ++block) {
    std::string out, pending;
    for (size_t at = 0; at < in.size(); at += block) {
      pending.append(in, at, block);
      const size_t n = tcWholeLength(pending.data(), pending.size());
      tcFromUtf8(pending.data(), n, out);
      pending.erase(0, n);
    }
    EXPECT_TRUE(pending.empty()) << block;
    EXPECT_EQ(out, whole) << block;
  }
  // Code points of every length encode as a decoder reads them back.
  const struct {
    uint32_t cp;
    size_t len;
  } points[] = {{0x41, 1}, {0xE9, 2}, {0x20AC, 3}, {0x1F600, 4}};
  for (const auto& c : points) {
    char b[5] = {};
    EXPECT_EQ(tcPutUtf8(c.cp, b), c.len) << c.cp;
    const char* p = b;
    EXPECT_EQ(cpUtf8Next(&p), c.cp);
    EXPECT_EQ(p, b + c.len);
  }
}
