// Helpers of the view tests: a fixture with real databases (key files
// included), the database overlay's texts, a headless screen and keys for
// the password prompt; views built through the view operations themselves;
// and a writer of view-file records for byte fixtures.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "../storage/record_support.h"
#include "db/storage/dbview.h"

using Bytes = std::vector<uint8_t>;

class ViewTest : public DbRecordTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Keys the next reads take (a password prompt); Escape once they run out.
  static std::deque<int>& keys();
  static void type(const std::string& text);  // '\r' Enter, '\x1b' Escape
  // A new view with a window, as the module's start makes it.
  static DbView* view();
  // Frees every view of the list (windows included).
  static void freeAll();
  // The text of a message of the database overlay.
  static std::string text(int number);
};

// ---- Building views -----------------------------------------------------------

// The parts of an item's text block; empty pieces are left out.
struct ItemText {
  std::string name, field, format, mask, prompt;
  Bytes init;  // compiled initial value
};
// Gives the item its text block and offsets (the block allocated as the
// views allocate their parts).
void itemText(DbViewItem* it, const ItemText& t);
// Makes room for n more items, texts, placements; the new entries zeroed.
// Answers the index of the first new one.
int addItems(DbView* v, int n);
int addTexts(DbView* v, int n);
int addPos(DbView* v, int n);
int addTable(DbView* v);
// One more item or table, zeroed.
DbViewItem* newItem(DbView* v);
DbViewTable* newTable(DbView* v);
// An item bound to field `field` of file slot `slot` (type and width from the
// file's definition), placed by placement `pos`.
DbViewItem* fieldItem(DbView* v, int slot, int field, int pos);
// A calculated item's expression of compiled code (and its source text).
DbItemExpr* itemExpr(DbViewItem* it, const Bytes& code, const std::string& source);
// The relations of a view of n files (n - 1 entries, unlinked).
void relations(DbView* v);
void link(DbView* v, int slot, const std::vector<int>& items, int targetSlot, int targetField);

// ---- View-file bytes -----------------------------------------------------------

// A record: the 16-bit length, the tag and the fields.
struct Rec {
  Bytes b;
  explicit Rec(int tag) { b.push_back(static_cast<uint8_t>(tag)); }
  Rec& u8(unsigned v);
  Rec& u16(unsigned v);
  Rec& u32(uint32_t v);
  Rec& f64(double v);
  Rec& text(const std::string& t);  // a counted string (0 for empty)
  Rec& bytes(const Bytes& more);
  Bytes done() const;               // the length word, then the record
};
// The header record of a view of the counts given.
Rec headerRec(int nfiles, int version, int flags, int nitems, int ntexts, int ntables, int npos,
              const uint8_t* check = nullptr);
// A file reference of version 102.
Rec fileRec(const std::string& name);
// An item record with its text block.
Rec itemRec(int pos, int slot, int flags, int fieldno, int width, const ItemText& t, int calc = 0, int conds = 0);
// A document header of module and kind (the real header writer) followed by
// the records and the end mark.
Bytes viewFile(const std::vector<Bytes>& records, int module = 3, int kind = 50);

// The bytes after a view file's document header.
std::string streamOf(const std::string& fileBytes);
