// View files: a view of two linked databases written and read back field by
// field, the bytes checked by a reader written from the file's tables
// (tests/db/data/view_read.py), the version rule, placements split into
// records of 16, a text longer than the write buffer, the reader's answers to
// skipped tags, newer versions, foreign documents, missing fields and links,
// damaged records, protected views and their passwords.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/services/dbexpred.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwtable.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfile.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "view_support.h"

namespace {

// Fixture for tests that build a view in memory, write it with vwWriteFile, read it back with
// vwReadFile, and compare the two views, the bytes or the messages shown. Two keyed databases stay
// open in the test folder, so files naming "orders" and "lines" resolve beside the view. Damaged
// or unusual files are put together record by record instead of being written from a view. The
// open handles, the global variables and the message list are shared state, so tests clear
// messages before a read and free views before they count handles.
class ViewFile : public ViewTest {
 protected:
  DbHandle* orders = nullptr;
  DbHandle* lines = nullptr;

  void SetUp() override {
    ViewTest::SetUp();
    // Each database is keyed on its first field alone. For lines that makes ORDERNO a valid link
    // target and ITEM not, a difference the link tests depend on. Field numbers count from 0, so
    // CUST is field 1 of orders.
    orders = keyed("orders", {{"NO", DB_T_NUMBER, 8}, {"CUST", DB_T_TEXT, 20}, {"DAY", DB_T_DATE, 8}}, {{{0, 8}}});
    lines = keyed("lines", {{"ORDERNO", DB_T_NUMBER, 8}, {"ITEM", DB_T_TEXT, 10}, {"QTY", DB_T_NUMBER, 8}},
                  {{{0, 8}}});
    // A missing database stops the test here, because a fatal failure in SetUp keeps the test body
    // from running with null handles.
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);
  }

 public:
  std::string vws(const std::string& name) { return path(name + ".vws"); }

  // A view over orders and lines: fields of both, an item of its own value
  // with an initial value, a calculated item with three conditions, a
  // variable item, a free text, a box, a repeating table of the lines linked
  // by the order number.
  DbView* ordersView(const std::string& name) {
    DbView* v = view();
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws(name).c_str());
    // EXPECT is used here because the ASSERT macros of googletest return without a value and do
    // not compile in a function that returns a pointer. The order of the two calls fixes the
    // slots: orders is slot 0 and lines slot 1, the numbers that the items, the link and the table
    // use below.
    EXPECT_EQ(vwAddFileSlot(v, orders), 1);
    EXPECT_EQ(vwAddFileSlot(v, lines), 1);
    relations(v);
    // The link goes from item 0, the order number, to field 0 of file slot 1, which is ORDERNO of
    // lines. Item 0 is added only further down, so the first fieldItem call must stay the one for
    // NO.
    link(v, 1, {0}, 1, 0);
    v->vw_created = 730123.5;
    v->vw_changed = 730200.25;
    // Only entries 0 and 2 are set. Entries 1 and 3 stay 0, and the round trip expects the reader
    // to replace those two with the standard screen colours.
    v->vw_setcol[0] = 0x1F;
    v->vw_setcol[2] = 0x07;
    v->vw_flags = DB_VIEW_FRAMED | DB_VIEW_SEL_MARKS;
    v->vw_spare = 5;
    v->vw_rows = 30;
    v->vw_cols = 90;
    // Placements, sorted by row and column.
    addPos(v, 9);
    // Each entry holds top row, left column, bottom row, right column, the index of what is shown,
    // its kind and a style byte. The index counts within its kind: the box at row 1 is text 1,
    // while the entry at row 2 is item 0. The array must have exactly the nine entries asked of
    // addPos, as the copy below takes its whole size.
    const DbViewPos pos[] = {
        {1, 1, 1, 20, 0, DB_POS_TEXT, 0},  {1, 50, 10, 70, 1, DB_POS_BOX, 3}, {2, 1, 2, 10, 0, DB_POS_ITEM, 0},
        {3, 1, 3, 30, 1, DB_POS_ITEM, 0},  {4, 1, 4, 10, 2, DB_POS_ITEM, 0},  {5, 1, 5, 12, 3, DB_POS_ITEM, 0},
        {6, 1, 6, 12, 4, DB_POS_ITEM, 0x70}, {7, 1, 7, 10, 5, DB_POS_ITEM, 0}, {8, 1, 14, 40, 0, DB_POS_TABLE, 0},
    };
    std::memcpy(v->vw_pos, pos, sizeof pos);
    // The last argument is the zero-based placement index, so this item sits at entry 2, the first
    // one of kind DB_POS_ITEM. Items live in one array, vw_items, and each is finished before the
    // next is added, so no item pointer is used after the array has grown.
    DbViewItem* no = fieldItem(v, 0, 0, 2);
    no->vi_flags |= 0x0040;  // label before the value
    DbViewItem* cust = fieldItem(v, 0, 1, 3);
    itemText(cust, {"Customer", "CUST", "!", "", "Who ordered", {}});
    cust->vi_colour = 0x1E;
    cust->vi_label = 0x0201;
    DbViewItem* day = fieldItem(v, 0, 2, 4);
    day->vi_flags |= 0x0008;  // display only
    DbViewItem* note = newItem(v);
    note->vi_flags = DB_ITEM_OWNVALUE | (DB_T_TEXT << 10) | DB_ITEM_OPTION8;
    // No file slot together with DB_ITEM_OWNVALUE means the item holds its own value. The counter
    // item below has no file slot and no such flag, which makes it show a global variable of its
    // name.
    note->vi_fileslot = DB_NO_FILE;
    note->vi_width = 12;
    note->vi_pos = 5;
    itemText(note, {"note", "", "", "", "A remark", {OP_C10, OP_END}});
    vwItemCalcAlloc(v, note);
    vwItemValueAlloc(v, note);
    DbViewItem* total = newItem(v);
    total->vi_flags = DB_ITEM_OWNVALUE | (DB_T_NUMBER << 10);
    total->vi_fileslot = DB_NO_FILE;
    total->vi_width = 8;
    total->vi_pos = 6;
    itemText(total, {"total", "", "#,##0.00", "", "", {}});
    itemExpr(total, {OP_C5, OP_C2, OP_MUL, OP_END}, "5*2");
    // An arbitrary number in one of the ten expression words, there to show that the words are
    // carried to the file and back; it turns up as the third word in the byte test.
    total->vi_calc->ic_expr->ie_words[2] = 77;
    vwItemValueAlloc(v, total);
    DbItemCalc* c = total->vi_calc;
    c->ic_ncond = 3;
    c->ic_conds = static_cast<DbItemCond*>(memAllocZero(3 * sizeof(DbItemCond)));
    // Three different one-opcode codes, so that a mix-up of the conditions would show. Each
    // condition gets its own allocated copy below, none of them pointing into this local array.
    const Bytes codes[] = {{OP_C1, OP_END}, {OP_C0, OP_END}, {OP_ONE, OP_END}};
    for (int k = 0; k < 3; ++k) {
      c->ic_conds[k].ic_kind = static_cast<int16_t>(k);
      c->ic_conds[k].ic_codelen = 2;
      c->ic_conds[k].ic_code = static_cast<uint8_t*>(memAlloc(2));
      std::memcpy(c->ic_conds[k].ic_code, codes[k].data(), 2);
    }
    // The argument depends on the kind: kind 0 takes a colour number, kind 1 an allocated text,
    // kind 2 a number read as an item. Setting the wrong member for a kind would make the writer
    // take a number for a pointer or the reverse.
    c->ic_conds[0].ic_arg.colours = 0x4E;
    c->ic_conds[1].ic_arg.text = static_cast<char*>(memAllocZero(16));
    std::strcpy(c->ic_conds[1].ic_arg.text, "Too many");
    c->ic_conds[2].ic_arg.item = 1;
    // Item 4 is total, the fifth item added and the only one with an expression. Adding an item
    // before it would shift this index, and with it the table's columns 6 and 7.
    v->vw_calcfirst = 4;
    DbViewItem* counter = newItem(v);
    counter->vi_flags = DB_T_NUMBER << 10;
    counter->vi_fileslot = DB_NO_FILE;
    counter->vi_width = 6;
    counter->vi_pos = 7;
    itemText(counter, {"counter", "", "", "", "", {}});
    // The use count is set by hand because this view is built without the reader. A later read of
    // the file adds one, which is how the round trip comes to expect 2.
    VarGlobalEntry* g = varNewGlobal("counter");
    g->use = 1;
    for (int f : {1, 2}) {
      // The table's columns are items 6 and 7, fields ITEM and QTY of lines. They are given
      // placement 0 and marked as columns; the table itself has placement 8.
      DbViewItem* col = fieldItem(v, 1, f, 0);
      col->vi_flags |= DB_ITEM_COLUMN;
    }
    addTexts(v, 2);
    v->vw_texts[0].vx_flags = 1;
    v->vw_texts[0].vx_colour = 0x30;
    v->vw_texts[0].vx_text = static_cast<char*>(memAllocZero(32));
    std::strcpy(v->vw_texts[0].vx_text, "Orders~of the day");
    v->vw_texts[1].vx_flags = 2;  // a box of line style 2
    v->vw_texts[1].vx_word = 0x1234;
    DbViewTable& t = *newTable(v);
    std::strcpy(t.vt_name, "Lines");
    t.vt_pos = 8;
    // All four column numbers start at item 6, so the table has no fixed columns in front of the
    // scrolling ones. With vt_lastcol at 7 it spans two items.
    t.vt_firstcol = t.vt_fixfirst = t.vt_scrfirst = t.vt_curcol = 6;
    t.vt_lastcol = 7;
    t.vt_fileslot = 1;
    t.vt_rel = 0;
    t.vt_flags = 0x0001 | 0x0004;
    t.vt_colcur = 0x2F;
    t.vt_extra1 = 7;
    t.vt_extra2 = 9;
    t.vt_currow = 1;
    EXPECT_EQ(vwTableAlloc(v, &t), 1);
    t.vt_colx[0] = 1;
    vwTableFitCols(v, &t);
    // The mark is set by hand here, while a view that is read gets it worked out from its tables.
    // The name index comes last because it has to cover all eight items.
    v->vw_filemarks[1] |= DB_FILE_TABLE;
    EXPECT_EQ(vwItemNameIndex(v), 1);
    return v;
  }

  // Reads the file at p into a new view with the flags; the view, or null
  // after a failed read (the view freed).
  DbView* read(const std::string& p, uint16_t flags = 0, int lock = 0) {
    // The flags are added to the view before the read, since DB_VIEW_DEFCOPY changes how missing
    // fields and links are answered. The path goes in through vw_name, which is where vwReadFile
    // finds the file.
    DbView* v = view();
    std::snprintf(v->vw_name, sizeof v->vw_name, "%s", p.c_str());
    v->vw_flags |= flags;
    if (vwReadFile(v, nullptr, lock)) return v;
    // A failed read leaves nothing in the view.
    EXPECT_EQ(v->vw_nfiles, 0);
    EXPECT_EQ(v->vw_files, nullptr);
    EXPECT_EQ(v->vw_nitems, 0);
    EXPECT_EQ(v->vw_items, nullptr);
    EXPECT_EQ(v->vw_pos, nullptr);
    EXPECT_EQ(v->vw_rels, nullptr);
    EXPECT_EQ(v->vw_tables, nullptr);
    EXPECT_EQ(v->vw_cipher, nullptr);
    // The window pointer is kept before vwSetWindow takes it off the view, so that it can still be
    // freed here. After this nothing of the failed view is left, and callers must not free it
    // again.
    DbViewWindow* w = v->vw_window;
    vwSetWindow(v, nullptr);
    memFree(&w);
    vwFree(v);
    return nullptr;
  }
  std::vector<std::string> pyLines(const std::string& p) {
    int status = -1;
    // The script must end with status 0; if it does not, its output is shown with the failure. It
    // reads the file without using the reader under test, so an error shared by writer and reader
    // cannot hide.
    std::string out = runPython(KORVE_TEST_DATA "/view_read.py", {p}, &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits the output at line feeds. A last line without one is still taken, and a final line
    // feed adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    while (at < out.size()) {
      size_t nl = out.find('\n', at);
      if (nl == std::string::npos) nl = out.size();
      lines.push_back(out.substr(at, nl - at));
      at = nl + 1;
    }
    return lines;
  }
  // A plain prefix test that keeps the order of the lines. The prefix should end where a word
  // ends, as "rec 1" would also match "rec 10" and "rec 18".
  static std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  // Reads a file that must fail; the error messages shown.
  std::vector<int> readFails(const std::string& p, uint16_t flags = 0) {
    // Cleared first, so that the numbers returned come from this read alone. An empty answer does
    // not mean the read succeeded; that is checked separately by the null view.
    messagesClear();
    EXPECT_EQ(read(p, flags), nullptr);
    return errors();
  }
  // The string is made from the two iterators, not from a C string, so zero bytes inside the
  // records are kept.
  void writeBytes(const std::string& p, const Bytes& b) { put(p, std::string(b.begin(), b.end())); }
  // The error messages shown (not the notices around the password prompt).
  static std::vector<int> errors() {
    std::vector<int> out;
    for (const ShownMessage& m : messages())
      if (m.kind == DB_MSG_ERROR) out.push_back(m.number);
    return out;
  }
  static int handles() {
    // Counts handles, not databases. Two views on the same database add two handles while sharing
    // one fileState, so a handle leaked by a failed read shows as a higher number.
    int n = 0;
    for (DbHandle* h = dbHandleList; h; h = h->next) ++n;
    return n;
  }
};

// Every field of two views that the file carries.
void expectSameView(const DbView* a, const DbView* b) {
  // Counts that bound a later loop are mostly checked with ASSERT, which ends this function before
  // an index can run past the shorter view. It returns only from here: the calling test carries
  // on, and its failure is recorded. The file count is checked softly, so its loop tests both
  // limits.
  EXPECT_EQ(a->vw_nfiles, b->vw_nfiles);
  for (int i = 0; i < a->vw_nfiles && i < b->vw_nfiles; ++i)
    EXPECT_EQ(a->vw_files[i]->fileState, b->vw_files[i]->fileState) << "file " << i;
  EXPECT_EQ(a->vw_created, b->vw_created);
  EXPECT_EQ(a->vw_changed, b->vw_changed);
  EXPECT_EQ(std::memcmp(a->vw_setcol, b->vw_setcol, sizeof a->vw_setcol), 0);
  // Only the low byte of the flags has to match. Higher bits are left out of the comparison, and
  // the worked-out marks in vw_flags2 are not compared here at all.
  EXPECT_EQ(a->vw_flags & 0xFF, b->vw_flags & 0xFF);
  EXPECT_EQ(a->vw_spare, b->vw_spare);
  EXPECT_EQ(a->vw_calcfirst, b->vw_calcfirst);
  EXPECT_EQ(a->vw_rows, b->vw_rows);
  EXPECT_EQ(a->vw_cols, b->vw_cols);
  ASSERT_EQ(a->vw_npos, b->vw_npos);
  EXPECT_EQ(std::memcmp(a->vw_pos, b->vw_pos, sizeof(DbViewPos) * static_cast<size_t>(a->vw_npos)), 0);
  ASSERT_EQ(a->vw_nitems, b->vw_nitems);
  for (int i = 0; i < a->vw_nitems; ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const DbViewItem& x = a->vw_items[i];
    const DbViewItem& y = b->vw_items[i];
    EXPECT_EQ(x.vi_pos, y.vi_pos);
    EXPECT_EQ(x.vi_colour, y.vi_colour);
    EXPECT_EQ(x.vi_curcolour, y.vi_curcolour);
    EXPECT_EQ(x.vi_label, y.vi_label);
    EXPECT_EQ(x.vi_flags, y.vi_flags);
    EXPECT_EQ(x.vi_fieldno, y.vi_fieldno);
    EXPECT_EQ(x.vi_width, y.vi_width);
    EXPECT_EQ(x.vi_fileslot, y.vi_fileslot);
    EXPECT_EQ(x.vi_offfield, y.vi_offfield);
    EXPECT_EQ(x.vi_offformat, y.vi_offformat);
    EXPECT_EQ(x.vi_offmask, y.vi_offmask);
    EXPECT_EQ(x.vi_offhelp, y.vi_offhelp);
    EXPECT_EQ(x.vi_offvalid, y.vi_offvalid);
    EXPECT_EQ(x.vi_validlen, y.vi_validlen);
    // The text block is compared as raw bytes up to its computed length, so names, formats,
    // prompts and the initial value's code are covered together. The offsets checked above then
    // show that both items divide the block in the same way.
    const int n = vwItemTextLength(&x);
    ASSERT_EQ(n, vwItemTextLength(&y));
    EXPECT_EQ(std::memcmp(x.vi_text, y.vi_text, static_cast<size_t>(n)), 0);
    ASSERT_EQ(x.vi_calc != nullptr, y.vi_calc != nullptr);
    if (!x.vi_calc) continue;
    EXPECT_EQ(x.vi_calc->ic_ncond, y.vi_calc->ic_ncond);
    EXPECT_EQ(x.vi_calc->ic_value != nullptr, y.vi_calc->ic_value != nullptr);
    // A value that was read must start out empty. The value of the written item is not looked at,
    // because the file only carries the fact that there is one.
    if (y.vi_calc->ic_value) {
      EXPECT_EQ(y.vi_calc->ic_value->iv_kind, DB_V_EMPTY);
    }
    ASSERT_EQ(x.vi_calc->ic_expr != nullptr, y.vi_calc->ic_expr != nullptr);
    // Word 4 is the length of the code in bytes and bounds the comparison of ie_code. For "5*2" it
    // is 4: two constants, the multiplication and the end.
    if (const DbItemExpr* e = x.vi_calc->ic_expr) {
      const DbItemExpr* f = y.vi_calc->ic_expr;
      EXPECT_EQ(std::memcmp(e->ie_words, f->ie_words, sizeof e->ie_words), 0);
      EXPECT_STREQ(e->ie_source, f->ie_source);
      EXPECT_EQ(std::memcmp(e->ie_code, f->ie_code, e->ie_words[4]), 0);
    }
    for (int k = 0; k < x.vi_calc->ic_ncond; ++k) {
      const DbItemCond& p = x.vi_calc->ic_conds[k];
      const DbItemCond& q = y.vi_calc->ic_conds[k];
      EXPECT_EQ(p.ic_kind, q.ic_kind);
      EXPECT_EQ(p.ic_codelen, q.ic_codelen);
      // Kind 1 holds a pointer to a text, which differs between the views even when the text is
      // the same, so its content is compared. The other kinds hold a number.
      if (p.ic_kind == 1) {
        EXPECT_STREQ(p.ic_arg.text, q.ic_arg.text);
      } else {
        EXPECT_EQ(p.ic_arg.item, q.ic_arg.item);
      }
      EXPECT_EQ(std::memcmp(p.ic_code, q.ic_code, static_cast<size_t>(p.ic_codelen)), 0);
    }
  }
  ASSERT_EQ(a->vw_ntexts, b->vw_ntexts);
  for (int i = 0; i < a->vw_ntexts; ++i) {
    EXPECT_EQ(a->vw_texts[i].vx_colour, b->vw_texts[i].vx_colour);
    EXPECT_EQ(a->vw_texts[i].vx_word, b->vw_texts[i].vx_word);
    EXPECT_EQ(a->vw_texts[i].vx_flags, b->vw_texts[i].vx_flags);
    // A text without characters may be a null pointer in either view, so null and "" count as
    // equal. The box in the orders view is such a text.
    EXPECT_STREQ(a->vw_texts[i].vx_text ? a->vw_texts[i].vx_text : "", b->vw_texts[i].vx_text ? b->vw_texts[i].vx_text : "");
  }
  ASSERT_EQ(a->vw_ntables, b->vw_ntables);
  for (int i = 0; i < a->vw_ntables; ++i) {
    const DbViewTable& s = a->vw_tables[i];
    const DbViewTable& t = b->vw_tables[i];
    EXPECT_STREQ(s.vt_name, t.vt_name);
    EXPECT_EQ(s.vt_pos, t.vt_pos);
    EXPECT_EQ(s.vt_firstcol, t.vt_firstcol);
    EXPECT_EQ(s.vt_lastcol, t.vt_lastcol);
    EXPECT_EQ(s.vt_fixfirst, t.vt_fixfirst);
    EXPECT_EQ(s.vt_scrfirst, t.vt_scrfirst);
    EXPECT_EQ(s.vt_nfixed, t.vt_nfixed);
    EXPECT_EQ(s.vt_fileslot, t.vt_fileslot);
    EXPECT_EQ(s.vt_rel, t.vt_rel);
    EXPECT_EQ(s.vt_flags, t.vt_flags);
    EXPECT_EQ(s.vt_colcur, t.vt_colcur);
    EXPECT_EQ(s.vt_colrows, t.vt_colrows);
    EXPECT_EQ(s.vt_extra1, t.vt_extra1);
    EXPECT_EQ(s.vt_extra2, t.vt_extra2);
  }
  // There is one relation fewer than there are files, and none for a view of one file or no file.
  // Two files leave only vw_rels[0].
  const int nrels = a->vw_nfiles > 1 ? a->vw_nfiles - 1 : 0;
  for (int i = 0; i < nrels; ++i) {
    const DbViewRelation& r = a->vw_rels[i];
    const DbViewRelation& s = b->vw_rels[i];
    // Bit 0x0008 is masked out because the reader sets it itself; a view built by a test need not
    // have it. The link items form a list ended by a negative number.
    EXPECT_EQ(r.vr_flags & ~0x0008, s.vr_flags & ~0x0008);
    EXPECT_EQ(r.vr_targetfile, s.vr_targetfile);
    EXPECT_EQ(r.vr_targetfield, s.vr_targetfield);
    for (int k = 0; r.vr_linkitems && r.vr_linkitems[k] >= 0; ++k) EXPECT_EQ(r.vr_linkitems[k], s.vr_linkitems[k]);
  }
}

// A procedure module with one public procedure, as a loaded module looks to
// the name look-ups.
struct FakeModule {
  // The members point at one another: procs holds the address of e, and e holds the address of m.
  // A copy would still point into the object it was made from, so the module must be used in
  // place.
  ProcModule m{};
  ProcEntry e{};
  uint8_t kinds[1] = {PFK_PUBLIC};
  void* procs[1] = {&e};
  explicit FakeModule(const char* name) {
    std::strcpy(e.name, name);
    e.module = &m;
    m.kinds = kinds;
    m.procs = procs;
    m.counts[PFC_PROCS] = 1;
    m.counts[PFC_PUBLIC] = 1;
    // The module goes to the front of the global list, and the destructor puts back what followed
    // it. Modules made this way must therefore be destroyed in the reverse of the order they were
    // made in, or the list loses entries.
    m.next = pfModules;
    pfModules = &m;
  }
  ~FakeModule() { pfModules = m.next; }
};

}  // namespace

// ---- Writing and reading back ------------------------------------------------------------

TEST_F(ViewFile, AViewOfTwoLinkedDatabasesComesBackAsItWasWritten) {
  DbView* v = ordersView("orders");
  // The writer returns the size of the whole file, front part included, and 0 when it fails, which
  // is why the result is checked against the file on disk.
  const long size = vwWriteFile(v, nullptr, 0);
  ASSERT_GT(size, 0);
  EXPECT_EQ(size, static_cast<long>(get(vws("orders")).size()));
  EXPECT_EQ(v->vw_version, VW_VERSION_PLAIN);
  EXPECT_TRUE(errors().empty());

  // Read with both databases open: they are shared, not opened again.
  const int open = handles();
  DbView* r = read(vws("orders"));
  ASSERT_NE(r, nullptr);
  // Each file reference gets a handle of its own, hence two more, but the fileState behind it is
  // the one already open, as the next line checks.
  EXPECT_EQ(handles(), open + 2);
  EXPECT_EQ(r->vw_files[0]->fileState, orders->fileState);
  EXPECT_EQ(r->vw_version, 102);
  expectSameView(v, r);
  EXPECT_STREQ(r->vw_name, vws("orders").c_str());
  // Entries 0 and 2 of the stored colours were 0x1F and 0x07 and are taken over. Entries 1 and 3
  // were 0, so the current colour and the background come from the screen's colour roles.
  EXPECT_EQ(r->vw_colitem, 0x1F);
  EXPECT_EQ(r->vw_colcur, scrColorRoles[ROLE_INV_STANDARD]);
  EXPECT_EQ(r->vw_coltext, 0x07);
  EXPECT_EQ(r->vw_colback, scrColorRoles[ROLE_STANDARD]);
  // Worked out on reading: entry marks, the table's rows and columns.
  EXPECT_TRUE(r->vw_flags2 & DB_VIEW2_LOCK_PRIMARY);
  EXPECT_TRUE(r->vw_rels[0].vr_flags & 0x0008);
  EXPECT_TRUE(r->vw_filemarks[1] & DB_FILE_TABLE);
  EXPECT_EQ(r->vw_tables[0].vt_currow, 1);
  EXPECT_EQ(r->vw_tables[0].vt_keep, 0);
  EXPECT_EQ(r->vw_tables[0].vt_colx[0], 1);
  EXPECT_EQ(r->vw_tables[0].vt_lastvis, 7);
  EXPECT_EQ(r->vw_order.count, orders->fileState->recCount);
  EXPECT_EQ(r->vw_order.ordinal, 1);
  ASSERT_NE(r->vw_nameindex, nullptr);
  // Item 5 is first only because the index ignores case. By character code "Customer" with its
  // capital would come before "counter".
  EXPECT_EQ(r->vw_nameindex[0], 5);  // "counter" first
  // The variable item counts the second view that shows it.
  VarGlobalEntry* g = varFindGlobalTab("counter");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->use, 2);

  // Written again, the stream is the same byte for byte.
  std::snprintf(r->vw_name, sizeof r->vw_name, "%s", vws("again").c_str());
  ASSERT_GT(vwWriteFile(r, nullptr, 0), 0);
  // Only the record stream is compared, which is the tail of the file after its front part. Equal
  // streams show that reading lost nothing the writer puts out, including fields expectSameView
  // leaves alone.
  EXPECT_EQ(streamOf(get(vws("again"))), streamOf(get(vws("orders"))));

  // With the databases closed the reader opens them itself.
  freeAll();
  // The views go before the handles are closed, since their own handles share the databases. Both
  // views counted as users of "counter", so the variable disappears only when the second is freed.
  EXPECT_EQ(varFindGlobalTab("counter"), nullptr);  // the last view that showed it went
  close(orders);
  close(lines);
  orders = lines = nullptr;
  EXPECT_EQ(handles(), 0);
  r = read(vws("orders"), 0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(handles(), 2);
  EXPECT_STREQ(r->vw_files[1]->fileState->stem, "lines");
  EXPECT_EQ(r->vw_rels[0].vr_targetfield, 0);
  EXPECT_EQ(r->vw_items[1].vi_fieldno, 1);
}

TEST_F(ViewFile, TheBytesFollowTheFileTables) {
  DbView* v = ordersView("orders");
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  // The lines start with the word naming what was decoded, so each part below is picked out by its
  // prefix and checked on its own.
  const std::vector<std::string> lines = pyLines(vws("orders"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 12), "doc 0x4b 4 3");
  EXPECT_EQ(lines[0].substr(13, 2), "50");
  std::vector<std::string> recs = starting(lines, "rec ");
  // Lengths from the tables: a file reference is the tag, its counted name,
  // the protected byte and 16 check bytes (version 102); an item 26 bytes,
  // its text block and 1 or 3 calculation bytes; and so on.
  const std::vector<std::string> wantRecs = {
      "rec 10 60", "rec 11 27", "rec 11 26", "rec 19 19", "rec 18 110", "rec 12 33", "rec 12 55", "rec 12 35",
      "rec 12 45", "rec 12 44", "rec 14 31", "rec 13 9",  "rec 13 18",  "rec 13 9",  "rec 12 35", "rec 12 37",
      "rec 12 35", "rec 15 27", "rec 15 9",  "rec 16 59",
  };
  EXPECT_EQ(recs, wantRecs);
  const std::string zero(32, '0');
  EXPECT_EQ(starting(lines, "header"),
            std::vector<std::string>{"header 2 102 730123.5 730200.25 31 0 7 0 17 5 4 8 2 1 30 90 9 " + zero});
  // Version 102: three fields per file reference.
  EXPECT_EQ(starting(lines, "file"), (std::vector<std::string>{"file orders 0 " + zero, "file lines 0 " + zero}));
  // The target field is stored by name, not by number, so the link is looked up again in the
  // database when the view is read.
  EXPECT_EQ(starting(lines, "relation"), std::vector<std::string>{"relation 1 0 1 ORDERNO"});
  const std::vector<std::string> pos = starting(lines, "pos");
  ASSERT_EQ(pos.size(), 9u);
  EXPECT_EQ(pos[1], "pos 1 50 10 70 1 1 3");
  EXPECT_EQ(pos[6], "pos 6 1 6 12 4 3 112");
  const std::vector<std::string> items = starting(lines, "item");
  ASSERT_EQ(items.size(), 8u);
  // Customer: colour 30, label word 0x0201, text type 2 at bits 10-12, field
  // 1, offsets 9 (field name), 14 (format), 16 (prompt).
  EXPECT_EQ(items[1], "item 3 30 0 0 513 2304 1 20 9 14 0 16 0 0 28 437573746f6d657200435553540021"
                      "0057686f206f72646572656400 0 - -");
  // note: its own text value with an initial value (code 50, 0) after the prompt.
  EXPECT_EQ(items[3], "item 5 0 0 128 0 2688 0 12 0 0 0 5 14 2 16 6e6f746500412072656d61726b003200 1 0 0");
  EXPECT_EQ(starting(lines, "expr"), std::vector<std::string>{"expr 0,0,77,0,4,0,65535,0,0,0 5*2 31301000"});
  // The argument stands between the code length and the code: 78 is 0x4E, the colour of the first
  // condition, and the last one names item 1.
  EXPECT_EQ(starting(lines, "cond"),
            (std::vector<std::string>{"cond 0 2 78 2f00", "cond 1 2 Too many 2e00", "cond 2 2 1 3800"}));
  EXPECT_EQ(starting(lines, "text"), (std::vector<std::string>{"text 48 0 17 Orders~of the day 1", "text 0 4660 0 - 2"}));
  EXPECT_EQ(starting(lines, "table"), std::vector<std::string>{"table Lines 1 0 8,1,6,1,6,6,7,1,0,47,0,0,7,6,5,7,9"});
  EXPECT_EQ(lines.back(), "end 0");
}

TEST_F(ViewFile, OwnFilesUnderPlainNamesAreVersion102AndAKitFileMakes103) {
  // An own file in another folder is named by its full path.
  Scratch other;
  DbView* v = view();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", (other / "far.vws").c_str());
  ASSERT_EQ(vwAddFileSlot(v, orders), 1);
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  EXPECT_EQ(v->vw_version, 102);
  std::vector<std::string> lines = pyLines(other / "far.vws");
  EXPECT_EQ(starting(lines, "rec 10"), std::vector<std::string>{"rec 10 60"});
  EXPECT_EQ(starting(lines, "file"),
            std::vector<std::string>{std::string("file ") + orders->fileState->dataPath + " 0 " + std::string(32, '0')});
  // Read back, the full path finds the database.
  DbView* r = read(other / "far.vws");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vw_files[0]->fileState, orders->fileState);

  // A kit file (never opened: kit files cannot be reached yet) makes 103 and
  // gives every reference its further fields.
  DbHandle* kit = dbHandleCreate(path("stock").c_str(), DB_STORE_KIT, 0);
  ASSERT_NE(kit, nullptr);
  ASSERT_EQ(vwAddFileSlot(v, kit), 1);
  // The test's own handle can be closed at once, because the slot keeps the file for the view and
  // the write below still works from it.
  close(kit);
  // The view now lies in the same folder as the databases. That is why the same slot, written
  // above with its full path, comes out below as plain "orders".
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws("mixed").c_str());
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  EXPECT_EQ(v->vw_version, 103);
  lines = pyLines(vws("mixed"));
  const std::string zero(32, '0');
  const std::vector<std::string> files = starting(lines, "file");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "file orders 0 " + zero + " - - - 0 1 0");
  // Data and key file names beside the view, no server, no login, kit, local.
  EXPECT_EQ(files[1], "file stock 0 " + zero + " stock.fdb stock.fky - 0 2 0");
  // Kit files still answer "not reachable", and the view stays empty.
  freeAll();
  EXPECT_EQ(readFails(vws("mixed")), std::vector<int>{DBM_KIT});
}

TEST_F(ViewFile, AServerPasswordIsNeverWritten) {
  DbView* v = view();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws("remote").c_str());
  DbHandle* kit = dbHandleCreate("stock", DB_STORE_KIT, 1);
  ASSERT_NE(kit, nullptr);
  DbFileState* fs = kit->fileState;
  // The login is filled in directly on the file state, so no server is needed. The user name has
  // to appear in the file, and the password must leave only an empty field behind.
  fs->onServer = 1;
  std::strcpy(fs->serverName, "dbhost");
  std::strcpy(fs->userName, "ann");
  std::strcpy(fs->password, "sesame-42");
  ASSERT_EQ(vwAddFileSlot(v, kit), 1);
  close(kit);
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  const std::string bytes = get(vws("remote"));
  // A search of the raw bytes for a part of the password catches it wherever it might land, even
  // in a place the script does not decode.
  EXPECT_EQ(bytes.find("sesame"), std::string::npos);
  const std::vector<std::string> files = starting(pyLines(vws("remote")), "file");
  ASSERT_EQ(files.size(), 1u);
  // server, login 1, the user name and an empty password, kit, on a server
  EXPECT_NE(files[0].find(" dbhost 1 ann - 2 1"), std::string::npos) << files[0];
}

// A file reference given as expressions is written with the expressions,
// never their values (a password only as its expression), and opens again
// through them.
TEST_F(ViewFile, OpeningExpressionsAreWrittenBackAsWritten) {
  DbView* v = view();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws("byname").c_str());
  ASSERT_EQ(vwAddFileSlot(v, orders), 1);
  char name[DB_FILE_EXPR_OUT], server[DB_FILE_EXPR_OUT], user[DB_FILE_EXPR_OUT], password[DB_FILE_EXPR_OUT];
  int kind = 0;
  // A leading = marks an expression and | joins two texts, so the name becomes "orders". The
  // result 0 means success. The password is split into two pieces on purpose: its expression never
  // contains "sesame" in one piece, so finding that word in the file would mean that the value had
  // been written.
  ASSERT_EQ(dbFileExprEval("=\"ord\"|\"ers\"", nullptr, nullptr, "=\"ann\"", "=\"se\"|\"same\"", v, 0, name, &kind,
                           server, user, password),
            0);
  EXPECT_STREQ(name, "orders");
  EXPECT_STREQ(password, "sesame");
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  // The file is an own file, which alone would give 102. The expressions need the further fields,
  // and these exist only from version 103 on.
  EXPECT_EQ(v->vw_version, 103);
  EXPECT_EQ(get(vws("byname")).find("sesame"), std::string::npos);
  const std::vector<std::string> files = starting(pyLines(vws("byname")), "file");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "file =\"ord\"|\"ers\" 0 " + std::string(32, '0') + " - - - 1 =\"ann\" =\"se\"|\"same\" 1 0");

  // Read back: the name's value finds the database, the texts are kept as
  // written, and writing again gives the same reference.
  DbView* r = read(vws("byname"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vw_files[0]->fileState, orders->fileState);
  char kindText[DB_FILE_EXPR_OUT];
  // This returns the texts as written, not their values, and overwrites the buffers that held the
  // values from the evaluation above.
  ASSERT_EQ(dbFileExprGet(r, 0, name, kindText, server, user, password), 1);
  EXPECT_STREQ(name, "=\"ord\"|\"ers\"");
  EXPECT_STREQ(password, "=\"se\"|\"same\"");
  // The view that was read still has the path it came from, so this write replaces byname.vws. The
  // comparison with files therefore sets the new reference against the earlier one.
  ASSERT_GT(vwWriteFile(r, nullptr, 0), 0);
  EXPECT_EQ(starting(pyLines(vws("byname")), "file"), files);

  // Plain texts remembered beside no expression keep the plain version.
  dbFileExprDrop(v);
  ASSERT_EQ(dbFileExprEval("orders", nullptr, nullptr, nullptr, nullptr, v, 0, name, &kind, server, user, password), 0);
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws("plainname").c_str());
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  EXPECT_EQ(v->vw_version, 102);
}

TEST_F(ViewFile, FortyPlacementsTakeThreeRecords) {
  DbView* v = view();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws("boxes").c_str());
  addTexts(v, 1);
  v->vw_texts[0].vx_flags = 4;
  addPos(v, 40);
  for (int i = 0; i < 40; ++i)
    v->vw_pos[i] = {static_cast<int16_t>(i + 1), 2, static_cast<int16_t>(i + 2), 9, 0, DB_POS_BOX,
                    static_cast<uint8_t>(i)};
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  const std::vector<std::string> lines = pyLines(vws("boxes"));
  // 40 placements divide into 16, 16 and 8. A full record is 1 for the tag, 1 for the count and 16
  // times 12, together 194; the last one is 2 and 8 times 12, together 98.
  EXPECT_EQ(starting(lines, "rec 18"), (std::vector<std::string>{"rec 18 194", "rec 18 194", "rec 18 98"}));
  EXPECT_EQ(starting(lines, "pos").size(), 40u);
  EXPECT_EQ(starting(lines, "pos")[39], "pos 40 2 41 9 0 1 39");
  DbView* r = read(vws("boxes"));
  ASSERT_NE(r, nullptr);
  expectSameView(v, r);
  std::snprintf(r->vw_name, sizeof r->vw_name, "%s", vws("boxes2").c_str());
  ASSERT_GT(vwWriteFile(r, nullptr, 0), 0);
  EXPECT_EQ(streamOf(get(vws("boxes2"))), streamOf(get(vws("boxes"))));
}

TEST_F(ViewFile, ATextLongerThanTheWriteBufferIsReadBackWhole) {
  DbView* v = view();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", vws("long").c_str());
  std::string text;
  // Numbered lines make every stretch of the text different, so a piece dropped or doubled where
  // the buffer is emptied cannot go unnoticed. The loop stops at the first length of 9000 or more.
  for (int i = 0; text.size() < 9000; ++i) text += "line " + std::to_string(i) + "~";
  addTexts(v, 2);
  v->vw_texts[0].vx_flags = 1;
  v->vw_texts[0].vx_text = static_cast<char*>(memAllocZero(text.size() + 1));
  std::memcpy(v->vw_texts[0].vx_text, text.data(), text.size());
  v->vw_texts[1].vx_flags = 1;
  v->vw_texts[1].vx_text = static_cast<char*>(memAllocZero(8));
  // The short text behind the long one shows that the stream is still in step after the long
  // record.
  std::strcpy(v->vw_texts[1].vx_text, "after");
  addPos(v, 2);
  v->vw_pos[0] = {1, 1, 1, 10, 0, DB_POS_TEXT, 0};
  v->vw_pos[1] = {2, 1, 2, 10, 1, DB_POS_TEXT, 0};
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  const std::vector<std::string> recs = starting(pyLines(vws("long")), "rec 15");
  ASSERT_EQ(recs.size(), 2u);
  // The sum is the tag, the colour, the word, the text's length, the text with its end, and the
  // flags.
  EXPECT_EQ(recs[0], "rec 15 " + std::to_string(1 + 2 + 2 + 2 + text.size() + 1 + 2));
  DbView* r = read(vws("long"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->vw_texts[0].vx_text), text);
  EXPECT_STREQ(r->vw_texts[1].vx_text, "after");
}

TEST_F(ViewFile, AFailedWriteLeavesTheOldFile) {
  DbView* v = ordersView("kept");
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  const std::string before = get(vws("kept"));
  // No buffer of any size: 2001, nothing written.
  vwAllocHook = [](size_t) -> void* { return nullptr; };
  messagesClear();
  EXPECT_EQ(vwWriteFile(v, nullptr, 0), 0);
  vwAllocHook = memAllocZero;
  EXPECT_EQ(errors(), std::vector<int>{DBM_NO_MEMORY});
  EXPECT_EQ(get(vws("kept")), before);
  // A folder that does not exist: the update cannot start.
  messagesClear();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("nowhere/v.vws").c_str());
  EXPECT_EQ(vwWriteFile(v, nullptr, 0), 0);
  // Only the last message is checked, as others may be shown before the update is given up.
  EXPECT_EQ(errors().back(), VWM_UPDATE);
}

// ---- The reader's answers ------------------------------------------------------------------

TEST_F(ViewFile, SkippedTagsNewerVersionsAndForeignDocuments) {
  const Bytes item = itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE, -1, 5, {"x", "", "", "", "", {}}).done();
  // One placement: the count 1, then rows and columns 1 1 1 5, index 0 and the kind. Kind and
  // style share the last 16-bit word, so the style here is 0.
  const Bytes pos = Rec(18).u8(1).u16(1).u16(1).u16(1).u16(5).u16(0).u16(DB_POS_ITEM).done();
  const Bytes skipped17 = Rec(17).u32(0xDEADBEEF).done();
  const Bytes skipped25 = Rec(25).text("for another program").done();
  struct Case {
    const char* what;
    Bytes file;
    std::vector<int> errors;
  } cases[] = {
      {"plain", viewFile({headerRec(0, 102, 0, 1, 0, 0, 1).done(), pos, item}), {}},
      {"tags 17 and 25 skipped", viewFile({headerRec(0, 102, 0, 1, 0, 0, 1).done(), skipped17, pos, skipped25, item}), {}},
      {"version 103 without files", viewFile({headerRec(0, 103, 0, 1, 0, 0, 1).done(), pos, item}), {}},
      {"version 104", viewFile({headerRec(0, 104, 0, 1, 0, 0, 1).done(), pos, item}), {VWM_NEWER}},
      {"a word-processor document", viewFile({headerRec(0, 102, 0, 1, 0, 0, 1).done(), pos, item}, 2), {VWM_DAMAGED}},
      {"another kind", viewFile({headerRec(0, 102, 0, 1, 0, 0, 1).done(), pos, item}, 3, 51), {VWM_DAMAGED}},
      {"no header at all", Bytes(200, 'x'), {VWM_DAMAGED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(vws("t"), c.file);
    messagesClear();
    DbView* r = read(vws("t"));
    // An empty list of errors in a case stands for a read that must succeed, so the table needs no
    // separate column for the result.
    EXPECT_EQ(r != nullptr, c.errors.empty());
    EXPECT_EQ(errors(), c.errors);
    if (!c.errors.empty() && c.errors[0] == VWM_DAMAGED) {
      ASSERT_FALSE(messages().empty());
      EXPECT_EQ(messages().back().arg, "(" + vws("t") + ")");
    }
    if (r) {
      EXPECT_EQ(r->vw_nitems, 1);
      EXPECT_STREQ(r->vw_items[0].vi_text, "x");
    }
    // Views from a successful case are freed before the next one is written, so that no case
    // inherits anything from the one before.
    freeAll();
  }
  // A file that cannot be opened.
  EXPECT_EQ(readFails(path("absent.vws")), std::vector<int>{VWM_OPEN});
}

TEST_F(ViewFile, DamagedRecordsEndTheReadWithAnEmptyView) {
  // A header for one item and one placement. Most cases start from these three good records and
  // break a single thing, so that only the named damage can cause the failure.
  const Bytes head1 = headerRec(0, 102, 0, 1, 0, 0, 1).done();
  const Bytes pos = Rec(18).u8(1).u16(1).u16(1).u16(1).u16(5).u16(0).u16(DB_POS_ITEM).done();
  const ItemText x{"x", "", "", "", "", {}};
  const Bytes item = itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE, -1, 5, x).done();
  // The item announces an expression and the given number of conditions, which lets the records 14
  // and 13 follow it. Without that announcement those records would already be damage of another
  // kind.
  auto calcItem = [&](int conds) { return itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE, -1, 5, x, 1, conds).done(); };
  auto expr = [](const Bytes& code) {
    Rec r(14);
    // Word 4 has to agree with the length of the code and word 6 is 0xFFFF, as in a written
    // expression. The code handed in is then the only thing wrong with the record.
    for (int k = 0; k < 10; ++k) r.u16(k == 4 ? static_cast<unsigned>(code.size()) : k == 6 ? 0xFFFFu : 0u);
    return r.text("1").bytes(code).done();
  };
  auto cond = [](int kind, const Bytes& code) {
    return Rec(13).u16(static_cast<unsigned>(kind)).u16(static_cast<unsigned>(code.size())).u16(0).bytes(code).done();
  };
  Bytes itemPastBlock = item;
  // Positions in a record count 2 bytes of length and 1 of tag first, then the offset in the data.
  // The block length is at 23 and the block itself holds only the 2 bytes of "x" and its end.
  itemPastBlock[2 + 1 + 23] = 200;  // the block length says 200 bytes
  Bytes shortRecord = item;
  // The item is the last record and 29 bytes long by the tables, so adding 40 does not overflow
  // the low byte, and the stated length reaches past what is left of the file.
  shortRecord[0] = static_cast<uint8_t>(shortRecord[0] + 40);  // the length runs past the file's end
  const std::string longName(1000, 'n');
  Bytes helpOutside = itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE, -1, 5, {"x", "", "", "", "help", {}}).done();
  helpOutside[2 + 1 + 17] = 40;  // prompt offset beyond the 7-byte block
  Bytes initOutside = itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE, -1, 5, {"x", "", "", "", "", {OP_C1, OP_END}}).done();
  initOutside[2 + 1 + 21] = 9;  // an initial value of 9 bytes in a 4-byte block
  const Bytes badInit = itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE, -1, 5, {"x", "", "", "", "", {OP_C1, 255, OP_END}}).done();
  const Bytes table = Rec(16).bytes(Bytes(16, 0)).u32(1).u32(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0)
                          .u16(DB_NO_FILE).u16(0).u16(0).u16(0).u16(0).u16(3).u16(0).u16(0).u16(0).u16(0).done();
  struct Case {
    const char* what;
    std::vector<Bytes> records;
  } cases[] = {
      {"more items than the header counts", {head1, pos, item, item}},
      {"fewer items than the header counts", {headerRec(0, 102, 0, 2, 0, 0, 1).done(), pos, item}},
      {"more placements than counted", {head1, Rec(18).u8(2).bytes(Bytes(24, 1)).done(), item}},
      {"a placement record of 17", {headerRec(0, 102, 0, 1, 0, 0, 17).done(), Rec(18).u8(17).bytes(Bytes(204, 1)).done(), item}},
      {"a placement naming no item", {head1, Rec(18).u8(1).u16(1).u16(1).u16(1).u16(5).u16(3).u16(DB_POS_ITEM).done(), item}},
      {"a text block past its record", {head1, pos, itemPastBlock}},
      {"a record past the file's end", {head1, pos, shortRecord}},
      {"a prompt offset outside the block", {head1, pos, helpOutside}},
      {"an initial value outside the block", {head1, pos, initOutside}},
      {"an initial value with opcode 255", {head1, pos, badInit}},
      {"code with 255", {head1, pos, calcItem(0), expr({OP_C1, 255, OP_END})}},
      {"code without its end", {head1, pos, calcItem(0), expr({OP_C1, OP_C2})}},
      {"a jump out of the code", {head1, pos, calcItem(0), expr({OP_C1, OP_JUMP, 0x40, 0, OP_END})}},
      {"an inline text without its end", {head1, pos, calcItem(0), expr({OP_STR, 'a', 'b', OP_END})}},
      {"an unknown opcode", {head1, pos, calcItem(0), expr({166, OP_END})}},
      {"more conditions than counted", {head1, pos, calcItem(1), cond(0, {OP_C1, OP_END}), cond(0, {OP_C1, OP_END})}},
      {"a condition's code with 255", {head1, pos, calcItem(1), cond(0, {OP_C1, 255, OP_END})}},
      {"an expression before any item", {head1, pos, expr({OP_C1, OP_END}), item}},
      {"two header records", {head1, head1, pos, item}},
      {"an item before the header", {item, head1, pos}},
      {"a file reference with a name longer than a path", {headerRec(1, 102, 0, 0, 0, 0, 0).done(), fileRec(longName).done()}},
      {"a table past the items", {headerRec(0, 102, 0, 1, 0, 1, 1).done(), pos, item, table}},
      {"a table no header counts", {head1, pos, item, table}},
      {"a relation of one file", {head1, Rec(19).u16(0).done(), pos, item}},
      {"a calculation chain past the items", {headerRec(0, 102, 0, 1, 0, 0, 1).done(), pos, item}},
  };
  // The last case: the header names item 5 as the first calculated one.
  Bytes& chain = cases[std::size(cases) - 1].records[0];
  // The sum is the way to the field: length 2, tag 1, file count 1, version 2, two dates 16, four
  // colours 8, flags 2 and vw_spare 1, together 33. The view has one item, so 5 lies outside it.
  // The patch is applied to the last entry of the table, so new cases must go in above it.
  chain[2 + 1 + 1 + 2 + 16 + 8 + 2 + 1] = 5;
  const int before = handles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(vws("bad"), viewFile(c.records));
    EXPECT_EQ(readFails(vws("bad")), std::vector<int>{VWM_DAMAGED});
    // A failed read must also close the databases it had already opened for earlier file
    // references, or the number of handles would grow from case to case.
    EXPECT_EQ(handles(), before);
  }
  // A file name given as an expression that does not evaluate: the read
  // fails after the expression's own report, with no handle left open.
  writeBytes(vws("bad"), viewFile({headerRec(1, 102, 0, 0, 0, 0, 0).done(), fileRec("=name").done()}));
  // The expression's own report raises msgErrorCount but is not among the messages that errors()
  // lists. That is why the list is expected empty while the counter goes up by one.
  const int shown = msgErrorCount;
  EXPECT_EQ(readFails(vws("bad")), std::vector<int>{});
  EXPECT_EQ(msgErrorCount, shown + 1);
  EXPECT_EQ(handles(), before);
  // A stream without its end mark.
  Bytes cut = viewFile({head1, pos, item});
  // The end mark is the last two bytes. All the records before it are complete, so the missing
  // mark alone has to fail the read.
  cut.resize(cut.size() - 2);
  writeBytes(vws("bad"), cut);
  EXPECT_EQ(readFails(vws("bad")), std::vector<int>{VWM_DAMAGED});
}

TEST_F(ViewFile, FieldsMissingFromTheirFile) {
  const std::vector<Bytes> records = {
      headerRec(1, 102, 0, 2, 0, 0, 2).done(),
      fileRec("orders").done(),
      Rec(18).u8(2).u16(1).u16(1).u16(1).u16(5).u16(0).u16(DB_POS_ITEM).u16(2).u16(1).u16(2).u16(5).u16(1).u16(DB_POS_ITEM).done(),
      // found by name though its number is stale
      itemRec(0, 0, DB_ITEM_FIELD, 0, 20, {"Customer", "cust", "", "", "", {}}).done(),
      itemRec(1, 0, DB_ITEM_FIELD, 7, 8, {"Gone", "GONE", "", "", "", {}}).done(),
  };
  writeBytes(vws("gone"), viewFile(records));
  // Outside a definition copy the read fails.
  EXPECT_EQ(read(vws("gone")), nullptr);
  // The first item says field 0 but names "cust". The name decides, without regard to case, so
  // only the second item is reported. The message names the item, "Gone", and not the missing
  // field, "GONE".
  EXPECT_EQ(errors(), std::vector<int>{VWM_FIELD_FAILS});
  EXPECT_NE(messages().back().arg.find("Gone"), std::string::npos);
  // A definition copy keeps the item, without a field, after a warning.
  messagesClear();
  DbView* r = read(vws("gone"), DB_VIEW_DEFCOPY);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(errors(), std::vector<int>{VWM_NO_FIELD});
  EXPECT_EQ(r->vw_items[1].vi_fieldno, -1);
  // The stale 0 was replaced by 1, the place of CUST. The type was not in the stored flags either,
  // so the text type found here was taken from the database's field.
  EXPECT_EQ(r->vw_items[0].vi_fieldno, 1);
  EXPECT_EQ((r->vw_items[0].vi_flags & DB_ITEM_TYPE) >> 10, DB_T_TEXT);
  EXPECT_TRUE(r->vw_flags & DB_VIEW_DEFCOPY);
}

TEST_F(ViewFile, LinksNeedAKeyFieldOfTheirTarget) {
  // The relation record holds a first word of 1, the link items ended by 0xFFFF, the target's file
  // slot and the name of the target field. Only that name changes from case to case.
  auto file = [&](const std::string& target) {
    return viewFile({
        headerRec(2, 102, 0, 1, 0, 0, 1).done(),
        fileRec("orders").done(),
        fileRec("lines").done(),
        Rec(19).u16(1).u16(0).u16(0xFFFF).u16(1).text(target).done(),
        Rec(18).u8(1).u16(1).u16(1).u16(1).u16(5).u16(0).u16(DB_POS_ITEM).done(),
        itemRec(0, 0, DB_ITEM_FIELD, 0, 8, {"NO", "NO", "", "", "", {}}).done(),
    });
  };
  struct Case {
    const char* what;
    std::string target;
    uint16_t flags;
    std::vector<int> errors;
    // Kept apart from the errors, because the last case shows an error and still gives a view.
    bool ok;
  } cases[] = {
      {"a key field", "orderno", 0, {}, true},
      {"not a key field", "ITEM", 0, {VWM_LINK_KEY}, false},
      {"not a key field in a definition copy", "ITEM", DB_VIEW_DEFCOPY, {VWM_LINK_KEY}, false},
      {"no such field", "NOPE", 0, {VWM_LINK_FIELD}, false},
      {"no such field in a definition copy", "NOPE", DB_VIEW_DEFCOPY, {VWM_LINK_FIELD}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(vws("link"), file(c.target));
    messagesClear();
    DbView* r = read(vws("link"), c.flags);
    EXPECT_EQ(r != nullptr, c.ok);
    EXPECT_EQ(errors(), c.errors);
    if (!c.errors.empty()) {
      EXPECT_EQ(messages().back().arg, c.target + " (lines)");
    }
    if (r) {
      // In a definition copy a link to an unknown field stays, with target field -1. A field that
      // exists but is no key field fails the read even there, and the name is matched without
      // regard to case.
      EXPECT_EQ(r->vw_rels[0].vr_targetfield, c.target == "NOPE" ? -1 : 0);
    }
    freeAll();
  }
  // Twenty link items do not fit a link: the file is damaged.
  Rec many(19);
  many.u16(1);
  for (int i = 0; i < 20; ++i) many.u16(0);
  many.u16(0xFFFF).u16(1).text("ORDERNO");
  writeBytes(vws("link"), viewFile({headerRec(2, 102, 0, 1, 0, 0, 1).done(), fileRec("orders").done(),
                                    fileRec("lines").done(), many.done()}));
  EXPECT_EQ(readFails(vws("link")), std::vector<int>{VWM_DAMAGED});
}

TEST_F(ViewFile, VariableItemsAndProcedures) {
  const std::vector<Bytes> records = {
      headerRec(0, 102, 0, 1, 0, 0, 1).done(),
      Rec(18).u8(1).u16(1).u16(1).u16(1).u16(5).u16(0).u16(DB_POS_ITEM).done(),
      itemRec(0, DB_NO_FILE, DB_T_NUMBER << 10, -1, 5, {"Tally", "", "", "", "", {}}).done(),
  };
  writeBytes(vws("vars"), viewFile(records));
  // The variable is made, empty, under the lower-cased name.
  DbView* r = read(vws("vars"));
  ASSERT_NE(r, nullptr);
  VarGlobalEntry* g = varFindGlobalTab("tally");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "tally");
  EXPECT_EQ(g->use, 1);
  EXPECT_EQ(g->cell.tag, VT_BLANK);
  // A damaged item of another view that names it takes no use away: the
  // variable stays for the view that shows it.
  Bytes damaged = itemRec(0, DB_NO_FILE, DB_T_NUMBER << 10, -1, 5, {"Tally", "", "", "", "", {}}).done();
  // The data of an item starts after 2 bytes of length and 1 of tag, and its file slot is at
  // offset 4. This view has no files, so slot 9 cannot exist.
  damaged[2 + 1 + 4] = 9;  // a file slot the view does not have
  writeBytes(vws("bad"), viewFile({records[0], records[1], damaged}));
  EXPECT_EQ(read(vws("bad")), nullptr);
  Bytes unterminated = itemRec(0, DB_NO_FILE, DB_T_NUMBER << 10, -1, 5, {"T", "", "", "", "", {}}).done();
  // The record's last byte belongs to the calculation part, so the one before it is the zero that
  // ends "T". With that overwritten, the block holds no complete name to look a variable up by.
  unterminated[unterminated.size() - 2] = 'T';  // the name's end
  writeBytes(vws("bad"), viewFile({records[0], records[1], unterminated}));
  EXPECT_EQ(read(vws("bad")), nullptr);
  EXPECT_EQ(g->use, 1);
  freeAll();
  EXPECT_EQ(varFindGlobalTab("tally"), nullptr);
  // A loaded procedure of that name refuses the item.
  FakeModule procs("tally");
  EXPECT_EQ(readFails(vws("vars")), std::vector<int>{VWM_PROC_NAME});
  EXPECT_EQ(varFindGlobalTab("tally"), nullptr);
}

TEST_F(ViewFile, OldFilesGiveDateItemsAMask) {
  auto file = [](int version, const std::string& mask, int width) {
    return viewFile({
        headerRec(0, version, 0, 1, 0, 0, 1).done(),
        Rec(18).u8(1).u16(1).u16(1).u16(1).u16(5).u16(0).u16(DB_POS_ITEM).done(),
        itemRec(0, DB_NO_FILE, DB_ITEM_OWNVALUE | (DB_T_DATE << 10), -1, width,
                {"day", "", "dd.mm.yy", mask, "When", {OP_C1, OP_END}})
            .done(),
    });
  };
  // A global setting, changed for this test and set to 1 at its end because other tests share it.
  calcFnPrefs.dateOrder = 2;
  const std::string picture = text(1315);
  ASSERT_FALSE(picture.empty());
  struct Case {
    int width;
    size_t dropped;
  } cases[] = {{10, 0}, {8, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    writeBytes(vws("old"), file(101, "", c.width));
    DbView* r = read(vws("old"));
    ASSERT_NE(r, nullptr);
    const DbViewItem& it = r->vw_items[0];
    ASSERT_GT(it.vi_offmask, 0);
    std::string want;
    // Rebuilds the mask the reader should make: letters become '#', other characters stay, and at
    // width 8 the first two 'y' are left out. A picture such as dd.mm.yyyy would give ##.##.####
    // at width 10 and ##.##.## at width 8.
    size_t ys = 0;
    for (char ch : picture) {
      if (ch == 'y' && ys < c.dropped) {
        ++ys;
        continue;
      }
      want += std::isalpha(static_cast<unsigned char>(ch)) ? '#' : ch;
    }
    EXPECT_EQ(std::string(it.vi_text + it.vi_offmask), want);
    // "day" with its end takes 4 bytes and the format 9, so the mask starts at 13. The prompt and
    // the initial value move back to make room, and the checks below follow their changed offsets.
    EXPECT_EQ(it.vi_offmask, 4 + 9);  // after the display format
    EXPECT_STREQ(it.vi_text + it.vi_offhelp, "When");
    EXPECT_EQ(it.vi_text[it.vi_offvalid], OP_C1);
    EXPECT_EQ(vwItemTextLength(&it), it.vi_offvalid + 2);
    freeAll();
  }
  // Version 102 adds nothing; an old item that has a mask cannot be converted.
  writeBytes(vws("old"), file(102, "", 8));
  DbView* r = read(vws("old"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vw_items[0].vi_offmask, 0);
  messagesClear();
  writeBytes(vws("old"), file(101, "##", 8));
  EXPECT_EQ(read(vws("old")), nullptr);
  EXPECT_EQ(errors(), std::vector<int>{DBM_NO_MEMORY});
  calcFnPrefs.dateOrder = 1;
}

// ---- Protected views ---------------------------------------------------------------

TEST_F(ViewFile, AProtectedViewIsEncipheredAndAsksItsPassword) {
  DbView* v = ordersView("locked");
  // Gives the counter item a prompt found nowhere else, so the search below has a word that can
  // only come from an item's text block. The name stays, since the item finds its variable by it.
  itemText(&v->vw_items[5], {"counter", "", "", "", "plainprompt", {}});
  v->vw_flags |= DB_VIEW_PROTECTED;
  ASSERT_EQ(vwPartAlloc(&v->vw_cipher, sizeof(CipherCtx)) != nullptr, true);
  // The password has to be set before the write, because it provides the key and salt that the
  // writer uses for the records and the check value.
  ASSERT_EQ(enPasswordSet(v->vw_cipher, "lock"), 1);
  v->vw_cipher->method = 1;
  v->vw_cipher->routine = enCipher;
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  const std::string bytes = get(vws("locked"));
  for (const char* plain : {"plainprompt", "Customer", "ORDERNO", "Orders~of", "Lines"})
    EXPECT_EQ(bytes.find(plain), std::string::npos) << plain;
  // The check value of the password's key is kept, never the key.
  uint8_t expect[16];
  ASSERT_EQ(pwCheckFromKey(v->vw_cipher->key, v->vw_cipher->salt, expect, 16), 1);
  EXPECT_EQ(std::memcmp(v->vw_pwcheck, expect, 16), 0);
  EXPECT_NE(std::memcmp(v->vw_pwcheck + 8, v->vw_cipher->key, 8), 0);

  struct Case {
    const char* what;
    std::string typed;
    bool ok;
    std::vector<int> errors;
  } cases[] = {
      {"right", "lock\r", true, {}},
      {"cancelled", "\x1b", false, {}},
      {"wrong three times", "a\r b\r c\r ", false, {VWM_PASSWORD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys a case left unread are thrown away, or they would answer the prompt of the next case.
    keys().clear();
    type(c.typed);
    messagesClear();
    DbView* r = read(vws("locked"));
    EXPECT_EQ(r != nullptr, c.ok);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_TRUE(messagesCount(VWM_PROTECTED) == 1);
    if (r) {
      expectSameView(v, r);
      EXPECT_TRUE(r->vw_flags & DB_VIEW_PROTECTED);
      EXPECT_EQ(std::memcmp(r->vw_pwcheck, v->vw_pwcheck, 16), 0);
      // Freed at once, so that the following cases read the file without another view of it still
      // in memory.
      vwFree(r);
    }
  }

  // A stored check value that is not the password's: 2213.
  std::string file = bytes;
  const size_t at = file.size() - streamOf(file).size();
  // A copy of the context works on the stream, so the view's own cipher keeps its state. The
  // stream is the tail of the file, and the front part before it is left as it is.
  CipherCtx c = *v->vw_cipher;
  ASSERT_EQ(enCipherOpen(&c), 1);
  auto run = [&](uint8_t mode) {
    c.source = c.target = reinterpret_cast<uint8_t*>(&file[at]);
    c.count = static_cast<uint16_t>(file.size() - at);
    // Both runs start the cipher from its beginning again, so the second one turns the changed
    // plain bytes back into a stream the reader can decipher. The count is 16 bits wide, which
    // limits this to streams below 65536 bytes.
    c.mode = static_cast<uint8_t>(mode | CIPHER_RESTART_ONCE);
    c.routine(&c);
  };
  run(CIPHER_DECODE);
  // After the 2 length bytes the tag 10 must appear. It proves that the stream was really
  // deciphered before a byte of it is changed.
  ASSERT_EQ(file[at + 2], 10);  // the header record
  file[at + 2 + 1 + 1 + 2 + 16 + 8 + 2 + 1 + 2 + 9] ^= 0x55;  // a byte of the check value
  run(CIPHER_ENCODE);
  enCipherClose(&c);
  put(vws("locked"), file);
  keys().clear();
  // The password typed is the right one, so the refusal can only come from the altered check
  // value. It also has its own message, different from the one after three wrong passwords.
  type("lock\r");
  EXPECT_EQ(readFails(vws("locked")), std::vector<int>{DBM_PW_WRONG});
}

TEST_F(ViewFile, AnOpenDatabaseFromAnotherFolderIsRefused) {
  Scratch other;
  DbView* v = ordersView("orders");
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", (other / "orders.vws").c_str());
  // The view names the database by its full path; a file reference by the
  // short name alone would look beside the view.
  ASSERT_GT(vwWriteFile(v, nullptr, 0), 0);
  // This file lies in the other folder, so its plain "orders" stands for a database there. The
  // open one has the same short name but lies in the test folder, and taking it would show the
  // wrong data.
  writeBytes(other / "short.vws",
             viewFile({headerRec(1, 102, 0, 0, 0, 0, 0).done(), fileRec("orders").done()}));
  EXPECT_EQ(readFails(other / "short.vws"), std::vector<int>{VWM_OPEN_ELSEWHERE});
  // The full path is the database that is open.
  EXPECT_NE(read(other / "orders.vws"), nullptr);
}

TEST_F(ViewFile, AnItemsTextBlockEndsWithItsLastPiece) {
  DbViewItem it{};
  // An item without a text block has length 0, so it can be measured before anything was put into
  // it.
  EXPECT_EQ(vwItemTextLength(&it), 0);
  struct Case {
    const char* what;
    ItemText t;
    int length;
  } cases[] = {
      {"a name", {"abc", "", "", "", "", {}}, 4},
      {"a field name and a format", {"abc", "F", "#", "", "", {}}, 8},
      {"a prompt", {"abc", "F", "", "", "Say", {}}, 10},
      {"an initial value", {"abc", "F", "", "99", "Say", {OP_C1, OP_END}}, 15},
  };
  for (const Case& c : cases) {
    itemText(&it, c.t);
    EXPECT_EQ(vwItemTextLength(&it), c.length) << c.what;
  }
  // Pieces out of their order, or an initial value of no bytes: the block
  // keeps every piece whole.
  itemText(&it, {"abc", "Field", "", "", "P", {}});
  // "Field" starts at 4 and "P" at 10, and the swap makes the field name point to the later piece.
  // The length must follow the piece that ends last, 10 and 2 bytes, whichever offset names it.
  std::swap(it.vi_offfield, reinterpret_cast<uint8_t&>(it.vi_offhelp));
  EXPECT_EQ(vwItemTextLength(&it), 12);
  itemText(&it, {"abc", "Field", "", "", "", {OP_C1, OP_END}});
  it.vi_validlen = 0;
  // The empty initial value now points into the middle of "Field". Taking its offset as the end
  // would give 5 and cut the name, while the name's own end gives 4 and 6, so 10.
  it.vi_offvalid = 5;
  EXPECT_EQ(vwItemTextLength(&it), 10);
  memFree(&it.vi_text);
}
