// The language library: strings, menus and dialog templates by id, from one
// readable source, into the bundle file the host layer loads (layout in
// host/dialog.h). Blocks open with "menu ID" or "dialog ID ..." and close with
// "end"; every id of a kind is given once, and every item must fit its field.
#include <map>
#include <set>

#include "core/bytes.h"
#include "resbuild.h"

namespace {

// Turns one readable source into a single bundle of strings, menus and dialogs. rbBuildLanguage
// walks the source lines and stores a string at once, while a menu or dialog line hands the line
// index to a block parser, which returns the index of the closing "end". The parsers encode their
// data as bytes and put it in one map keyed by kind and id, kept with the error flag in a shared
// LbState. Errors don't stop the walk, so one run can report several, but the bundle is put
// together and written only when there were none.
enum { LB_STRING = 1, LB_MENU = 2, LB_DIALOG = 3, LB_TEXT_MAX = 79, LB_MENU_TEXT_MAX = 63, LB_ITEMS_MAX = 40 };

// Dialog item kinds, as the host reads them.
const std::map<std::string, int> lbItemKinds = {
    {"static", 0}, {"edit", 1}, {"check", 2}, {"list", 3}, {"button", 4},
};
// Each flag is one bit, so an item's flags combine by OR in whatever order they stand: "default
// number" gives 0x01 | 0x04 = 0x05.
const std::map<std::string, int> lbItemFlags = {
    {"default", 0x01}, {"disabled", 0x02}, {"number", 0x04},
};

void lbPut16(std::vector<uint8_t>& b, long v) {
  uint8_t t[2];
  memPutShort(t, static_cast<int>(v));
  b.push_back(t[0]);  // byte by byte: GCC 12 misreports a range insert into a small vector
  b.push_back(t[1]);
}

// The length goes first, as 16 bits, and no zero ends the text; a reader has to step by the
// length.
void lbPutText(std::vector<uint8_t>& b, const std::string& s) {
  lbPut16(b, static_cast<long>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Passed by reference through the parsers. It holds only a reference to the source, so the
// RbSource must outlive it. Once ok is false, nothing sets it back.
struct LbState {
  explicit LbState(const RbSource& s) : src(s) {}
  const RbSource& src;
  // The map's sort order becomes the order of the bundle's table: strings, then menus, then
  // dialogs, each by rising id, wherever they stood in the source.
  std::map<std::pair<int, int>, std::vector<uint8_t>> entries;  // (kind, id) -> data
  bool ok = true;
};

// Field f counts from 0, but the message counts from 1. A quoted number is refused. Callers that
// go on after a failure set out beforehand.
bool lbInt(LbState& st, const RbLine& ln, size_t f, long lo, long hi, long& out) {
  if (f >= ln.fields.size() || ln.fields[f].quoted || !rbParseInt(ln.fields[f].text, lo, hi, out)) {
    rbError(st.src.path, ln.number, "field %zu must be a number %ld..%ld", f + 1, lo, hi);
    return st.ok = false;
  }
  return true;
}

bool lbText(LbState& st, const RbLine& ln, size_t f, size_t max, std::string& out) {
  if (f >= ln.fields.size() || !ln.fields[f].quoted) {
    rbError(st.src.path, ln.number, "field %zu must be a quoted text", f + 1);
    return st.ok = false;
  }
  if (!rbFieldText(st.src, ln, f, out)) return st.ok = false;
  // The limit applies to the text as rbFieldText returns it, which is what gets stored, not to the
  // field as written.
  if (out.size() > max) {
    rbError(st.src.path, ln.number, "text longer than %zu characters", max);
    return st.ok = false;
  }
  return true;
}

// Kind is part of the key, so string 5 and menu 5 can both exist. On a repeat emplace leaves the
// first entry in place, and the error fails the build.
void lbAdd(LbState& st, const RbLine& ln, int kind, long id, std::vector<uint8_t> data) {
  if (!st.entries.emplace(std::make_pair(kind, static_cast<int>(id)), std::move(data)).second) {
    rbError(st.src.path, ln.number, "id %ld is given twice for this kind", id);
    st.ok = false;
  }
}

// menu ID / popup "text" ... end / item ID "text" / end
size_t lbMenu(LbState& st, size_t i) {
  const RbLine& head = st.src.lines[i];
  long id = 0;
  lbInt(st, head, 1, 0, 65535, id);
  std::vector<uint8_t> data;
  // Counts the popups open at this point; 0 means directly in the menu.
  int level = 0;
  for (++i; i < st.src.lines.size(); ++i) {
    const RbLine& ln = st.src.lines[i];
    const std::string& w = ln.fields[0].text;
    std::string text;
    if (w == "end") {
      // The same word closes popups and the menu, so only an "end" at level 0 finishes the block.
      // With one "end" too few, the search runs on into the lines that follow.
      if (level == 0) {
        // Passing the head line makes a repeated id show up at the line that opened the menu.
        lbAdd(st, head, LB_MENU, id, std::move(data));
        return i;
      }
      --level;
    } else if (w == "popup" && ln.fields.size() == 2 && lbText(st, ln, 1, LB_MENU_TEXT_MAX, text)) {
      if (level >= 8) {
        rbError(st.src.path, ln.number, "menus nest at most 8 deep");
        st.ok = false;
      }
      // An entry is its level byte, a 16-bit command, then the text with its length. A popup has
      // -1 as its command and carries its own level; its children come after it, one level higher.
      // Popup "File" at the top takes 1 + 2 + 2 + 4 = 9 bytes.
      data.push_back(static_cast<uint8_t>(level));
      lbPut16(data, -1);
      lbPutText(data, text);
      ++level;
    } else if (w == "item" && ln.fields.size() == 3) {
      long cmd = 0;
      if (lbInt(st, ln, 1, 0, 65535, cmd) && lbText(st, ln, 2, LB_MENU_TEXT_MAX, text)) {
        data.push_back(static_cast<uint8_t>(level));
        lbPut16(data, cmd);
        lbPutText(data, text);
      }
    } else if (w != "popup" && w != "item") {
      rbError(st.src.path, ln.number, "a menu holds popup, item and end lines, not \"%s\"", w.c_str());
      st.ok = false;
    } else {
      rbError(st.src.path, ln.number, "popup \"text\" or item ID \"text\"");
      st.ok = false;
    }
  }
  rbError(st.src.path, head.number, "menu %ld has no end", id);
  st.ok = false;
  // Here i equals the number of lines, so the caller's loop ends too.
  return i;
}

// dialog ID X Y CX CY "caption" / KIND ID X Y CX CY ["text"] [flags] / end
size_t lbDialog(LbState& st, size_t i) {
  const RbLine& head = st.src.lines[i];
  long id = 0, box[4] = {};
  std::string caption;
  lbInt(st, head, 1, 0, 65535, id);
  for (size_t k = 0; k < 4; ++k) lbInt(st, head, 2 + k, 0, 4095, box[k]);
  lbText(st, head, 6, LB_TEXT_MAX, caption);
  // Items gather in their own buffer because their count is written ahead of them and is known
  // only at "end".
  std::vector<uint8_t> items;
  std::set<long> ids;
  int count = 0;
  for (++i; i < st.src.lines.size(); ++i) {
    const RbLine& ln = st.src.lines[i];
    const std::string& w = ln.fields[0].text;
    if (w == "end") {
      std::vector<uint8_t> data;
      for (long v : box) lbPut16(data, v);
      lbPut16(data, count);
      lbPutText(data, caption);
      data.insert(data.end(), items.begin(), items.end());
      lbAdd(st, head, LB_DIALOG, id, std::move(data));
      return i;
    }
    auto kind = lbItemKinds.find(w);
    if (kind == lbItemKinds.end()) {
      rbError(st.src.path, ln.number, "unknown dialog item \"%s\"", w.c_str());
      st.ok = false;
      continue;
    }
    long itemId = 0, r[4] = {};
    // -1 is allowed for items that need no id of their own; the repeat check below passes over it.
    bool good = lbInt(st, ln, 1, -1, 65535, itemId);
    // lbInt stands before "&& good" so that it runs for all four fields and reports each bad one.
    for (size_t k = 0; k < 4; ++k) good = lbInt(st, ln, 2 + k, 0, 4095, r[k]) && good;
    std::string text;
    int flags = 0;
    // Fields 0 to 5 are the kind, id and box, so a text can stand only in field 6, and flags start
    // there when the text is left out.
    for (size_t f = 6; f < ln.fields.size(); ++f) {
      if (ln.fields[f].quoted) {
        if (f != 6) {
          rbError(st.src.path, ln.number, "the item's text comes right after its size");
          good = st.ok = false;
        } else {
          good = lbText(st, ln, f, LB_TEXT_MAX, text) && good;
        }
        continue;
      }
      auto fl = lbItemFlags.find(ln.fields[f].text);
      if (fl == lbItemFlags.end()) {
        rbError(st.src.path, ln.number, "unknown item flag \"%s\"", ln.fields[f].text.c_str());
        good = st.ok = false;
      } else {
        flags |= fl->second;
      }
    }
    if (good && itemId != -1 && !ids.insert(itemId).second) {
      rbError(st.src.path, ln.number, "item id %ld is given twice in dialog %ld", itemId, id);
      good = st.ok = false;
    }
    // Left edge plus width against the dialog's width: an item at 100 that is 60 wide needs 160
    // and fails in a dialog 150 wide.
    if (good && r[0] + r[2] > box[2]) {
      rbError(st.src.path, ln.number, "the item reaches past the dialog's width");
      good = st.ok = false;
    }
    if (!good) continue;
    if (++count > LB_ITEMS_MAX) {
      rbError(st.src.path, ln.number, "a dialog holds at most %d items", LB_ITEMS_MAX);
      st.ok = false;
    }
    // Kind 1 byte, id 2, box 8, flags 1 and text length 2 make 14 bytes before the text; an item
    // without text still has its length, 0.
    items.push_back(static_cast<uint8_t>(kind->second));
    lbPut16(items, itemId);
    for (long v : r) lbPut16(items, v);
    items.push_back(static_cast<uint8_t>(flags));
    lbPutText(items, text);
  }
  rbError(st.src.path, head.number, "dialog %ld has no end", id);
  st.ok = false;
  return i;
}

}  // namespace

bool rbBuildLanguage(const std::string& sourcePath, const std::string& output) {
  RbSource src;
  if (!rbReadSource(sourcePath, src)) return false;
  LbState st(src);
  for (size_t i = 0; i < src.lines.size(); ++i) {
    const RbLine& ln = src.lines[i];
    const std::string& w = ln.fields[0].text;
    if (w == "string") {
      // Needs no starting value: lbAdd is reached only after lbInt has set it.
      long id;
      std::string text;
      if (ln.fields.size() != 3) {
        rbError(src.path, ln.number, "string ID \"text\"");
        st.ok = false;
      } else if (lbInt(st, ln, 1, 0, 65535, id) && lbText(st, ln, 2, 1024, text)) {
        // The text is stored bare, since the table entry already gives its size.
        lbAdd(st, ln, LB_STRING, id, std::vector<uint8_t>(text.begin(), text.end()));
      }
    } else if (w == "menu" && ln.fields.size() == 2) {
      // The parser returns the index of the "end" line, and the loop's own step moves past it.
      i = lbMenu(st, i);
    } else if (w == "dialog" && ln.fields.size() == 7) {
      i = lbDialog(st, i);
    } else {
      rbError(src.path, ln.number, "expected string, menu ID or dialog ID X Y CX CY \"caption\"");
      st.ok = false;
    }
  }
  if (!st.ok || rbErrorCount() > 0) return false;
  // Signature, count, the entry table, then the data in (kind, id) order.
  std::vector<uint8_t> file = {'K', 'L', 'B', '1', 0, 0, 0, 0};
  memPutLong(file.data() + 4, static_cast<int64_t>(st.entries.size()));
  // Offsets count from the start of the file. With two entries the data begins at 8 + 12 * 2 = 32;
  // if the first holds 5 bytes, the second starts at 37.
  size_t at = 8 + 12 * st.entries.size();
  std::vector<uint8_t> data;
  for (const auto& [key, bytes] : st.entries) {
    // Kind and id take 2 bytes each, offset and size 4 each. The 12 here must agree with the 12
    // used to compute the data's start.
    uint8_t e[12];
    memPutShort(e, key.first);
    memPutShort(e + 2, key.second);
    memPutLong(e + 4, static_cast<int64_t>(at + data.size()));
    memPutLong(e + 8, static_cast<int64_t>(bytes.size()));
    file.insert(file.end(), e, e + 12);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  file.insert(file.end(), data.begin(), data.end());
  return rbWriteFile(file, output);
}
