// The document header and the built-in cipher: header images checked byte by
// byte and by python3, rewrites, the reader's answers, the cipher's modes, and
// password checks that never put the key into the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/sys.h"
#include "core/upcall.h"
#include "file_support.h"
#include "tests/common/test_clock.h"
#include "tests/common/need_tool.h"

namespace {

// The tests drive the header writer and reader, the cipher and the password check through global
// hooks, and compare the results with images, lengths and stamps worked out by hand. Headers are
// built in memory and walked by itemsOf, or put into a scratch file by fileOf and read back from
// there. Reports land in lastError and absentText, so a test can look for a file name or message
// number in them. The hooks, install path, round count and loaded cipher table are shared by the
// whole process, so the fixture sets them before a test and puts them back after it.
std::string lastError, absentText;
void keepError(const char* text) { lastError = text; }
// Core tests load no message texts: the absent-message report names the number.
void keepAbsent(const char* text) { absentText = text; }
// Stands in as the docUp.module hook; its 3 must turn up as byte 2 of a new header.
int moduleThree() { return 3; }

class DocHeaderTest : public FileTest {
 protected:
  const char* savedInstall = nullptr;
  // The order matters: the resets come first, because they would wipe hooks installed before them.
  // The cipher is unloaded after the install path changes, so the next open loads its table from
  // the build tree and not from what an earlier test left in memory.
  void SetUp() override {
    FileTest::SetUp();
    docUpcallsReset();
    coreUpcallsReset();
    coreUp.errorText = keepError;
    msgReportHook = keepAbsent;
    lastError.clear();
    absentText.clear();
    savedInstall = sysInstallPath;
    sysInstallPath = KORVE_BUILD_ROOT "/";
    enCipherUnload();
    // Setting and checking a password within one test both run under this count; TearDown puts
    // PW_ROUNDS back.
    pwRounds = 1000;
  }
  // Undoes SetUp, with the base class last, as its scratch folder and file hooks were set up
  // first.
  void TearDown() override {
    pwRounds = PW_ROUNDS;
    enCipherUnload();
    sysInstallPath = savedInstall;
    docUpcallsReset();
    coreUpcallsReset();
    msgReportHookReset();
    FileTest::TearDown();
  }
  // Writes bytes to a scratch file and opens it for reading.
  FileRec fileOf(const std::string& name, const uint8_t* bytes, int n) {
    // The length is passed along because header images hold zero bytes, which would end a plain C
    // string early.
    writeFile(dir / name, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n)));
    return open(name, 0);
  }
};

// One item of the header area: its type byte and its data, without the type and length bytes.
struct Item {
  int type;
  std::vector<uint8_t> data;
};

// The items of a header image after its prefix, pads included as type 0.
std::vector<Item> itemsOf(const uint8_t* image) {
  std::vector<Item> items;
  // The total counts the prefix and the items but not the fixed part, so both numbers are offsets
  // from area. With total 34 and prefix 4 the walk covers bytes 4 to 33.
  int total = memGetUShort(image + 4), at = memGetUShort(image + 6);
  const uint8_t* area = image + DOC_FIXED;
  while (at < total) {
    int type = area[at];
    // A type 0 byte stands alone with no length, so the walk moves on by one.
    if (type == 0) {
      items.push_back({0, {}});
      ++at;
      continue;
    }
    // Types below 0x80 have a one-byte length, the others a two-byte length, low byte first. So 33
    // 03 'a' 'b' 'c' is a head of 2 and 3 data bytes, and 90 02 00 EE FF a head of 3 and 2 data
    // bytes. Lengths are taken as they stand, so the items must end inside the total.
    int head = type < 0x80 ? 2 : 3;
    int n = type < 0x80 ? area[at + 1] : memGetUShort(area + at + 1);
    items.push_back({type, std::vector<uint8_t>(area + at + head, area + at + head + n)});
    at += head + n;
  }
  return items;
}

}  // namespace

TEST_F(DocHeaderTest, NewHeaderHasTheTwoStampsAndACheckedArea) {
  TestClock clock(2026, 3, 14, 10, 0, 0);
  docUp.module = moduleThree;
  uint8_t out[DOC_MAX];
  CipherCtx ctx = {};
  // The fixed part is 32 bytes and each stamp is 2 + 8, so 32 + 20 = 52.
  ASSERT_EQ(enHeaderWrite(nullptr, out, 0, 7, &ctx), 52);
  EXPECT_EQ(out[0], 0x4B);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(memGetUShort(out + 4), 20);
  EXPECT_EQ(memGetUShort(out + 6), 0);
  // With a zeroed context there is no cipher, so neither of the two low mark bits is set.
  EXPECT_EQ(out[10] & 3, 0);
  auto items = itemsOf(out);
  ASSERT_EQ(items.size(), 2u);
  // 14 March 2026 is day 46094 from 1 January 1900 = 1; 10:00 is 3,600,000 hundredths.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(items[i].type, i + 1);
    ASSERT_EQ(items[i].data.size(), 8u);
    EXPECT_EQ(memGetLong(items[i].data.data()), 46094);
    EXPECT_EQ(memGetLong(items[i].data.data() + 4), 3600000);
  }

  // Padding fills the header up to DOC_MAX: 1024 - 32 leaves an area of 992. The stamps take 20
  // and the filler's head 3, as its length of 969 does not fit in one byte.
  ASSERT_EQ(enHeaderWrite(nullptr, out, 1, 7, &ctx), DOC_MAX);
  EXPECT_EQ(memGetUShort(out + 4), 992);
  items = itemsOf(out);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].type, DOC_ITEM_FILLER);
  EXPECT_EQ(items[2].data, std::vector<uint8_t>(992 - 20 - 3, 0));

  // An outside reader finds the fixed part and a zero sum of the covered words.
  writeFile(dir / "pad.hdr", std::string(reinterpret_cast<char*>(out), DOC_MAX));
  // The script unpacks the first 10 bytes itself and adds the area's words from the prefix on. Sum
  // and checksum together must give 0 modulo 65536, which is the last number printed; 75 is the
  // signature 0x4B.
  std::string cmd = "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                    "sig,ver,mod,kind,total,prefix,chk=struct.unpack('<4B3H',d[:10]); "
                    "w=struct.unpack('<%dH'%((total-prefix)//2), d[32+prefix:32+total]); "
                    "print(sig,ver,mod,kind,total,len(d),(sum(w)+chk)%65536)\" " +
                    (dir / "pad.hdr") + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char text[128] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, p);
  if (pclose(p) != 0 || n == 0) KORVE_MISSING("python3 is missing: the outside check is skipped (package python3)");
  EXPECT_STREQ(text, "75 4 3 7 992 1024 0\n");
}

TEST_F(DocHeaderTest, RewriteKeepsCreationPrefixAndForeignItems) {
  // An old header by hand: a 4-byte prefix, the creation stamp, a module's
  // item, the old write stamp, a pad byte and a filler.
  uint8_t old[DOC_MAX] = {};
  std::vector<uint8_t> area = {0xA1, 0xA2, 0xA3, 0xA4};
  auto add = [&](std::vector<uint8_t> bytes) { area.insert(area.end(), bytes.begin(), bytes.end()); };
  add({1, 8, 0x11, 0x11, 0, 0, 0x22, 0x22, 0, 0});
  add({0x33, 3, 'a', 'b', 'c'});
  add({0x90, 2, 0, 0xEE, 0xFF});
  add({2, 8, 1, 0, 0, 0, 1, 0, 0, 0});
  add({0});
  add({254, 4, 0, 0, 0, 0, 0});
  // The checksum is taken over 16-bit words, so the area must have an even length. The parts above
  // come to 4 + 10 + 5 + 5 + 10 + 1 + 7 = 42, so nothing is added as the list stands.
  if (area.size() & 1) add({0});
  DocHeader h = {};
  h.signature = 0x4B;
  h.version = 4;
  h.total = static_cast<uint16_t>(area.size());
  h.prefix = 4;
  std::memcpy(old + DOC_FIXED, area.data(), area.size());
  // Last argument 0 packs the struct into the image, 1 unpacks the image into the struct. It also
  // overwrites the fixed part, which is why the area can be copied in first.
  structCipherHeader(&h, old, 0);

  TestClock clock(2030, 1, 2, 0, 0, 1);
  for (int pad : {0, 1}) {
    uint8_t out[DOC_MAX];
    CipherCtx ctx = {};
    int len = enHeaderWrite(old, out, pad, 5, &ctx);
    // Without padding, the old write stamp, the pad byte and the old filler are gone and a new
    // 10-byte stamp stands last: 32 + 4 + 10 + 5 + 5 + 10 = 66.
    EXPECT_EQ(len, pad ? DOC_MAX : DOC_FIXED + 4 + 10 + 5 + 5 + 10) << pad;
    EXPECT_EQ(memGetUShort(out + 6), 4);
    EXPECT_EQ(std::memcmp(out + DOC_FIXED, area.data(), 4), 0);
    // The checksum is the 16-bit negative of the sum from the prefix to the total, so for a sum
    // other than zero the two add up to 0x10000.
    EXPECT_EQ(docAreaSum(out + DOC_FIXED, 4, memGetUShort(out + 4)) + memGetUShort(out + 8), 0x10000);
    auto items = itemsOf(out);
    ASSERT_EQ(items.size(), pad ? 5u : 4u) << pad;
    EXPECT_EQ(items[0].type, 1);
    EXPECT_EQ(items[0].data, std::vector<uint8_t>({0x11, 0x11, 0, 0, 0x22, 0x22, 0, 0}));
    EXPECT_EQ(items[1].type, 0x33);
    EXPECT_EQ(items[1].data, std::vector<uint8_t>({'a', 'b', 'c'}));
    EXPECT_EQ(items[2].type, 0x90);
    EXPECT_EQ(items[2].data, std::vector<uint8_t>({0xEE, 0xFF}));
    EXPECT_EQ(items[3].type, 2);
    ASSERT_EQ(items[3].data.size(), 8u);
    EXPECT_EQ(memGetLong(items[3].data.data()), 47484);  // 2 January 2030
    // One second past midnight is 100 hundredths.
    EXPECT_EQ(memGetLong(items[3].data.data() + 4), 100);
    if (pad) {
      EXPECT_EQ(items[4].type, DOC_ITEM_FILLER);
    }
  }

  // An item that runs past the old area ends the walk.
  uint8_t cut[DOC_MAX];
  std::memcpy(cut, old, sizeof cut);
  // This is the item's length byte: 32 fixed, 4 prefix, 10 creation stamp, then 1 for the type.
  // The item would now end far beyond the area's 42 bytes.
  cut[DOC_FIXED + 4 + 10 + 1] = 200;  // the module item claims 200 bytes
  uint8_t out[DOC_MAX];
  CipherCtx ctx = {};
  // Only the prefix and the creation stamp come through, 46 bytes; no new write stamp is added
  // either.
  EXPECT_EQ(enHeaderWrite(cut, out, 0, 5, &ctx), DOC_FIXED + 4 + 10);
  EXPECT_EQ(itemsOf(out).size(), 1u);
}

TEST_F(DocHeaderTest, ReaderAnswersAndFilePosition) {
  TestClock clock;
  docUp.module = []() { return 2; };
  uint8_t good[DOC_MAX];
  CipherCtx w = {};
  int len = enHeaderWrite(nullptr, good, 0, 6, &w);
  ASSERT_EQ(len, 52);
  // This byte follows the header in the file, so a reader that went too far would leave the
  // position at 53 instead of 52.
  good[len] = 0x5A;  // the document's first byte

  auto changed = [&](int at, int delta) {
    std::vector<uint8_t> v(good, good + len + 1);
    v[static_cast<size_t>(at)] = static_cast<uint8_t>(v[static_cast<size_t>(at)] + delta);
    return v;
  };
  std::vector<uint8_t> big(good, good + len + 1);
  // The largest area is 1024 - 32 = 992, so 994 must be refused for its length.
  memPutShort(big.data() + 4, 994);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Module and kind are what the reader is asked to accept, 0 standing for any.
    int module, kind, result;
  } cases[] = {
      {"sound", std::vector<uint8_t>(good, good + len + 1), 2, 6, 52},
      {"any module and kind", std::vector<uint8_t>(good, good + len + 1), 0, 0, 52},
      {"checksum off by one", changed(8, 1), 2, 6, DOC_DAMAGED},
      {"covered word changed", changed(DOC_FIXED + 3, 1), 2, 6, DOC_DAMAGED},
      {"area too long", big, 0, 0, DOC_DAMAGED},
      {"another module", std::vector<uint8_t>(good, good + len + 1), 3, 0, DOC_OTHER},
      {"another kind", std::vector<uint8_t>(good, good + len + 1), 2, 5, DOC_OTHER},
      {"bad signature", changed(0, 1), 0, 0, DOC_NOT_HEADER},
      {"bad version", changed(1, 1), 0, 0, DOC_NOT_HEADER},
      {"short file", std::vector<uint8_t>(good, good + 20), 0, 0, DOC_READ_FAILED},
      {"area cut short", std::vector<uint8_t>(good, good + 40), 0, 0, DOC_READ_FAILED},
  };
  for (auto& c : cases) {
    FileRec f = fileOf("h.doc", c.bytes.data(), static_cast<int>(c.bytes.size()));
    ASSERT_TRUE(fileSeek(0, &f)) << c.name;
    uint8_t buf[DOC_MAX] = {};
    CipherCtx ctx = {};
    // Filled with junk so the check below proves that the reader clears the key for a header
    // without a cipher.
    std::memset(ctx.key, 0xAA, sizeof ctx.key);
    EXPECT_EQ(enHeaderRead(c.module, c.kind, buf, &f, &ctx), c.result) << c.name;
    // A result above 3 is a header length, and the position must then be just behind the header.
    // The small positive answers must leave it at 0; for other results it is not checked.
    if (c.result > 3) {
      EXPECT_EQ(fileTell(&f), len) << c.name;
      EXPECT_EQ(std::memcmp(buf, good, static_cast<size_t>(len)), 0) << c.name;
      EXPECT_EQ(ctx.method, 0) << c.name;
      EXPECT_EQ(ctx.routine, nullptr) << c.name;
      EXPECT_EQ(std::memcmp(ctx.key, std::vector<uint8_t>(16, 0).data(), 16), 0) << c.name;
    } else if (c.result > 0) {
      EXPECT_EQ(fileTell(&f), 0) << c.name;
    }
    fileClose(&f);
  }
}

TEST_F(DocHeaderTest, CipherModesRestoreAndChainAcrossCalls) {
  std::vector<uint8_t> plain(300);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
  CipherCtx c = {};
  c.routine = enCipher;
  for (int i = 0; i < 16; ++i) c.key[i] = static_cast<uint8_t>(0x10 * i + 1);
  ASSERT_EQ(enCipherOpen(&c), 1);
  EXPECT_EQ(c.method, 1);
  EXPECT_EQ(c.variant, 1);
  EXPECT_EQ(c.worksize, 2);
  EXPECT_EQ(c.work, nullptr);

  // In place: encode, then decode with the chain restarted.
  std::vector<uint8_t> data = plain;
  c.source = c.target = data.data();
  c.count = static_cast<uint16_t>(data.size());
  // 0x80 restarts the chain and 0x01 encodes; 0x82 below is the same restart with decoding.
  c.mode = 0x81;
  c.routine(&c);
  // The routine clears the restart bit once it has acted on it, so a further call with the same
  // context carries on the chain.
  EXPECT_EQ(c.mode, 0x01);
  EXPECT_NE(data, plain);
  std::vector<uint8_t> once = data;
  c.mode = 0x82;
  c.routine(&c);
  EXPECT_EQ(data, plain);

  // Three calls that move their pointers give the bytes of the one call.
  std::vector<uint8_t> parts(plain.size());
  c.source = plain.data();
  c.target = parts.data();
  // 0x10 and 0x20 together make the routine move both pointers on by count. The restart bit acts
  // on the first call only, so 100, 1 and 199 bytes join into one run of 300.
  c.mode = 0x80 | 0x01 | 0x10 | 0x20;
  for (int n : {100, 1, 199}) {
    c.count = static_cast<uint16_t>(n);
    c.routine(&c);
  }
  EXPECT_EQ(parts, once);
  EXPECT_EQ(c.source, plain.data() + 300);
  EXPECT_EQ(c.target, parts.data() + 300);

  // Restarting at every call enciphers each block on its own.
  std::vector<uint8_t> a(plain.begin(), plain.begin() + 50), b = a;
  c.source = c.target = a.data();
  c.count = 50;
  // The mode is not set again before the second call, yet both blocks come out alike: this mode
  // restarts at every call. The result also equals the first 50 bytes of the long run, since these
  // depend on nothing after them.
  c.mode = CIPHER_BLOCK_ENCODE;
  c.routine(&c);
  c.source = c.target = b.data();
  c.routine(&c);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, std::vector<uint8_t>(once.begin(), once.begin() + 50));
  enCipherClose(&c);
}

TEST_F(DocHeaderTest, CipherWithoutItsTableProcessesNothing) {
  ScratchDir empty;
  sysInstallPath = empty.path.c_str();
  CipherCtx c = {};
  c.routine = enCipher;
  EXPECT_EQ(enCipherOpen(&c), 0);
  EXPECT_NE(lastError.find("kp_res.qrf"), std::string::npos) << lastError;
  // The reported number has its top bit masked off: 35094 becomes 2326, and 35092 further down
  // becomes 2324.
  EXPECT_NE(absentText.find(std::to_string(35094 & 0x7FFF)), std::string::npos) << absentText;
  uint8_t data[4] = {1, 2, 3, 4};
  c.source = c.target = data;
  c.count = 4;
  c.mode = 0x81;
  enCipher(&c);
  // The failure shows in this global, and the data stay 1, 2, 3, 4 with the sum 10.
  EXPECT_EQ(docCipherFailed, 1);
  EXPECT_EQ(data[0] + data[1] + data[2] + data[3], 10);

  // A resource file without the table.
  ASSERT_EQ(sysMkdir((empty / "resource").c_str()), 0);
  writeFile(empty / "resource/kp_res.qrf", "not a resource file");
  lastError.clear();
  // There is no unload before this second open, so a failed load must not be remembered; the new
  // message number shows that the file was tried again.
  EXPECT_EQ(enCipherOpen(&c), 0);
  EXPECT_NE(lastError.find("kp_res.qrf"), std::string::npos);
  EXPECT_NE(absentText.find(std::to_string(35092 & 0x7FFF)), std::string::npos) << absentText;
}

TEST_F(DocHeaderTest, ProtectedHeaderCarriesACheckNotTheKey) {
  TestClock clock;
  CipherCtx a = {};
  // Setting the password fills in the key and salt; the routine and method are set by hand so that
  // the writer marks the header as protected.
  ASSERT_EQ(enPasswordSet(&a, "open sesame"), 1);
  a.routine = enCipher;
  a.method = 1;
  uint8_t h1[DOC_MAX], h2[DOC_MAX];
  int len = enHeaderWrite(nullptr, h1, 0, 1, &a);
  ASSERT_EQ(len, 52);
  ASSERT_EQ(enHeaderWrite(nullptr, h2, 0, 1, &a), 52);
  // Same key, same clock, yet the protected bytes must differ from one write to the next.
  EXPECT_NE(std::memcmp(h1 + 10, h2 + 10, DOC_PROTECT), 0);
  // The mask keeps bits 0, 1 and 3; for the built-in cipher only bit 0 is set.
  EXPECT_EQ(h1[10] & 0x0B, 1);
  std::string image(reinterpret_cast<char*>(h1), static_cast<size_t>(len));
  // Tries all 13 runs of four key bytes, so even a piece of the key in the file would be found.
  for (int i = 0; i + 4 <= 16; ++i)
    EXPECT_EQ(image.find(std::string(reinterpret_cast<char*>(a.key + i), 4)), std::string::npos) << i;

  for (const char* typed : {"open sesame", "open sesamE", ""}) {
    FileRec f = fileOf("p.doc", h1, len);
    uint8_t buf[DOC_MAX];
    CipherCtx r = {};
    ASSERT_EQ(enHeaderRead(0, 0, buf, &f, &r), 52);
    fileClose(&f);
    EXPECT_EQ(r.method, 1);
    EXPECT_EQ(r.routine, enCipher);
    EXPECT_NE(std::memcmp(r.key, a.key, 16), 0);  // only the check until a password is proved
    int right = std::strcmp(typed, "open sesame") == 0;
    EXPECT_EQ(enPasswordCheck(&r, typed), right) << typed;
    if (right) {
      // A proved password puts the full key and its salt into the context, ready for the cipher.
      EXPECT_EQ(std::memcmp(r.key, a.key, 16), 0);
      EXPECT_EQ(std::memcmp(r.salt, a.salt, 8), 0);
    }
  }

  // A routine of another method marks bit 3.
  CipherCtx other = a;
  other.routine = [](CipherCtx*) {};
  other.method = 2;
  enHeaderWrite(nullptr, h2, 0, 1, &other);
  // Bits 1 and 3 are set and bit 0 is clear.
  EXPECT_EQ(h2[10] & 0x0B, 0x0A);
}

TEST_F(DocHeaderTest, OlderHeadersOfTheOwnDerivationAreRead) {
  TestClock clock;
  uint8_t own[16];
  enKeyFromText("letmein", own);

  // A header carrying the check value of the own key, and one of the oldest
  // form carrying the own key itself.
  CipherCtx w = {};
  // The derived key goes in directly and the salt stays zero, unlike a context filled by
  // enPasswordSet.
  std::memcpy(w.key, own, 16);
  w.routine = enCipher;
  w.method = 1;
  uint8_t checked[DOC_MAX], bare[DOC_MAX];
  ASSERT_EQ(enHeaderWrite(nullptr, checked, 0, 1, &w), 52);
  std::memcpy(bare, checked, 52);
  DocHeader h;
  structCipherHeader(&h, bare, 1);
  // The protected bytes are chained with the checksum, so they are unchained, replaced by the
  // carried key and chained again with the same value. The checksum covers only the area and stays
  // right.
  docProtectUnchain(h.protect, h.checksum);
  docCarrierPut(own, h.protect);
  docProtectChain(h.protect, h.checksum);
  structCipherHeader(&h, bare, 0);

  for (uint8_t* image : {checked, bare}) {
    for (const char* typed : {"letmein", "letmeout"}) {
      FileRec f = fileOf("o.doc", image, 52);
      uint8_t buf[DOC_MAX];
      CipherCtx r = {};
      ASSERT_EQ(enHeaderRead(0, 0, buf, &f, &r), 52);
      fileClose(&f);
      // In the oldest form the key itself is in the header, so the reader has it before any
      // password is typed; the check must still refuse a wrong one.
      if (image == bare) {
      EXPECT_EQ(std::memcmp(r.key, own, 16), 0);
    }
      int right = std::strcmp(typed, "letmein") == 0;
      EXPECT_EQ(enPasswordCheck(&r, typed), right) << typed;
      if (right) {
      EXPECT_EQ(std::memcmp(r.key, own, 16), 0);
    }
    }
  }
}

TEST_F(DocHeaderTest, OwnDerivationUsesSixteenCharacters) {
  uint8_t a[16], b[16], c[16], d[16];
  enKeyFromText("abcdefghijklmnop", a);
  enKeyFromText("abcdefghijklmnopq", b);
  // Differs from the first text in the 16th character, the last one that counts; the 17th in the
  // text above makes no difference.
  enKeyFromText("abcdefghijklmnoq", c);
  enKeyFromText("abc", d);
  EXPECT_EQ(std::memcmp(a, b, 16), 0);
  EXPECT_NE(std::memcmp(a, c, 16), 0);
  EXPECT_NE(std::memcmp(a, d, 16), 0);
}
