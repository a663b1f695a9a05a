// Compiled printer descriptions: the item table (kp_res.qrf items 3 and 10,
// from res/dsc_items.txt) and the descriptions we install, compiled from
// their text sources (lib/printers/*.pdtxt) by the program's own stream
// writer (print/base/dscstream.cpp), so the build and the description compiler
// cannot disagree. A source line is an id and its value:
//   i  a number          d  a number with decimals       s  a quoted text
//   r, b  one or two numbers          v  a number and a quoted text
//   c  numbers (their count is written before them)
//   l  k, then (k 1) the sizes, else three numbers
//   t  256 numbers        g  256 entries: self, none or a quoted text
//   +  quoted texts
// "N*x" repeats a number, self or none N times. A bare 5299 closes a font.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "core/bytes.h"
#include "print/base/dscstream.h"
#include "resbuild.h"

namespace {

struct RbDscItem {
  int id;
  char letter;
  int count;
  int action;
};

bool rbDscItemsRead(const std::string& path, std::vector<RbDscItem>& out) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  bool ok = true;
  std::set<long> seen;
  for (const RbLine& ln : src.lines) {
    long id, count, action = 0;
    const auto& f = ln.fields;
    if (f.size() < 3 || f.size() > 4 || f[1].text.size() != 1 || !rbParseInt(f[0].text, 1, 9998, id) ||
        !rbParseInt(f[2].text, 0, 256, count) || (f.size() == 4 && !rbParseInt(f[3].text, 0, 3, action))) {
      rbError(src.path, ln.number, "an item line is an id, a form letter, a count and an action");
      ok = false;
      continue;
    }
    const char letter = f[1].text[0];
    if (std::string("idsfrbvcmltg+-").find(letter) == std::string::npos) {
      rbError(src.path, ln.number, "\"%c\" is no form letter", letter);
      ok = false;
      continue;
    }
    if ((letter == '-') != (dscGroupOfMarker(static_cast<int>(id)) >= 0)) {
      rbError(src.path, ln.number, "the group markers are 5001, 5002, 5003, 5300 and 5400, with the letter -");
      ok = false;
      continue;
    }
    if (!seen.insert(id).second) {
      rbError(src.path, ln.number, "item %ld is listed twice", id);
      ok = false;
      continue;
    }
    out.push_back(RbDscItem{static_cast<int>(id), letter, static_cast<int>(count), static_cast<int>(action)});
  }
  for (int g = 0; g < DSC_GROUPS && ok; ++g) {
    // A group's ids follow its marker, so an occurrence is one run of slots.
    auto at = std::find_if(out.begin(), out.end(), [&](const RbDscItem& i) { return i.id == dscGroupRanges[g].gr_marker; });
    if (at == out.end() || at + 1 == out.end() || (at + 1)->id != dscGroupRanges[g].gr_from) {
      rbError(src.path, src.lastLine, "group marker %d must be listed, followed by item %d",
              dscGroupRanges[g].gr_marker, dscGroupRanges[g].gr_from);
      ok = false;
    }
  }
  return ok;
}

// The form table of the items (sorted by id, its first row the refusal of an
// unlisted id) and the slot order.
void rbDscTables(const std::vector<RbDscItem>& items, std::vector<DscForm>& forms, std::vector<uint16_t>& order) {
  forms.push_back(DscForm{0, 0, '-', 1});
  forms.push_back(DscForm{DSC_ID_FONT_END, 0, '-', 2});
  forms.push_back(DscForm{DSC_ID_END, 0, '-', 0});
  for (const RbDscItem& i : items) {
    order.push_back(static_cast<uint16_t>(i.id));
    if (i.letter != '-')
      forms.push_back(DscForm{static_cast<uint16_t>(i.id), static_cast<uint16_t>(i.count), i.letter,
                              static_cast<uint8_t>(i.action)});
  }
  std::sort(forms.begin(), forms.end(), [](const DscForm& a, const DscForm& b) { return a.df_id < b.df_id; });
}

void rbPut16(std::vector<uint8_t>& v, long x) {
  uint8_t b[2];
  memPutShort(b, static_cast<int>(x));
  v.insert(v.end(), b, b + 2);
}

// The value of one source line, field by field: false after the report.
class RbDscValue {
 public:
  RbDscValue(const RbSource& src, const RbLine& ln) : src_(src), ln_(ln) {
    for (size_t i = 1; i < ln.fields.size(); ++i) {
      const RbField& f = ln.fields[i];
      size_t star = f.quoted ? std::string::npos : f.text.find('*');
      long n = 1;
      if (star != std::string::npos && rbParseInt(f.text.substr(0, star), 1, 256, n)) {
        for (long k = 0; k < n; ++k) toks_.push_back(RbField{f.text.substr(star + 1), false});
      } else {
        toks_.push_back(f);
      }
    }
  }
  bool number(long& v) {
    if (at_ >= toks_.size() || toks_[at_].quoted || !rbParseInt(toks_[at_].text, -32768, 65535, v))
      return fail("a number");
    ++at_;
    return true;
  }
  bool text(std::vector<uint8_t>& out) {
    if (at_ >= toks_.size() || !toks_[at_].quoted) return fail("a quoted text");
    std::string cp, why;
    if (!rbToCodePage(toks_[at_].text, cp, why)) return fail(why.c_str());
    ++at_;
    rbPut16(out, static_cast<long>(cp.size()));
    out.insert(out.end(), cp.begin(), cp.end());
    return true;
  }
  bool more() const { return at_ < toks_.size(); }
  bool fail(const char* what) {
    rbError(src_.path, ln_.number, "item %s: %s expected at value %zu", ln_.fields[0].text.c_str(), what, at_ + 1);
    return false;
  }
  // One value of the letter.
  bool one(char letter, std::vector<uint8_t>& out) {
    long v;
    switch (letter) {
      case 'i': return number(v) && (rbPut16(out, v), true);
      case 'd': {
        double d;
        if (at_ >= toks_.size() || !rbParseDouble(toks_[at_].text, d)) return fail("a number");
        ++at_;
        uint8_t b[8];
        memPutDouble(b, d);
        out.insert(out.end(), b, b + 8);
        return true;
      }
      case 's': case 'f': return text(out);
      case 'r': case 'b':
        if (!number(v)) return false;
        rbPut16(out, v);
        if ((letter == 'r' && v == 3) || (letter == 'b' && (v & 0xFFFF) < 8)) return number(v) && (rbPut16(out, v), true);
        return true;
      case 'v': return number(v) && (rbPut16(out, v), true) && text(out);
      case 'c': case 'm': {
        std::vector<long> list;
        while (more() && number(v)) list.push_back(v);
        if (more()) return false;
        rbPut16(out, static_cast<long>(list.size()));
        for (long x : list) rbPut16(out, x);
        return true;
      }
      case 'l': {
        long k;
        if (!number(k)) return false;
        rbPut16(out, k);
        if (k != 1) {
          for (int i = 0; i < 3; ++i)
            if (!number(v)) return false;
            else rbPut16(out, v);
          return true;
        }
        std::vector<long> list;
        while (more() && number(v)) list.push_back(v);
        if (more()) return false;
        rbPut16(out, static_cast<long>(list.size()));
        for (long x : list) rbPut16(out, x);
        return true;
      }
      case 't':
        for (int i = 0; i < 256; ++i)
          if (!number(v)) return false;
          else rbPut16(out, v);
        return true;
      case 'g':
        for (int i = 0; i < 256; ++i) {
          if (at_ < toks_.size() && !toks_[at_].quoted && (toks_[at_].text == "self" || toks_[at_].text == "none")) {
            bool self = toks_[at_++].text == "self";
            rbPut16(out, self ? 1 : 0);
            if (self) out.push_back(1);
          } else if (!text(out)) {
            return false;
          }
        }
        return true;
      default: return fail("a known form");
    }
  }

 private:
  const RbSource& src_;
  const RbLine& ln_;
  std::vector<RbField> toks_;
  size_t at_ = 0;
};

}  // namespace

bool rbCompilePrinter(const std::string& path, const std::string& itemsPath, std::vector<uint8_t>& out) {
  std::vector<RbDscItem> items;
  if (!rbDscItemsRead(itemsPath, items)) return false;
  std::vector<DscForm> forms;
  std::vector<uint16_t> order;
  rbDscTables(items, forms, order);
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  DscLists lists;
  lists.main = dscSlotsFromOrder(order);
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    long id;
    if (!rbParseInt(ln.fields[0].text, 1, 9998, id)) {
      rbError(src.path, ln.number, "a line starts with an item id");
      ok = false;
      continue;
    }
    if (id == DSC_ID_FONT_END) {
      dscCutGroup(lists, DSC_G_FONTS);
      continue;
    }
    const DscForm* form = dscFormFind(forms, static_cast<int>(id));
    DscSlot* slot = dscSlotFind(lists.main, static_cast<int>(id));
    if (!form || form->df_id != id || !slot || form->df_letter == '-') {
      rbError(src.path, ln.number, "item %ld is no description item", id);
      ok = false;
      continue;
    }
    // A group's first id starts a new occurrence: the one before is cut.
    int g = dscGroupOf(static_cast<int>(id));
    if (g >= 0 && g != DSC_G_FONTS && id == dscGroupRanges[g].gr_from) dscCutGroup(lists, g);
    if (slot->ds_set) {
      rbError(src.path, ln.number, "item %ld is given twice", id);
      ok = false;
      continue;
    }
    RbDscValue value(src, ln);
    std::vector<uint8_t> bytes;
    bool good = true;
    for (int i = 0; i < form->df_count && good; ++i) good = value.one(form->df_letter, bytes);
    if (good && value.more()) good = value.fail("the end of the line");
    if (!good) {
      ok = false;
      continue;
    }
    if (id == DSC_ID_TEXT_LIST) bytes.erase(bytes.begin(), bytes.begin() + 2);
    slot->ds_set = true;
    slot->ds_value = std::move(bytes);
  }
  for (int g = 0; g < DSC_GROUPS; ++g)
    if (g != DSC_G_FONTS) dscCutGroup(lists, g);
  if (dscSlotFind(lists.main, 201)->ds_set) {
    rbError(src.path, src.lastLine, "the last font is not closed by 5299");
    ok = false;
  }
  if (!ok) return false;
  if (int bad = dscStreamBytes(lists, forms, DSC_FORMAT_BYTE, out)) {
    rbError(src.path, src.lastLine, "item %d holds a text no reader takes (over 255 bytes, a driver over 260)", bad);
    return false;
  }
  return true;
}

bool rbBuildDscItems(const RbKindCall& call, RbItems& items) {
  if (call.line.fields.size() != 2) {
    rbError(call.list.path, call.line.number, "\"dscitems\" takes one source file");
    return false;
  }
  std::vector<RbDscItem> list;
  if (!rbDscItemsRead(call.dir + call.line.fields[1].text, list)) return false;
  std::vector<DscForm> forms;
  std::vector<uint16_t> order;
  rbDscTables(list, forms, order);
  // Item 3, 6 bytes a row: 0 u16 id, 2 u16 count, 4 form letter, 5 action.
  std::vector<uint8_t> rows;
  for (const DscForm& f : forms) {
    rbPut16(rows, f.df_id);
    rbPut16(rows, f.df_count);
    rows.push_back(static_cast<uint8_t>(f.df_letter));
    rows.push_back(f.df_action);
  }
  // Item 10: the ids in slot order, ended by 0.
  std::vector<uint8_t> ids;
  for (uint16_t id : order) rbPut16(ids, id);
  rbPut16(ids, 0);
  return rbAddItem(items, 3, 6, std::move(rows), call.list.path, call.line.number) &&
         rbAddItem(items, 10, 2, std::move(ids), call.list.path, call.line.number);
}

// The description editor's tables from res/dsc_sheet.txt, checked against the
// item table: every compiled id is a description item (0: none), every fill,
// compile and check kind is one the editor knows, every group row names a
// group item of the sheet. Rows are sorted by option id for the binary search.
bool rbBuildDscSheet(const RbKindCall& call, RbItems& items) {
  const auto& args = call.line.fields;
  if (args.size() != 3) {
    rbError(call.list.path, call.line.number, "\"dscsheet\" takes the sheet table and the item table");
    return false;
  }
  std::vector<RbDscItem> known;
  if (!rbDscItemsRead(call.dir + args[2].text, known)) return false;
  std::set<long> ids;
  for (const RbDscItem& i : known)
    if (i.letter != '-') ids.insert(i.id);
  RbSource src;
  if (!rbReadSource(call.dir + args[1].text, src)) return false;
  struct Row {
    long opt, id, fill, param, comp, check;
  };
  std::vector<Row> rows;
  std::vector<std::array<long, 3>> groups;
  std::set<long> opts, groupItems;
  bool ok = true;
  auto field = [&](const RbLine& ln, size_t k, long lo, long hi, long& out) {
    if (ln.fields[k].text == "-") return out = -1, true;
    return rbParseInt(ln.fields[k].text, lo, hi, out);
  };
  for (const RbLine& ln : src.lines) {
    const auto& f = ln.fields;
    if (!f.empty() && f[0].text == "group") {
      long a, b, g;
      if (f.size() != 4 || !rbParseInt(f[1].text, 0, 4999, a) || !rbParseInt(f[2].text, a, 4999, b) ||
          !rbParseInt(f[3].text, 5000, 65535, g)) {
        rbError(src.path, ln.number, "a group line is two option ids and a group id from 5000");
        ok = false;
        continue;
      }
      groups.push_back({a, b, g});
      continue;
    }
    Row r{};
    if (f.size() != 6 || !rbParseInt(f[0].text, 0, 65535, r.opt) || !rbParseInt(f[1].text, 0, 9998, r.id) ||
        !field(ln, 2, 0, 25, r.fill) || !field(ln, 3, 0, 255, r.param) || !field(ln, 4, 0, 45, r.comp) ||
        !field(ln, 5, 0, 7, r.check)) {
      rbError(src.path, ln.number, "an item line is an option id, an item id, fill kind, parameter, compile kind "
                                   "and check kind");
      ok = false;
      continue;
    }
    if (r.id && !ids.count(r.id)) {
      rbError(src.path, ln.number, "item %ld is no description item", r.id);
      ok = false;
    }
    if (!opts.insert(r.opt).second) {
      rbError(src.path, ln.number, "option %ld is listed twice", r.opt);
      ok = false;
    }
    if (r.opt >= 5000) groupItems.insert(r.opt);
    if ((r.fill >= 0) != (r.param >= 0)) {
      rbError(src.path, ln.number, "a fill kind goes with its parameter");
      ok = false;
    }
    rows.push_back(r);
  }
  for (const auto& g : groups)
    if (!groupItems.count(g[2])) {
      rbError(src.path, src.lastLine, "group %ld has no item line", g[2]);
      ok = false;
    }
  if (!ok) return false;
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.opt < b.opt; });
  std::sort(groups.begin(), groups.end());
  // Item 0, 8 bytes a row: option, item, fill kind, parameter. Item 1, 6
  // bytes: option, item, compile kind. Item 2, 4 bytes: option, check kind.
  // Item 18, 6 bytes: first option, last option, group; a zero row ends it.
  std::vector<uint8_t> fill, comp, check, grp;
  for (const Row& r : rows) {
    if (r.fill >= 0) {
      rbPut16(fill, r.opt);
      rbPut16(fill, r.id);
      rbPut16(fill, r.fill);
      rbPut16(fill, r.param);
    }
    if (r.comp >= 0) {
      rbPut16(comp, r.opt);
      rbPut16(comp, r.id);
      rbPut16(comp, r.comp);
    }
    if (r.check >= 0) {
      rbPut16(check, r.opt);
      rbPut16(check, r.check);
    }
  }
  for (const auto& g : groups)
    for (long x : g) rbPut16(grp, x);
  for (int i = 0; i < 3; ++i) rbPut16(grp, 0);
  return rbAddItem(items, 0, 8, std::move(fill), call.list.path, call.line.number) &&
         rbAddItem(items, 1, 6, std::move(comp), call.list.path, call.line.number) &&
         rbAddItem(items, 2, 4, std::move(check), call.list.path, call.line.number) &&
         rbAddItem(items, 18, 6, std::move(grp), call.list.path, call.line.number);
}
