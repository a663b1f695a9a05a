// The item options sheet and the repeat options of the view designer: the
// lines and letters filled from an item, the apply pass (widths and the
// file's definition, names, labels, masks, the default switch, refusals that
// keep the lines stored before them), the table's lines, and the sheet run
// with keys from create field and for a table placement.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/commands/dbsetup.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/design/vwdesign.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "design_stream.h"
#include "../views/view_support.h"

namespace {

int optsBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int optsNoStatus(int, int) { return 1; }

class Options : public ViewTest, public DesignStream {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  char* (*savedFormat)(DbView*, int, int) = nullptr;
  char savedFolder[FILE_DIR_MAX] = {};
  int16_t savedWinCount = 0;
  OptRec* list = nullptr;

  void SetUp() override {
    ViewTest::SetUp();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = optsBuildName;
    dbUp.statusLine = optsNoStatus;
    vwDesignUpcallsReset();
    vwDsg = VwDesigner{};
    vwDsg.file.handle = -1;
    vwDsg.frameBit = DB_VIEW_FRAMED;
    savedWinCount = dbWinCount;
    dbWinCount = 1;
    savedFormat = dbItemFormatHook;
    dbItemFormatHook = vwDesignPlaceholder;
    // Leaving a changed sheet with Escape is always let go, so that a run
    // out of keys ends the sheet.
    optEdUp.ask = [](int) { return 1; };
    // The option definitions as installed, found in the program's folder.
    std::filesystem::copy_file(KORVE_SOURCE_ROOT "/resources/startup/dbopts.def", path("dbopts.def"),
                               std::filesystem::copy_options::overwrite_existing);
    std::memcpy(savedFolder, fileFolderTable[4], sizeof savedFolder);
    std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s/", path("").c_str());
  }
  void TearDown() override {
    if (list) optListFree(list, nullptr);
    vwOptionsRelease();
    vwDesignTablesFree(dbCurView);
    fileClose(&vwDsg.file);
    for (DbView* v = dbViewList; v; v = v->vw_next)
      if (DbViewWindow* w = v->vw_window) {
        if (w->ww_vscroll) sbFree(w->ww_vscroll);
        if (w->ww_hscroll) sbFree(w->ww_hscroll);
        w->ww_vscroll = w->ww_hscroll = nullptr;
      }
    if (dbCurTable && dbCurTable->vt_scroll) {
      sbFree(dbCurTable->vt_scroll);
      dbCurTable->vt_scroll = nullptr;
    }
    memFree(&dbZoomSave);
    std::memcpy(fileFolderTable[4], savedFolder, sizeof savedFolder);
    dbItemFormatHook = savedFormat;
    optEdUpcallsReset();
    dbWinCount = savedWinCount;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    vwDesignUpcallsReset();
    ViewTest::TearDown();
  }


  // "cust": NAME 30, CITY 15, AMOUNT, NOTE 30, CODE (a name field) 40, with
  // its standard view.
  void custFile() {
    DbHandle* h = keyed("cust",
                        {{"NAME", DB_T_TEXT, 30}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8},
                         {"NOTE", DB_T_TEXT, 30}, {"CODE", DB_T_NAME, 40}},
                        {{{0, 30}}});
    ASSERT_NE(h, nullptr);
    DbView* v = vwAlloc(nullptr);
    FileRec f{};
    f.handle = -1;
    ASSERT_TRUE(fileBuildName(path("cust.vws").c_str(), 0, "", &f));
    ASSERT_TRUE(fileCreate(&f));
    ASSERT_GT(vwBuildStandard(v, h, &f, nullptr), 0);
    fileClose(&f);
    DbViewWindow* w = v->vw_window;
    v->vw_window = nullptr;
    memFree(&w);
    vwFree(v);
    close(h);
  }
  // A new view being designed over cust.
  DbView* designed() {
    custFile();
    DbView* v = view();
    EXPECT_EQ(vwSetCurrent(v), 1);
    stream({B(0), T(path("orders")), B(0), B(0)});
    EXPECT_EQ(vwDefineStart(), 1);
    v = dbCurView;
    stream({T(path("cust"))});
    EXPECT_EQ(vwFileAdd(), 1);
    v->vw_botrow = 40;
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    messagesClear();
    return v;
  }
  // Places a field of cust at (row, col); its item.
  DbViewItem* place(DbView* v, const std::string& ref, int row, int col) {
    v->vw_currow = static_cast<int16_t>(row);
    v->vw_curcol = static_cast<int16_t>(col);
    stream({T(ref)});
    EXPECT_EQ(vwAddField(1, -1), 1) << ref;
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    messagesClear();
    return &v->vw_items[v->vw_nitems - 1];
  }
  DbFieldDef& def(DbView* v, int field) { return v->vw_files[0]->fields[field]; }

  // The item section loaded and filled from the item.
  void sheet(DbView* v, DbViewItem* it, int creating = 0) {
    if (list) optListFree(list, nullptr);
    FileRec f{};
    f.handle = -1;
    list = optListLoad("dbopts.def", &f, VW_OPT_SECTION_ITEM, FM_READ);
    if (f.flags & FILE_OPEN) fileClose(&f);
    ASSERT_NE(list, nullptr);
    vwOpt = VwOptSheet{};
    ASSERT_EQ(vwOptionsFill(v, it, list, creating), 1);
  }
  OptRec* at(int n) { return optFind(list, n); }
  void set(int n, int value) {
    at(n)->opt_value = static_cast<int16_t>(value);
    at(n)->opt_changed = 1;
  }
  void setText(int n, const std::string& t) {
    memFree(&at(n)->opt_text);
    at(n)->opt_text = memStrDup(t.c_str());
    at(n)->opt_changed = 1;
  }
  std::string letters() {
    std::string s;
    for (int n = 1; n <= 17; ++n) s.push_back(static_cast<char>(at(n)->opt_type));
    return s;
  }
  int apply(DbView* v, DbViewItem* it) { return vwOptionsApply(v, it, list); }
  static std::string screenText() {
    std::vector<char> out(80 * 25 * 4 + 64);
    scrScreenText(out.data(), out.size());
    return std::string(out.data());
  }
};

// ---- Filling the sheet -------------------------------------------------------------------

TEST_F(Options, TheLinesAndLettersFollowTheItem) {
  DbView* v = designed();
  DbViewItem* name = place(v, "[name]", 2, 3);
  DbViewItem* amount = place(v, "[amount]", 4, 3);
  const std::string custom = text(VDM_LETTERS_CUSTOM), plain = text(VDM_LETTERS_DEFAULT);
  ASSERT_EQ(custom.size(), 17u);
  ASSERT_EQ(plain.size(), 17u);

  // A field without options: the default letters, line 4 at 1, line 2 the
  // field's length and open to change.
  sheet(v, name);
  EXPECT_EQ(letters(), plain);
  EXPECT_EQ(at(4)->opt_value, 1);
  EXPECT_EQ(at(2)->opt_value, 30);
  EXPECT_EQ(at(1)->opt_value, DB_T_TEXT);
  EXPECT_EQ(std::string(at(5)->opt_text), "NAME");
  EXPECT_EQ(std::string(at(10)->opt_text), "0,0");
  EXPECT_NE(std::string(list->opt_label).find("cust"), std::string::npos);

  // An existing number field: line 2 is shown only; a new one may take a width.
  sheet(v, amount);
  EXPECT_EQ(at(2)->opt_type, 'P');
  DbViewItem fresh = *amount;
  fresh.vi_text = nullptr;
  fresh.vi_pos = -1;
  sheet(v, &fresh, 1);
  EXPECT_EQ(at(2)->opt_type, 'p');

  // An item named otherwise than its field: the custom letters; a variable
  // item keeps its name on them.
  ASSERT_EQ(vwItemRename(name, "client", 1), 1);
  sheet(v, name);
  EXPECT_EQ(at(4)->opt_value, 2);
  EXPECT_EQ(letters(), custom);
  EXPECT_EQ(std::string(at(5)->opt_text), "client");
  DbViewItem var{};
  var.vi_fileslot = 128;
  var.vi_flags = static_cast<uint16_t>(DB_T_TEXT << 10);
  var.vi_width = 8;
  var.vi_pos = -1;
  var.vi_colour = 0x1F;
  itemText(&var, {"memo", "", "", "", "", {}});
  sheet(v, &var, 1);
  std::string lockedName = custom;
  lockedName[4] = 'P';
  EXPECT_EQ(letters(), lockedName);
  EXPECT_EQ(std::string(at(12)->opt_text), "15,1");
  EXPECT_EQ(at(2)->opt_max, 255);
  memFree(&var.vi_text);
}

// ---- Widths, types and the file's definition ---------------------------------------------

TEST_F(Options, WidthsChangeTheFieldsDefinition) {
  DbView* v = designed();
  DbViewItem* name = place(v, "[name]", 2, 3);
  DbViewItem* note = place(v, "[note]", 4, 3);
  DbViewItem* code = place(v, "[code]", 6, 3);
  DbViewItem* city = place(v, "[city]", 8, 3);

  // A name field takes 100, not 101; no width passes the record's limit.
  const struct {
    DbViewItem* item;
    int width;
    int result, message, length;
  } widths[] = {
      {code, 101, 2, VDM_NAME_WIDTH, 40},
      {code, 100, 0, 0, 100},
      {note, 31000 - 30 - 15 - 8 - 100 + 1, 2, VDM_RECORD_WIDTH, 30},
  };
  for (const auto& c : widths) {
    sheet(v, c.item);
    set(2, c.width);
    messagesClear();
    keys().push_back('x');  // taken by the cut warning if it is shown
    EXPECT_EQ(apply(v, c.item), c.result) << c.width;
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.width;
    EXPECT_EQ(def(v, c.item->vi_fieldno).length, c.length) << c.width;
    keys().clear();
  }
  EXPECT_TRUE(v->vw_filemarks[0] & VW_FM_CHANGED);
  EXPECT_TRUE(dbLockHeld(v->vw_files[0]));

  // Shortening a text field warns once per file, and the item narrows.
  v->vw_filemarks[0] = static_cast<uint8_t>(v->vw_filemarks[0] & ~VW_FM_CUT_WARNED);
  sheet(v, name);
  set(2, 20);
  keys().push_back('x');
  EXPECT_EQ(apply(v, name), 0);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(def(v, name->vi_fieldno).length, 20);
  EXPECT_EQ(name->vi_width, 20);
  EXPECT_EQ(v->vw_pos[name->vi_pos].vp_right, 3 + 4 + 1 + 20 - 1);
  sheet(v, note);
  set(2, 20);
  keys().push_back('x');
  EXPECT_EQ(apply(v, note), 0);
  EXPECT_EQ(keys().size(), 1u);
  EXPECT_EQ(def(v, note->vi_fieldno).length, 20);
  keys().clear();

  // A text field becomes a number: warned (a new session of the file), the
  // definition takes the type and the length 8, and so does the source view.
  v->vw_filemarks[0] = static_cast<uint8_t>(v->vw_filemarks[0] & ~VW_FM_CUT_WARNED);
  sheet(v, city);
  set(1, DB_T_NUMBER);
  keys().push_back('x');
  EXPECT_EQ(apply(v, city), 0);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(def(v, city->vi_fieldno).type, DB_T_NUMBER);
  EXPECT_EQ(def(v, city->vi_fieldno).length, 8);
  EXPECT_EQ((city->vi_flags & DB_ITEM_TYPE) >> 10, DB_T_NUMBER);
  const DbView* src = vwDsg.sources[0];
  EXPECT_EQ((src->vw_items[city->vi_fieldno].vi_flags & DB_ITEM_TYPE) >> 10, DB_T_NUMBER);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
}

TEST_F(Options, ARefusedLockStopsThePassAndKeepsTheDefinition) {
  DbView* v = designed();
  DbViewItem* name = place(v, "[name]", 2, 3);
  DbView* other = view();
  ASSERT_EQ(vwAddFileSlot(other, v->vw_files[0]), 1);
  const struct {
    int line, value, result;
  } cases[] = {{1, DB_T_NUMBER, 1}, {2, 25, 2}};
  for (const auto& c : cases) {
    sheet(v, name);
    set(c.line, c.value);
    messagesClear();
    keys().push_back('x');
    EXPECT_EQ(apply(v, name), c.result);
    EXPECT_EQ(errors(), std::vector<int>{VDM_DB_IN_USE});
    EXPECT_EQ((name->vi_flags & DB_ITEM_TYPE) >> 10, DB_T_TEXT);
    EXPECT_EQ(def(v, name->vi_fieldno).type, DB_T_TEXT);
    EXPECT_EQ(def(v, name->vi_fieldno).length, 30);
    EXPECT_FALSE(v->vw_filemarks[0] & VW_FM_CHANGED);
    EXPECT_FALSE(dbLockHeld(v->vw_files[0]));
    keys().clear();
  }
}

// ---- Names, labels and masks need room ---------------------------------------------------

TEST_F(Options, NamesLabelsAndMasksNeedRoom) {
  DbView* v = designed();
  // NAME ends at column 37; CITY begins at 38.
  DbViewItem* name = place(v, "[name]", 2, 3);
  DbViewItem* city = place(v, "[city]", 2, 38);
  const DbViewPos nameRect = v->vw_pos[name->vi_pos];

  // A longer name would run into CITY: refused, the old name and area kept.
  sheet(v, name);
  set(4, 2);
  setText(5, "surname");
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  EXPECT_EQ(apply(v, name), 5);
  EXPECT_EQ(errors(), std::vector<int>{VDM_RENAME_NO_ROOM});
  EXPECT_STREQ(vwItemText(name, 0), "NAME");
  EXPECT_EQ(v->vw_pos[name->vi_pos].vp_right, nameRect.vp_right);
  // A shorter one is taken and the area follows it.
  sheet(v, name);
  set(4, 2);
  setText(5, "nm");
  messagesClear();
  EXPECT_EQ(apply(v, name), 0);
  EXPECT_STREQ(vwItemText(name, 0), "nm");
  EXPECT_STREQ(vwItemText(name, name->vi_offfield), "NAME");
  EXPECT_EQ(v->vw_pos[name->vi_pos].vp_right, nameRect.vp_right - 2);
  EXPECT_EQ(vwFindItem(v, "NM"), static_cast<int>(name - v->vw_items));
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);

  // CITY without a label, with no free column after it: a label left is refused.
  sheet(v, city);
  set(3, 1);
  ASSERT_EQ(apply(v, city), 0);
  DbViewPos& cityRect = v->vw_pos[city->vi_pos];
  EXPECT_EQ(cityRect.vp_right, 38 + 15 - 1);
  v->vw_rightcol = static_cast<int16_t>(cityRect.vp_right + 2);
  const DbViewPos before = cityRect;
  const uint16_t flags = city->vi_flags;
  sheet(v, city);
  set(3, 3);
  messagesClear();
  EXPECT_EQ(apply(v, city), 3);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_ROOM});
  EXPECT_EQ(city->vi_flags, flags);
  EXPECT_EQ(cityRect.vp_right, before.vp_right);
  v->vw_rightcol = 200;

  // Masks: one row only, valid, and no longer than the item.
  const struct {
    const char* mask;
    int rows;
    int message;  // 0 taken
  } masks[] = {
      {"NNN-NNN", 2, VDM_MASK_ROWS},
      {"NNN-NNN", 1, 0},
      {"N{", 1, VDM_MASK_BAD},
      {"NNNNNNNNNNNNNNNN", 1, VDM_MASK_LONG},
  };
  for (const auto& c : masks) {
    cityRect.vp_bottom = static_cast<int16_t>(cityRect.vp_top + c.rows - 1);
    sheet(v, city);
    set(4, 2);
    setText(14, c.mask);
    messagesClear();
    EXPECT_EQ(apply(v, city), c.message ? 14 : 0) << c.mask;
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.mask;
  }
  cityRect.vp_bottom = cityRect.vp_top;
  EXPECT_STREQ(vwItemText(city, city->vi_offmask), "NNN-NNN");

  // A new text field that would wrap at the cursor: the mask is refused and
  // the item keeps the width it was given.
  DbViewItem fresh{};
  fresh.vi_fileslot = 0;
  fresh.vi_flags = static_cast<uint16_t>(DB_ITEM_FIELD | (DB_T_TEXT << 10) | 0x0040);
  fresh.vi_width = 50;
  fresh.vi_pos = -1;
  itemText(&fresh, {"remark", "", "", "", "", {}});
  fresh.vi_fieldno = 5;
  v->vw_currow = 10;
  v->vw_curcol = 180;
  sheet(v, &fresh, 1);
  set(4, 2);
  setText(14, "NNN");
  messagesClear();
  EXPECT_EQ(apply(v, &fresh), 14);
  EXPECT_EQ(errors(), std::vector<int>{VDM_MASK_ROWS});
  EXPECT_EQ(fresh.vi_width, 50);
  memFree(&fresh.vi_text);
}

// ---- The default switch and refusals --------------------------------------------------------

TEST_F(Options, TheDefaultSwitchClearsEveryOptionalSetting) {
  // The function names, so that the initial value reads back as its text.
  const StrTable savedFuncs = calcFuncNames, savedConsts = calcConstNames;
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
  ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
  DbView* v = designed();
  DbViewItem* name = place(v, "[name]", 2, 3);
  sheet(v, name);
  set(4, 2);
  set(7, 2);
  set(8, 2);
  setText(10, "1,2");
  setText(12, "3,4");
  setText(13, "R12");
  setText(14, "NNN");
  setText(15, "the client's name");
  setText(16, "1+2");
  set(17, 2);
  ASSERT_EQ(apply(v, name), 0) << ::testing::PrintToString(errors());
  EXPECT_EQ(name->vi_curcolour, 0x21);
  EXPECT_EQ(name->vi_colour, 0x43);
  EXPECT_STREQ(vwItemText(name, name->vi_offformat), "R12");
  EXPECT_STREQ(vwItemText(name, name->vi_offhelp), "the client's name");
  EXPECT_GT(name->vi_validlen, 0);
  EXPECT_TRUE(name->vi_flags & DB_ITEM_HIDDEN);

  // Opened again it is custom, with the initial value as text.
  sheet(v, name);
  EXPECT_EQ(at(4)->opt_value, 2);
  EXPECT_EQ(std::string(at(16)->opt_text), "1+2");
  set(4, 1);
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  ASSERT_EQ(apply(v, name), 0);
  EXPECT_EQ(name->vi_offformat, 0);
  EXPECT_EQ(name->vi_offmask, 0);
  EXPECT_EQ(name->vi_offhelp, 0);
  EXPECT_EQ(name->vi_offvalid, 0);
  EXPECT_EQ(name->vi_validlen, 0);
  EXPECT_EQ(name->vi_colour, 0);
  EXPECT_EQ(name->vi_curcolour, 0);
  EXPECT_FALSE(name->vi_flags & (DB_ITEM_ENTRY_MODE | DB_ITEM_OPTION8 | DB_ITEM_HIDDEN));
  EXPECT_EQ(vwItemTextSize(name), 5);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
  sheet(v, name);
  EXPECT_EQ(at(4)->opt_value, 1);
  calcFuncNames = savedFuncs;
  calcConstNames = savedConsts;
}

TEST_F(Options, AFaultyLineStopsThePassAndKeepsTheLinesBeforeIt) {
  DbView* v = designed();
  DbViewItem* name = place(v, "[name]", 2, 3);
  const struct {
    int line;
    const char* text;
    int message;
  } faulty[] = {
      {10, "16,1", VDM_BAD_LABEL_COLOUR},
      {12, "1,x,99", VDM_BAD_VALUE_COLOUR},
      {13, "#?!", VDM_BAD_FORMAT},
      {16, "1+", VDM_BAD_INITIAL},
  };
  for (const auto& c : faulty) {
    name->vi_flags = static_cast<uint16_t>(name->vi_flags & ~DB_ITEM_OPTION8);
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    sheet(v, name);
    set(4, 2);
    set(8, 2);  // stored before the faulty line
    setText(c.line, c.text);
    messagesClear();
    EXPECT_EQ(apply(v, name), c.line) << c.text;
    EXPECT_EQ(errors(), std::vector<int>{c.message}) << c.text;
    EXPECT_TRUE(name->vi_flags & DB_ITEM_OPTION8) << c.text;
    EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED) << c.text;
  }
  EXPECT_EQ(name->vi_offformat, 0);
  EXPECT_EQ(name->vi_validlen, 0);

  // A counter only as a field; a required entry only where the calculation
  // takes entries.
  DbViewItem var{};
  var.vi_fileslot = 128;
  var.vi_flags = static_cast<uint16_t>(DB_T_NUMBER << 10);
  var.vi_width = 8;
  var.vi_pos = -1;
  itemText(&var, {"total", "", "", "", "", {}});
  sheet(v, &var, 1);
  set(1, DB_T_AUTONUM);
  messagesClear();
  EXPECT_EQ(apply(v, &var), 1);
  EXPECT_EQ(errors(), std::vector<int>{VDM_TYPE4_KIND});
  var.vi_flags |= DB_ITEM_CALC;
  itemExpr(&var, {0}, "1");
  sheet(v, &var, 1);
  set(4, 2);
  set(7, 3);
  messagesClear();
  EXPECT_EQ(apply(v, &var), 7);
  EXPECT_EQ(errors(), std::vector<int>{VDM_CALC_ENTRY_MODE});
  var.vi_calc->ic_expr->ie_words[0] |= 0x0002;
  sheet(v, &var, 1);
  set(4, 2);
  set(7, 3);
  EXPECT_EQ(apply(v, &var), 0);
  EXPECT_EQ((var.vi_flags & DB_ITEM_ENTRY_MODE) >> 3, 2);
  vwItemsFree(1, &var);
}

// ---- Repeat options -----------------------------------------------------------------

TEST_F(Options, RepeatOptionsStoreTheChangedLines) {
  DbView* v = designed();
  DbViewTable* t = newTable(v);
  t->vt_flags = 0x0001 | VW_TABLE_SEPARATORS;
  t->vt_colrows = 0x0100;
  FileRec f{};
  f.handle = -1;
  list = optListLoad("dbopts.def", &f, VW_OPT_SECTION_TABLE, FM_READ);
  if (f.flags & FILE_OPEN) fileClose(&f);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(vwRepeatOptions(v, t, list, 1), 1);
  EXPECT_EQ(at(20)->opt_value, 1);
  EXPECT_EQ(at(21)->opt_value, 1);
  EXPECT_EQ(std::string(at(22)->opt_text), "0,0");

  set(20, 2);
  setText(22, "7,1");
  EXPECT_EQ(vwRepeatOptions(v, t, list, 0), 0);
  EXPECT_EQ(t->vt_colrows, 0x0117);
  EXPECT_FALSE(t->vt_flags & 0x0001);
  EXPECT_EQ(t->vt_keep, 1);
  EXPECT_TRUE(t->vt_flags & VW_TABLE_SEPARATORS);

  // A bad pair on line 23 after a good one on line 22: 22 stays, marked.
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
  for (OptRec* r = list; r; r = r->opt_next) r->opt_changed = 0;
  setText(22, "2,3");
  setText(23, "1,16");
  messagesClear();
  EXPECT_EQ(vwRepeatOptions(v, t, list, 0), 23);
  EXPECT_EQ(errors(), std::vector<int>{VDM_BAD_CUR_COLOUR});
  EXPECT_EQ(t->vt_colrows & 0xFF, 0x32);
  EXPECT_EQ(t->vt_colcur, 0);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);
}

// ---- The sheet with keys ---------------------------------------------------------------

TEST_F(Options, CreateFieldOpensTheSheetAndF10Applies) {
  DbView* v = designed();
  v->vw_currow = 2;
  v->vw_curcol = 3;
  // Space steps the type from text to number; F10 keeps it.
  keys() = {' ', ' ', 324};
  stream({T("total"), B(2), T("cust")});
  ASSERT_EQ(vwCreateField(-1), 1) << ::testing::PrintToString(errors());
  const DbViewItem& total = v->vw_items[v->vw_nitems - 1];
  EXPECT_EQ((total.vi_flags & DB_ITEM_TYPE) >> 10, DB_T_AUTONUM);
  EXPECT_EQ(v->vw_files[0]->fields[5].type, DB_T_AUTONUM);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_CHANGED);

  // Escape drops the new item.
  const int items = v->vw_nitems;
  v->vw_currow = 6;
  keys() = {763};
  stream({T("other"), B(0)});
  EXPECT_EQ(vwCreateField(-1), 0);
  EXPECT_EQ(v->vw_nitems, items);
}

TEST_F(Options, TheTypeLineOpensTheWidthOfAFieldThatBecomesText) {
  DbView* v = designed();
  DbViewItem* amount = place(v, "[amount]", 4, 3);
  // Left steps the number to text, which opens line 2; "12" and Enter there,
  // F10; the warning of a changed field takes the 'x'.
  keys() = {331, 336, '1', '2', 749, 324, 'x'};
  EXPECT_EQ(vwOptionsSheet(v, amount->vi_pos, nullptr, 0), 1);
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(def(v, amount->vi_fieldno).type, DB_T_TEXT);
  EXPECT_EQ(def(v, amount->vi_fieldno).length, 12);
  // A variable item that becomes text keeps line 2 shut: Down goes on to the
  // label, which Right takes off.
  DbViewItem* var = vwItemNew(v, 0);
  itemText(var, {"memo", "", "", "", "", {}});
  var->vi_flags = static_cast<uint16_t>((var->vi_flags & ~DB_ITEM_TYPE) | (DB_T_NUMBER << 10));
  const DbViewPos at{10, 3, 10, 16, v->vw_nitems, DB_POS_ITEM, 0};
  var->vi_pos = static_cast<int16_t>(vwPosInsert(v, &at));
  ++v->vw_nitems;
  keys() = {331, 336, 333, 324};
  EXPECT_EQ(vwOptionsSheet(v, var->vi_pos, nullptr, 0), 1);
  EXPECT_EQ((var->vi_flags & DB_ITEM_TYPE) >> 10, DB_T_TEXT);
  EXPECT_EQ(var->vi_flags & DB_ITEM_LABEL, 0);
  EXPECT_EQ(v->vw_pos[var->vi_pos].vp_right, 3 + 8 - 1);
}

TEST_F(Options, ATablePlacementOpensTheRepeatOptions) {
  DbView* v = designed();
  DbViewTable* t = newTable(v);
  const DbViewPos box{10, 1, 14, 30, static_cast<int16_t>(v->vw_ntables - 1), DB_POS_TABLE, 0};
  t->vt_pos = static_cast<int16_t>(vwPosInsert(v, &box));
  // Down twice to line 22, "7,1" typed and taken with Enter, F10.
  keys() = {336, 336, '7', ',', '1', 749, 324};
  EXPECT_EQ(vwOptionsSheet(v, t->vt_pos, nullptr, 0), 1);
  EXPECT_EQ(t->vt_colrows & 0xFF, 0x17);
  // A bad pair keeps the sheet open on its line; Escape then leaves.
  keys() = {336, 336, 336, '9', '9', 749, 324, 763};
  messagesClear();
  EXPECT_EQ(vwOptionsSheet(v, t->vt_pos, nullptr, 0), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_BAD_CUR_COLOUR});
}

}  // namespace
