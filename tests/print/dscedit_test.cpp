// The printer description editor: its sheet (printer.def) against the fill,
// compile and check tables, every installed description carried through the
// sheet and compiled back unchanged, the compiler's sound forms (whole
// command runs, a supplementary set without printer items, texts too long
// for the sheet), the checks, and the editor's keys on a key script.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "print/setup/dsccomp.h"
#include "print/setup/dscedit.h"
#include "print/base/dscread.h"
#include "print/base/printer.h"
#include "prrec_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/startup.h"
#include "widgets/opsheet.h"
#include "../common/user_library.h"

namespace dscedit_test {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> memberBytes(const char* name, int type) {
  FileRec f;
  std::vector<uint8_t> bytes;
  if (!prDescOpen(name, type, &f)) return bytes;
  bytes.resize(static_cast<size_t>(f.size));
  fileRead(f.size, bytes.data(), &f);
  fileClose(&f);
  return bytes;
}

// The bytes near a place of a stream, in hexadecimal.
std::string firstIds(const std::vector<uint8_t>& b, size_t at) {
  std::string out;
  for (size_t i = at >= 8 ? at - 8 : 0; i < b.size() && i < at + 16; ++i) {
    char x[8];
    std::snprintf(x, sizeof x, "%02x ", b[i]);
    out += x;
  }
  return out;
}

std::string text(const CStr* c) { return c ? std::string(reinterpret_cast<const char*>(c) + 1, c[0]) : "(none)"; }

std::string msgWith(int n, int value) {
  char out[256];
  std::snprintf(out, sizeof out, msgGetText(n, nullptr), value);
  return out;
}

class DscSheet : public PrintKeysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintKeysTest::SetUp());
    dscResPath = KORVE_BUILD_ROOT "/resource/kp_res.qrf";
    savedInstall = sysInstallPath;
    sysInstallPath = KORVE_BUILD_ROOT;
    def = fileBytes(KORVE_BUILD_ROOT "/zqsys/printer.def");
    ASSERT_FALSE(def.empty());
    savedAsk = resLibUp.ask;
  }
  void TearDown() override {
    if (sheet) roSheetFree(sheet, nullptr);
    opCurSheet = nullptr;
    dscFreeAll();
    resLibUp.ask = savedAsk;
    keyUp.prmText = savedText;
    sysInstallPath = savedInstall;
    PrintKeysTest::TearDown();
  }
  // The sheet of the description read into the lists, as the editor builds it.
  bool build(const char* member) {
    if (!dscLoad(member)) return ADD_FAILURE() << "load " << msgLastError, false;
    dscFillReset();
    sheet = roSheetReadMem(def.data(), static_cast<long>(def.size()), nullptr, 0, nullptr, 0, dscSheetFill);
    dscFreeAll();
    opCurSheet = &sheet;
    if (!sheet) ADD_FAILURE() << "sheet";
    return sheet != nullptr;
  }
  void drop() {
    if (sheet) roSheetFree(sheet, nullptr);
    sheet = nullptr;
  }
  // The stream the sheet compiles to, or empty.
  std::vector<uint8_t> compiled() {
    std::vector<uint8_t> out;
    opCurSheet = &sheet;
    if (!dscCompileSheet()) return out;
    if (dscStreamBytes(dscLists, dscForms(), 1, out)) out.clear();
    return out;
  }
  OpItem* item(int option, int occurrence = 0) {
    for (OpItem* it = sheet->os_first; it; it = it->oi_next)
      if (it->oi_desc && it->oi_desc->od_id == option && !opIsGroup(it) && occurrence-- == 0) return it;
    return nullptr;
  }
  // Walks the sheet's cursor to the item, entering its groups.
  void goTo(OpItem* target) {
    opSheetReset(&sheet);
    while (OpItem* it = opItemNext())
      if (it == target) return;
    ADD_FAILURE() << "not reached";
  }
  void setText(OpItem* it, const char* text) {
    opCurSheet = &sheet;
    if (!(it->oi_flags & OIF_INIT)) goTo(it);
    sheet->os_cur = it;
    ASSERT_EQ(opStringResize(text), 1);
    std::strcpy(opStringAt(it, 0), text);
    it->oi_flags |= OIF_CHANGED;
  }
  std::vector<uint8_t> def;
  OpSheet* sheet = nullptr;
  const char* savedInstall = nullptr;
  int (*savedAsk)(int, const char*) = nullptr;
  const char* (*savedText)() = keyUp.prmText;
};


TEST_F(DscSheet, TablesAndSheetAgree) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("pcl300.cpd"));
  ASSERT_EQ(dscSheetTablesLoad(), 1);
  std::set<int> options;
  for (OpDesc* d = sheet->os_descs; d; d = d->od_next) options.insert(d->od_id);
  // Every value item is filled and compiled by a row of the tables (the name
  // and kind items are the editor's own), and every row names a sheet item.
  for (OpDesc* d = sheet->os_descs; d; d = d->od_next) {
    if (d->od_kind == OPK_NONE || d->od_id >= OP_GROUP_ID || d->od_id == DSC_OPT_NAME) continue;
    EXPECT_NE(dscTableRow(DSC_RES_FILL, d->od_id), nullptr) << d->od_id;
    if (d->od_id != DSC_OPT_NAME + 1) {
      EXPECT_NE(dscTableRow(DSC_RES_COMPILE, d->od_id), nullptr) << d->od_id;
    }
  }
  for (int option = 0; option < 5500; ++option)
    for (int table : {int(DSC_RES_FILL), int(DSC_RES_COMPILE), int(DSC_RES_CHECK)}) {
      if (dscTableRow(table, option)) {
        EXPECT_TRUE(options.count(option)) << table << " " << option;
      }
    }
  // The sections start at items the sheet has.
  for (int section : {0, 500, 550, 201, 301, 401, 700, 600, 660, 663}) EXPECT_TRUE(options.count(section)) << section;
  EXPECT_EQ(dscGroupOfOption(502), 5500);
  EXPECT_EQ(dscGroupOfOption(3410), 5401);
  EXPECT_EQ(dscGroupOfOption(50), 0);
}

TEST_F(DscSheet, EveryInstalledDescriptionPassesTheSheetUnchanged) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  std::vector<std::pair<std::string, int>> members;
  for (int type : {8, 9}) {
    ResLibEntry* list = resLibFind("*.*", type, 2);
    for (ResLibEntry* m = list; m; m = m->next) members.emplace_back(m->name, type);
    resLibFreeList(list);
  }
  ASSERT_EQ(members.size(), 14u);
  for (const auto& [name, type] : members) {
    const std::vector<uint8_t> original = memberBytes(name.c_str(), type);
    ASSERT_TRUE(build(name.c_str())) << name << ": " << msgLastError;
    const std::vector<uint8_t> again = compiled();
    size_t at = 0;
    while (at < again.size() && at < original.size() && again[at] == original[at]) ++at;
    EXPECT_EQ(at, original.size()) << name << ": differs at " << at << " of " << original.size() << "/" << again.size()
                                   << ": " << firstIds(original, at) << " | " << firstIds(again, at) << msgLastError;
    drop();
  }
  // The PCL laser shows its values: driver, kind, a bin's command, a paper's
  // margin, the scalable font's select pair, the scale text after its size
  // and a width row.
  ASSERT_TRUE(build("pcl300.cpd"));
  EXPECT_STREQ(opStringAt(item(DSC_OPT_NAME), 0), "pcl300");
  EXPECT_STREQ(opStringAt(item(502, 1), 0), "27 \"&l4H\"");
  EXPECT_STREQ(opStringAt(item(206, 1), 0), "27 \"(s1p\"");
  EXPECT_STREQ(opStringAt(item(2306, 1), 0), "");
  EXPECT_STREQ(opStringAt(item(2130), 0), "\"v0s0b5T\"");
  EXPECT_EQ(item(50)->oi_value.s, 300);
  EXPECT_EQ(memGetDouble(opValueAddr(item(2652, 0))), 0.25);
}

TEST_F(DscSheet, CompiledDescriptionsStayReadable) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("pcl300.cpd"));
  // A command run with only its start typed is written whole; an empty pair
  // is not written; a title and an added font come out as typed.
  setText(item(1021), "27 \"(s\"");
  setText(item(4), "");
  setText(item(2104), "");
  setText(item(1), "Changed laser");
  goTo(item(201, 1));
  ASSERT_EQ(opGroupAdd(5201, 1), 0);
  setText(item(206, 2), "27 \"(s3T\"");
  goTo(item(201, 2));
  item(201, 2)->oi_value.s = 9;
  item(201, 2)->oi_flags |= OIF_CHANGED;
  std::vector<uint8_t> out = compiled();
  ASSERT_FALSE(out.empty()) << msgLastError;
  ASSERT_EQ(prDescLoadBytes(out.data(), out.size()), 1) << msgLastError;
  EXPECT_EQ(text(prDesc->pd_title), "Changed laser");
  EXPECT_TRUE(!prDesc->pd_orient_cmds || !prDesc->pd_orient_cmds->ps_on);
  ASSERT_NE(prDesc->pd_cmd_pitch, nullptr);
  EXPECT_EQ(text(prDesc->pd_cmd_pitch->pc_prefix), "\x1b(s");
  const PrFontDesc* added = nullptr;
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next)
    if (f->fd_id == 9) added = f;
  ASSERT_NE(added, nullptr);
  ASSERT_NE(added->fd_select, nullptr);
  EXPECT_EQ(text(added->fd_select->ps_on), "\x1b(s3T");
  drop();
  // A supplementary set keeps no printer items, even typed ones.
  ASSERT_TRUE(build("extra.ccd"));
  EXPECT_EQ(dscIsPrinter, 0);
  item(50)->oi_value.s = 600;
  item(50)->oi_flags |= OIF_CHANGED;
  out = compiled();
  EXPECT_EQ(out, memberBytes("extra.ccd", 9));
}

TEST_F(DscSheet, TextsTooLongForTheSheetAreNotWrittenBack) {
  // An init string of 200 escapes shows as 799 characters: the sheet keeps
  // 254 of them, and compiling refuses the cut text unless it is typed anew.
  std::vector<uint8_t> stream{1};
  auto w = [&](int v) {
    uint8_t b[2];
    memPutShort(b, v);
    stream.insert(stream.end(), b, b + 2);
  };
  w(7), w(0), w(12);
  for (char c : std::string("ascii_pr.pdv")) stream.push_back(static_cast<uint8_t>(c));
  w(2000), w(200);
  stream.insert(stream.end(), 200, 27);
  w(9999);
  LibraryScope lib({{"long.cpd", 8, stream}});
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("long.cpd"));
  EXPECT_EQ(std::strlen(opStringAt(item(2000), 0)), 254u);
  keys({763});
  EXPECT_TRUE(compiled().empty());
  EXPECT_EQ(msgLastError, msgWith(DSC_MSG_TOO_LONG, 2000));
  setText(item(2000), "27 \"E\"");
  EXPECT_FALSE(compiled().empty()) << msgLastError;
}

// A font's sizes: the rule item (a list or a range) and the sizes typed after
// it. The PostScript fonts show their range; a list of three, a list of one
// and a range come back as typed; a range of two numbers is refused.
TEST_F(DscSheet, FontSizesAsAListOrARange) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("ps.cpd"));
  auto chosen = [](OpItem* it) {
    for (int k = 0; k < it->oi_desc->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) return it->oi_choices[k].oc_value & OPC_VALUE;
    return -1;
  };
  auto choose = [&](OpItem* it, int value) {
    for (int k = 0; k < it->oi_desc->od_choiceCount; ++k) {
      it->oi_choices[k].oc_value &= OPC_VALUE;
      if (it->oi_choices[k].oc_value == value) it->oi_choices[k].oc_value |= OPC_SELECTED;
    }
    it->oi_flags |= OIF_CHANGED;
  };
  for (int font = 0; font < 3; ++font) {
    EXPECT_EQ(chosen(item(204, font)), PR_SIZE_RANGE) << font;
    EXPECT_STREQ(opStringAt(item(2204, font), 0), "10 1000 1") << font;
  }
  choose(item(204, 0), PR_SIZE_LIST);
  setText(item(2204, 0), "100 120 140");
  choose(item(204, 1), PR_SIZE_LIST);
  setText(item(2204, 1), "90");
  setText(item(2204, 2), "60 600 20");
  std::vector<uint8_t> out = compiled();
  ASSERT_FALSE(out.empty()) << msgLastError;
  ASSERT_EQ(prDescLoadBytes(out.data(), out.size()), 1) << msgLastError;
  struct Want {
    int rule;
    std::vector<int> sizes;
  } want[] = {{PR_SIZE_LIST, {100, 120, 140}}, {PR_SIZE_ONE, {90}}, {PR_SIZE_RANGE, {60, 600, 20}}};
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) {
    ASSERT_TRUE(f->fd_id >= 1 && f->fd_id <= 3) << f->fd_id;
    const Want& w = want[f->fd_id - 1];
    EXPECT_EQ(f->fd_size_rule, w.rule) << f->fd_id;
    std::vector<int> got;
    if (f->fd_size_rule == PR_SIZE_LIST)
      for (int i = 0; i < f->fd_sizes[2]; ++i) got.push_back(f->fd_size_list[i]);
    else if (f->fd_size_rule == PR_SIZE_ONE) got = {f->fd_sizes[0]};
    else got = {f->fd_sizes[0], f->fd_sizes[1], f->fd_sizes[2]};
    EXPECT_EQ(got, w.sizes) << f->fd_id;
  }
  setText(item(2204, 2), "60 600");
  keys({763});
  EXPECT_TRUE(compiled().empty());
  EXPECT_EQ(msgLastError, msgWith(DSC_MSG_TOO_LONG, 204));
}

// The pen table as 16 rows: each row's inks as choices (1, 2, 4, 8) and its
// three colour words; a changed row is compiled back into items 71 to 74.
TEST_F(DscSheet, PenRowsOfTheColourPrinter) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("ink4.cpd"));
  auto inks = [](OpItem* it) {
    int sum = 0;
    for (int k = 0; k < it->oi_desc->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) sum += it->oi_choices[k].oc_value & OPC_VALUE;
    return sum;
  };
  auto words = [](OpItem* it) {
    std::vector<int> out;
    const uint8_t* v = opValueAddr(it);
    for (int k = 0; v && k < it->oi_count; ++k) out.push_back(memGetShort(v + 2 * k));
    return out;
  };
  ASSERT_EQ(item(3700)->oi_desc->od_kind, OPK_CHOICES);
  EXPECT_EQ(item(3700)->oi_desc->od_choiceCount, 4);
  EXPECT_EQ(inks(item(3704)), 3);
  EXPECT_EQ(inks(item(3715)), 7);
  EXPECT_EQ(words(item(3720)), (std::vector<int>{0, 100, 100}));
  EXPECT_EQ(words(item(3722)), (std::vector<int>{100, 0, 0}));
  // Pen 16: inks 3 and 4, words 1, 2 and 3.
  OpItem* row = item(3715);
  for (int k = 0; k < row->oi_desc->od_choiceCount; ++k) {
    uint16_t& c = row->oi_choices[k].oc_value;
    c = static_cast<uint16_t>((c & OPC_VALUE) | ((c & OPC_VALUE) >= 4 ? OPC_SELECTED : 0));
  }
  row->oi_flags |= OIF_CHANGED;
  OpItem* three = item(3735);
  for (int k = 0; k < 3; ++k) memPutShort(static_cast<uint8_t*>(opValueAddr(three)) + 2 * k, k + 1);
  three->oi_flags |= OIF_CHANGED;
  const std::vector<uint8_t> out = compiled();
  ASSERT_FALSE(out.empty()) << msgLastError;
  ASSERT_EQ(prDescLoadBytes(out.data(), out.size()), 1) << msgLastError;
  ASSERT_NE(prDesc->pd_pens, nullptr);
  EXPECT_EQ(prDesc->pd_pens->pt_kind, 4);
  const uint16_t* pen5 = prDesc->pd_pens->pt_pens[4];
  EXPECT_EQ(std::vector<int>(pen5, pen5 + 4), (std::vector<int>{3, 0, 0, 100}));
  const uint16_t* pen16 = prDesc->pd_pens->pt_pens[15];
  EXPECT_EQ(std::vector<int>(pen16, pen16 + 4), (std::vector<int>{12, 1, 2, 3}));
  drop();
  // A printer without pens gets none from the rows.
  ASSERT_TRUE(build("pcl300.cpd"));
  EXPECT_FALSE(item(3700)->oi_flags & OIF_CALLERVAL);
  EXPECT_EQ(compiled(), memberBytes("pcl300.cpd", 8));
}

// A font's attribute lists as groups within the font: one occurrence a
// word, its posture, weight and decoration as choices, the width-mode bit by
// its list. The plain text printer's word 289 shows as upright and normal; a
// word added to its normal-width list and one in its condensed list come
// back from the compiler in their lists.
TEST_F(DscSheet, AttributeListsOfAFont) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("text.cpd"));
  using V = std::vector<int>;
  auto chosen = [](OpItem* it) {
    V out;
    for (int k = 0; k < it->oi_desc->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) out.push_back(it->oi_choices[k].oc_value & OPC_VALUE);
    return out;
  };
  auto choose = [this](OpItem* it, const V& values) {
    if (!(it->oi_flags & OIF_INIT) || !it->oi_choices) goTo(it);
    ASSERT_NE(it->oi_choices, nullptr);
    for (int k = 0; k < it->oi_desc->od_choiceCount; ++k) {
      uint16_t& c = it->oi_choices[k].oc_value;
      c &= OPC_VALUE;
      for (int v : values)
        if (c == v) c |= OPC_SELECTED;
    }
    it->oi_flags |= OIF_CHANGED;
  };
  EXPECT_EQ(chosen(item(250)), V{1});
  EXPECT_EQ(chosen(item(3252)), V{2});
  EXPECT_EQ(chosen(item(3253)), V{1});
  EXPECT_EQ(chosen(item(3254)), V{});
  EXPECT_EQ(item(3252, 1), nullptr) << "one word, one occurrence";
  // A second normal-width word: bold, every decoration; a condensed word:
  // italic, underlined.
  goTo(item(3252));
  ASSERT_EQ(opGroupAdd(5252, 1), 0);
  ASSERT_NE(item(3252, 1), nullptr);
  choose(item(3252, 1), {2});
  choose(item(3253, 1), {3});
  choose(item(3254, 1), {1, 2, 3, 4});
  choose(item(270), {1});
  choose(item(3272), {3});
  choose(item(3274), {2});
  const std::vector<uint8_t> out = compiled();
  ASSERT_FALSE(out.empty()) << msgLastError;
  ASSERT_EQ(prDescLoadBytes(out.data(), out.size()), 1) << msgLastError;
  const PrFontDesc* f = prDesc->pd_fonts;
  ASSERT_NE(f, nullptr);
  auto words = [f](const PrAttrList& l) {
    V out;
    for (int i = 0; i < l.al_count && l.al_first; ++i) out.push_back(f->fd_words[l.al_first - 1 + i]);
    return out;
  };
  EXPECT_EQ(words(f->fd_attr1), (V{0x0121, 0xF421}));
  EXPECT_EQ(words(f->fd_attr4), V{0x2044});
  EXPECT_EQ(f->fd_attr2.al_count, 0);
  EXPECT_EQ(f->fd_attr8.al_count, 0);
}

TEST_F(DscSheet, ChecksOfTypedValues) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ASSERT_TRUE(build("pcl300.cpd"));
  ASSERT_EQ(dscSheetTablesLoad(), 1);
  struct Case {
    int option;
    const char* text;
    int number;
    int refused;
  } cases[] = {
      {2000, "27 \"E\"", 0, 0},      {2000, "27,\"E\"", 0, 1},     {2104, "0x1B 033", 0, 0},
      {2000, "\"open", 0, 0},        {2000, "27 x", 0, 1},         {3410, "1", 0, 0},
      {50, nullptr, 0, 1},           {50, nullptr, 1, 0},          {5, nullptr, -1, 1},
      {5, nullptr, 0, 0},            {54, nullptr, 256, 1},        {54, nullptr, 24, 0},
      {DSC_OPT_NAME, "laser2", 0, 0}, {DSC_OPT_NAME, "a/b", 0, 1}, {DSC_OPT_NAME, "", 0, 1},
  };
  for (const Case& c : cases) {
    OpItem* it = item(c.option);
    ASSERT_NE(it, nullptr) << c.option;
    if (c.text) setText(it, c.text);
    else it->oi_value.s = static_cast<int16_t>(c.number);
    EXPECT_EQ(dscSheetChange(it, OPR_ACCEPT), c.refused) << c.option << " " << (c.text ? c.text : "");
  }
  EXPECT_STREQ(dscName, "laser2");
  // The kind item: its second choice makes a supplementary set.
  OpItem* kind = item(DSC_OPT_NAME + 1);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->oi_choices[0].oc_value & OPC_SELECTED, OPC_SELECTED);
  kind->oi_choices[0].oc_value &= OPC_VALUE;
  kind->oi_choices[1].oc_value |= OPC_SELECTED;
  EXPECT_EQ(dscSheetChange(kind, OPR_ACCEPT), 0);
  EXPECT_EQ(dscIsPrinter, 0);
}

// The editor on a key script: the plain text printer named by the command,
// F9 to the bins, F8 and yes on its only bin (refused), F7 adds a bin and F8
// deletes it again, F9 to the general section, then Escape and yes. The item
// under the cursor and the number of bins are noted at every key.
TEST_F(DscSheet, EditorKeysOnTheSheet) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  keyUp.prmText = [] { return "text"; };
  static std::vector<int> under, bins;
  under.clear();
  bins.clear();
  keySource = [](int wait) {
    if (wait) {
      OpSheet* s = opCurSheet ? *opCurSheet : nullptr;
      under.push_back(s && s->os_cur ? s->os_cur->oi_desc->od_id : -1);
      int n = 0;
      for (OpItem* it = s ? s->os_first : nullptr; it; it = it->oi_next)
        n += (it->oi_flags & OIF_START) && it->oi_desc->od_id == 5500;
      bins.push_back(n);
    }
    return scriptSource(wait);
  };
  const int kF7 = 321, kF8 = 322, kF9 = 323, kDown = 336, kEnter = 749, kEsc = 763;
  keys({kF9, kDown, kEnter, kF8, 'y', kEsc, kF7, kF8, 'y', kF9, kEnter, kEsc, 'y'});
  EXPECT_EQ(dscEdit(1), 1);
  EXPECT_EQ(msgLastError, std::string(msgGetText(DSC_MSG_GROUP_LAST, nullptr)));
  // Keys read on the sheet: after the bins were chosen the cursor is on the
  // bin number; after the general section, on the section's first item.
  ASSERT_EQ(under.size(), 13u);
  EXPECT_EQ(under[3], 500);
  EXPECT_EQ(under[11], 0);
  EXPECT_EQ(bins[6], 1) << "the only bin was kept";
  EXPECT_EQ(bins[7], 2) << "F7 added one";
  EXPECT_EQ(bins[9], 1) << "F8 deleted it";
  EXPECT_STREQ(dscName, "text");
}

}  // namespace dscedit_test
