// Resource bundles and modal dialogs: damaged bundles are refused, the built
// language library holds the program's dialogs and menu, and dialogs run from
// a headless key script and mouse steps, ending with the right button and the
// items' values.
#include "host/dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "host_fixture.h"

namespace {

// Bundle bytes made by hand: entries of (kind, id, data).
struct Entry {
  int kind, id;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> bundle(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out = {'K', 'L', 'B', '1', 0, 0, 0, 0};
  memPutLong(out.data() + 4, static_cast<int64_t>(entries.size()));
  size_t at = 8 + 12 * entries.size();
  std::vector<uint8_t> data;
  for (const Entry& e : entries) {
    uint8_t r[12];
    memPutShort(r, e.kind);
    memPutShort(r + 2, e.id);
    memPutLong(r + 4, static_cast<int64_t>(at + data.size()));
    memPutLong(r + 8, static_cast<int64_t>(e.data.size()));
    out.insert(out.end(), r, r + 12);
    data.insert(data.end(), e.data.begin(), e.data.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 255));
  b.push_back(static_cast<uint8_t>((v >> 8) & 255));
}
void putText(std::vector<uint8_t>& b, const std::string& s) {
  put16(b, static_cast<int>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// A dialog of one button.
std::vector<uint8_t> oneButtonDialog() {
  std::vector<uint8_t> d;
  for (int v : {0, 0, 80, 24}) put16(d, v);
  put16(d, 1);
  putText(d, "Cap");
  d.push_back(HOST_DLG_BUTTON);
  put16(d, 1);
  for (int v : {0, 8, 40, 8}) put16(d, v);
  d.push_back(HOST_DLGF_DEFAULT);
  putText(d, "OK");
  return d;
}

std::string builtLibrary() { return std::string(KORVE_BUILD_ROOT) + "/bin/kleng.dll"; }

// A small form: an edit, a number edit, a check box, a list and two buttons.
HostDlgTemplate form() {
  HostDlgTemplate t{};
  std::snprintf(t.caption, sizeof t.caption, "Form");
  t.cx = 160;
  t.cy = 80;
  const HostDlgItemDef items[] = {
      {HOST_DLG_STATIC, -1, 0, 0, 24, 8, 0, "&Name:"},
      {HOST_DLG_EDIT, 10, 28, 0, 80, 8, 0, ""},
      {HOST_DLG_EDIT, 11, 28, 8, 40, 8, HOST_DLGF_NUMBER, ""},
      {HOST_DLG_CHECK, 12, 0, 16, 80, 8, 0, "&Keep"},
      {HOST_DLG_LIST, 13, 0, 24, 80, 40, 0, ""},
      {HOST_DLG_BUTTON, 1, 0, 72, 40, 8, HOST_DLGF_DEFAULT, "OK"},
      {HOST_DLG_BUTTON, 2, 48, 72, 40, 8, 0, "Cancel"},
      {HOST_DLG_BUTTON, 7, 96, 72, 40, 8, 0, "&Apply"},
  };
  t.count = static_cast<int>(sizeof items / sizeof *items);
  for (int i = 0; i < t.count; ++i) t.items[i] = items[i];
  return t;
}

struct Outcome {
  int result;
  std::string name, number;
  int check, sel;
};

// Runs the form headless with the script; the list holds three rows.
Outcome runForm(const char* script, HostDlgCommandFn fn = nullptr, void* ctx = nullptr) {
  HostDlgTemplate t = form();
  HostDlg* d = hostDlgCreate(&t);
  EXPECT_NE(d, nullptr);
  for (const char* row : {"alpha", "beta", "gamma"}) hostDlgListAdd(d, 13, row);
  EXPECT_EQ(hostScriptLoad(script, "/tmp"), 1);
  Outcome o{};
  o.result = hostDlgRun(d, 0, fn, ctx);
  char buf[300];
  hostDlgGetText(d, 10, buf, sizeof buf);
  o.name = buf;
  hostDlgGetText(d, 11, buf, sizeof buf);
  o.number = buf;
  o.check = hostDlgCheck(d, 12);
  o.sel = hostDlgListSel(d, 13);
  hostDlgFree(d);
  return o;
}

}  // namespace

TEST(HostRes, RefusesDamagedBundles) {
  std::vector<uint8_t> good = bundle({{HOST_RES_STRING, 4, {'h', 'i'}}, {HOST_RES_DIALOG, 9, oneButtonDialog()}});
  HostRes* r = hostResFromBytes(good.data(), good.size());
  ASSERT_NE(r, nullptr);
  char s[8];
  EXPECT_EQ(hostResString(r, 4, s, sizeof s), 2);
  EXPECT_STREQ(s, "hi");
  EXPECT_EQ(hostResString(r, 5, s, sizeof s), -1);
  HostDlgTemplate t;
  ASSERT_EQ(hostResDialog(r, 9, &t), 1);
  EXPECT_STREQ(t.caption, "Cap");
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(t.items[0].flags, HOST_DLGF_DEFAULT);
  hostResFree(r);

  std::vector<uint8_t> truncatedDialog = oneButtonDialog();
  truncatedDialog.pop_back();
  std::vector<uint8_t> longerDialog = oneButtonDialog();
  longerDialog.push_back(0);
  std::vector<uint8_t> manyItems = oneButtonDialog();
  manyItems[8] = 200;  // item count far above the items present and the limit
  std::vector<uint8_t> pastEnd = good;
  memPutLong(pastEnd.data() + 8 + 8, 1000);  // the first entry's length runs past the file
  std::vector<uint8_t> badSig = good;
  badSig[0] = 'X';
  std::vector<uint8_t> hugeCount = good;
  memPutLong(hugeCount.data() + 4, 0x7FFFFFFF);
  const std::vector<uint8_t> damaged[] = {
      bundle({{HOST_RES_DIALOG, 1, truncatedDialog}}),
      bundle({{HOST_RES_DIALOG, 1, longerDialog}}),
      bundle({{HOST_RES_DIALOG, 1, manyItems}}),
      bundle({{HOST_RES_MENU, 1, {0, 1, 0, 9, 0, 'x'}}}),  // text length 9, one byte present
      bundle({{7, 1, {}}}),                                  // unknown kind
      pastEnd, badSig, hugeCount,
      std::vector<uint8_t>(good.begin(), good.begin() + 6),
  };
  for (size_t i = 0; i < sizeof damaged / sizeof *damaged; ++i)
    EXPECT_EQ(hostResFromBytes(damaged[i].data(), damaged[i].size()), nullptr) << "case " << i;
  EXPECT_EQ(hostResLoad("/nonexistent/kleng.dll"), nullptr);
}

TEST(HostRes, TheBuiltLanguageLibraryHoldsTheProgramsDialogsAndMenu) {
  HostRes* r = hostResLoad(builtLibrary().c_str());
  ASSERT_NE(r, nullptr) << builtLibrary();
  HostDlgTemplate t;
  ASSERT_EQ(hostResDialog(r, 205, &t), 1);
  EXPECT_STREQ(t.caption, "Korvelune System Configuration");
  // Every control the configuration reads or sets is there, with its kind.
  struct {
    int id, kind;
  } want[] = {{100, HOST_DLG_EDIT},   {101, HOST_DLG_EDIT},   {102, HOST_DLG_EDIT},  {104, HOST_DLG_CHECK},
              {105, HOST_DLG_CHECK},  {109, HOST_DLG_LIST},   {1001, HOST_DLG_BUTTON}, {1002, HOST_DLG_BUTTON},
              {1015, HOST_DLG_BUTTON}, {1005, HOST_DLG_BUTTON}, {2, HOST_DLG_BUTTON}};
  for (const auto& w : want) {
    bool found = false;
    for (int i = 0; i < t.count; ++i)
      if (t.items[i].id == w.id) found = t.items[i].kind == w.kind;
    EXPECT_TRUE(found) << w.id;
  }
  ASSERT_EQ(hostResDialog(r, 118, &t), 1);
  EXPECT_STREQ(t.caption, "Choose Font");
  ASSERT_EQ(hostResDialog(r, 200, &t), 1);
  HostMenuItem m[64];
  int n = hostResMenu(r, 113, m, 64);
  ASSERT_GT(n, 0);
  std::vector<int> commands;
  for (int i = 0; i < n; ++i)
    if (m[i].id != HOST_MENU_POPUP) commands.push_back(m[i].id);
  for (int c : {40004, 40015, 40031, 40032, 40033, 40034, 40035, 40036, 40037})
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  char s[80];
  EXPECT_GT(hostResString(r, 4, s, sizeof s), 0);
  EXPECT_STREQ(s, "Columns must be at least %d");
  hostResFree(r);
}

TEST_F(HostTest, DialogTakesTypingTabSpaceAndEnter) {
  struct {
    const char* script;
    Outcome want;
  } cases[] = {
      // Type into the first edit, Tab past the number to the check box, Space, Enter: the default button.
      {"hello{Tab}{Tab}{Space}{Enter}\n", {1, "hello", "", 1, -1}},
      // Editing keys; the number edit refuses letters; Down walks the list.
      {"abcd{Left}{Backspace}X{End}!{Tab}1a2{Tab}{Tab}{Down}{Down}{Up}{Down}{Enter}\n", {1, "abXd!", "12", 0, 1}},
      // Escape cancels; the values stay as they were typed.
      {"typed{Esc}\n", {2, "typed", "", 0, -1}},
      // Alt+mnemonic: a label hands the focus on, a check box toggles, a button presses.
      {"{Tab}{Alt+N}zz{Alt+K}{Alt+A}\n", {7, "zz", "", 1, -1}},
      // Shift+Tab goes back; Enter on a focused button presses that button.
      {"{Shift+Tab}{Shift+Tab}{Enter}\n", {2, "", "", 0, -1}},
  };
  for (const auto& c : cases) {
    Outcome o = runForm(c.script);
    EXPECT_EQ(o.result, c.want.result) << c.script;
    EXPECT_EQ(o.name, c.want.name) << c.script;
    EXPECT_EQ(o.number, c.want.number) << c.script;
    EXPECT_EQ(o.check, c.want.check) << c.script;
    EXPECT_EQ(o.sel, c.want.sel) << c.script;
  }
}

TEST_F(HostTest, DialogFromTheLanguageLibraryRunsFromAKeyScript) {
  HostRes* r = hostResLoad(builtLibrary().c_str());
  ASSERT_NE(r, nullptr);
  HostDlgTemplate t;
  ASSERT_EQ(hostResDialog(r, 205, &t), 1);
  HostDlg* d = hostDlgCreate(&t);
  ASSERT_NE(d, nullptr);
  hostDlgSetText(d, 100, "Old");
  // Title, Columns, Rows, then the check box "Use Korvelune Screen Fonts".
  ASSERT_EQ(hostScriptLoad("{End}{Backspace}{Backspace}{Backspace}New title{Tab}80{Tab}25{Tab}{Space}{Enter}\n", "/tmp"), 1);
  EXPECT_EQ(hostDlgRun(d, 0, nullptr, nullptr), 1015);  // "&Save", the default button
  char buf[64];
  hostDlgGetText(d, 100, buf, sizeof buf);
  EXPECT_STREQ(buf, "New title");
  hostDlgGetText(d, 102, buf, sizeof buf);
  EXPECT_STREQ(buf, "80");
  hostDlgGetText(d, 101, buf, sizeof buf);
  EXPECT_STREQ(buf, "25");
  EXPECT_EQ(hostDlgCheck(d, 104), 1);
  EXPECT_EQ(hostDlgWindow(d), 0u);  // the window is gone
  hostDlgFree(d);
  hostResFree(r);
}

namespace {
struct Seen {
  std::vector<std::pair<int, int>> notes;
  int applies = 0;
};
// Keeps the dialog open on "Apply" (counting), disables it after the second.
int applyCounter(HostDlg* d, int id, int code, void* ctx) {
  Seen& s = *static_cast<Seen*>(ctx);
  s.notes.push_back({id, code});
  if (id == 7 && code == HOST_DLGN_CLICKED) {
    if (++s.applies == 2) hostDlgEnable(d, 7, 0);
    return 1;
  }
  return 0;
}
}  // namespace

TEST_F(HostTest, CommandFunctionKeepsTheDialogOpenAndDisabledItemsTakeNoFocus) {
  Seen seen;
  // Apply twice by mnemonic (the second disables it), a third Alt+A does nothing, then Enter.
  Outcome o = runForm("{Alt+A}{Alt+A}{Alt+A}{Tab}{Tab}{Tab}{Down}{Enter}\n", applyCounter, &seen);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(seen.applies, 2);
  ASSERT_FALSE(seen.notes.empty());
  EXPECT_EQ(seen.notes.front(), std::make_pair(0, static_cast<int>(HOST_DLGN_INIT)));
  // Disabling the focused Apply moved the focus on to the first edit; three Tabs reach the list.
  EXPECT_NE(std::find(seen.notes.begin(), seen.notes.end(), std::make_pair(13, static_cast<int>(HOST_DLGN_SELCHANGE))),
            seen.notes.end());
}

TEST_F(HostTest, DialogAnswersTheMouse) {
  HostFontMetrics m{};
  ASSERT_EQ(hostFontMetrics(hostDefaultFont(), &m), 1);
  // Pixel centre of cell (col, row) of the form; row 0 is the caption.
  auto at = [&](int col, int row) {
    return "@" + std::to_string(col * m.avgCharWidth + m.avgCharWidth / 2) + "," +
           std::to_string(row * m.height + m.height / 2);
  };
  // Click the check box (row 2 + caption), double-click list row 2 (box line, then rows), click OK.
  std::string script = "{Click " + at(1, 3) + "}{Click " + at(2, 6) + "}{Click " + at(1, 10) + "}\n";
  Seen seen;
  Outcome o = runForm(script.c_str(), applyCounter, &seen);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.check, 1);
  EXPECT_EQ(o.sel, 1);
  std::string dbl = "{Double " + at(2, 7) + "}{Esc}\n";
  seen = Seen{};
  o = runForm(dbl.c_str(), applyCounter, &seen);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.sel, 2);
  EXPECT_NE(std::find(seen.notes.begin(), seen.notes.end(), std::make_pair(13, static_cast<int>(HOST_DLGN_DBLCLK))),
            seen.notes.end());
}

TEST_F(HostTest, DialogValuesAreBounded) {
  HostDlgTemplate t = form();
  HostDlg* d = hostDlgCreate(&t);
  ASSERT_NE(d, nullptr);
  std::string longText(1000, 'x');
  EXPECT_EQ(hostDlgSetText(d, 10, longText.c_str()), 1);
  char buf[400];
  EXPECT_EQ(hostDlgGetText(d, 10, buf, sizeof buf), HOST_DLG_EDIT_MAX);
  char small[4];
  EXPECT_EQ(hostDlgGetText(d, 10, small, sizeof small), 3);
  EXPECT_EQ(hostDlgSetText(d, 99, "x"), 0);
  EXPECT_EQ(hostDlgListSelect(d, 13, 0), 0);  // empty list
  EXPECT_EQ(hostDlgListAdd(d, 13, "one"), 0);
  EXPECT_EQ(hostDlgListSelect(d, 13, 1), 0);
  EXPECT_EQ(hostDlgListSelect(d, 13, 0), 1);
  EXPECT_EQ(hostDlgListText(d, 13, 5, buf, sizeof buf), -1);
  EXPECT_EQ(hostDlgSetCheck(d, 10, 1), 0);  // not a check box
  hostDlgFree(d);
}

TEST_F(HostTest, DialogIsModalOverItsOwner) {
  HostWnd owner = top(640, 400);
  hostSetFocus(owner);
  hostTestLog.clear();
  hostInvalidate(owner, nullptr, 1);
  // A click on the owner outside the dialog is dropped; keys go to the dialog.
  Outcome o = runForm("{Click @2,2}hi{Enter}\n");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.name, "hi");
  bool painted = false;
  for (const RecordedMsg& r : hostTestLog) {
    EXPECT_FALSE(r.msg == HOST_MSG_KEYDOWN || r.msg == HOST_MSG_CHAR || r.msg == HOST_MSG_LBUTTONDOWN) << r.msg;
    painted = painted || (r.wnd == owner && r.msg == HOST_MSG_PAINT);
  }
  EXPECT_TRUE(painted);  // the owner kept painting meanwhile
  EXPECT_EQ(hostFocus(), owner);
  HostWnd kids[4];
  EXPECT_EQ(hostChildren(owner, kids, 4), 0);  // the dialog's window is gone
}
