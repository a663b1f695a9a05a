// The compiled printer description stream on the writing side: the item
// lists a description is held in (one slot per known id, one list per
// repeated group), the size of a value of each form letter, and the one
// writer that turns the lists into a stream. The description compiler and the
// build's resource tool both use it, so it needs nothing but the byte helpers.
// The writer refuses a value no reader accepts: nothing is written then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum : int {
  DSC_FORMAT_BYTE = 1,
  DSC_ID_END = 9999,
  DSC_ID_FONT_END = 5299,
  DSC_ID_TEXT_LIST = 9010,     // its value holds the texts without their count
  DSC_ID_DRIVER = 7,
  DSC_TEXT_MAX = 255,          // longest counted text a reader takes
  DSC_DRIVER_MAX = 260,        // longest driver name a reader takes
  DSC_MARK_BINS = 5001, DSC_MARK_PAPERS = 5002, DSC_MARK_FONTS = 5003, DSC_MARK_WIDTHS = 5300,
  DSC_MARK_XLATS = 5400,
};

// The repeated groups, in the order of their lists.
enum DscGroupKind : int { DSC_G_BINS, DSC_G_PAPERS, DSC_G_FONTS, DSC_G_WIDTHS, DSC_G_XLATS, DSC_GROUPS };

struct DscGroupRange {
  uint16_t gr_marker;  // slot-order marker at which the group is written
  uint16_t gr_from;    // ids of the group
  uint16_t gr_to;
};
extern const DscGroupRange dscGroupRanges[DSC_GROUPS];
// The group an id belongs to, or -1.
int dscGroupOf(int id);
// The group a marker writes, or -1.
int dscGroupOfMarker(int id);

// A row of the form table: the value of an id is `count` times its letter;
// action 1 refuses the id, 2 closes a font occurrence, 3 a paper-size one.
struct DscForm {
  uint16_t df_id;
  uint16_t df_count;
  char df_letter;
  uint8_t df_action;
};

// A slot: an id and its value (the value's bytes as in the stream, except
// that of 9010, which leaves out the count of its texts).
struct DscSlot {
  uint16_t ds_id;
  bool ds_set;
  std::vector<uint8_t> ds_value;
};
using DscSlots = std::vector<DscSlot>;

struct DscLists {
  DscSlots main;                              // slot order, markers included
  std::vector<DscSlots> groups[DSC_GROUPS];   // occurrences in order
};

// The bytes of `count` values of form `letter` at p, where avail bytes are
// there: the size, or -1 when the value reaches past avail or a form is
// unknown. Counted texts are not bounded here (see dscValueCheck).
long dscFormSize(const uint8_t* p, size_t avail, char letter, int count);
// 0 when every reader takes the value of `id` (form letter, count), else the
// reason: 1 a counted text of 256 bytes or more, 2 a driver name over 260
// bytes, 3 the value does not have the form's size.
int dscValueCheck(int id, char letter, int count, const std::vector<uint8_t>& value);
// The row of an id in a form table sorted by id (binary search), or the
// table's first row when the id is not listed; null for an empty table.
const DscForm* dscFormFind(const std::vector<DscForm>& forms, int id);

// Cuts the run of main slots of the group's ids (from its first id) into a
// new occurrence at the end of the group's list and clears them in the main
// list; nothing happens when the first id has no slot or the run is empty.
void dscCutGroup(DscLists& lists, int group);
// A slot of that id in slots, or null.
DscSlot* dscSlotFind(DscSlots& slots, int id);
// The main list of an id order (markers included), every value cleared.
DscSlots dscSlotsFromOrder(const std::vector<uint16_t>& order);

// Writes the stream of the lists: the format byte, the main slots in order
// with each group's occurrences at its marker (fonts each closed by 5299),
// then 9999. Every value is checked against the form table first: 0 with out
// filled, or the id of the first refused value (out left empty).
int dscStreamBytes(const DscLists& lists, const std::vector<DscForm>& forms, uint8_t format,
                   std::vector<uint8_t>& out);
