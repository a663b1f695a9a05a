// The document builder and dumper of the word-processor tests, and the fakes
// of services not built yet. The notation is described in wp_support.h.
#include "tests/wp/wp_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/values/value.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/built_names.h"
#include "tests/common/headless_screen.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/model/prefs.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/fonts.h"
#include "wp/model/tables.h"
#include "wp/model/walk.h"
#include "wp/edit/range.h"

namespace {

// Ties one word of the notation to one bit of a line's ln_kind or ln_flags. node() ORs the bit in
// when it meets the word, and wpTestDumpLine writes the word back when the bit is set.
struct Bit {
  const char* name;
  uint16_t bit;
};
// The order matters to fixtures: the dump writes kind words in table order and before any flag
// word. "hidden table" builds the same line as "table hidden", but only the second dumps back to
// itself.
const Bit kKinds[] = {{"head", LK_HEAD},   {"hard", LK_PAGE_HARD}, {"soft", LK_PAGE_SOFT}, {"table", LK_TABLE},
                      {"new", LK_NEW},     {"spacing", LK_SPACING}, {"marker", LK_MARKER}, {"block", LK_BLOCK},
                      {"toc", LK_TOC},     {"index", LK_INDEX},     {"hidden", LK_HIDDEN}, {"paranum", LK_PARANUM}};
const Bit kFlags[] = {{"pf", LN_PARA_FIRST},      {"pe", LN_PARA_END},       {"markrec", LN_HAS_MARKREC},
                      {"gleft", LN_GRAPH_SIDE1},  {"gright", LN_GRAPH_SIDE2}, {"graph", LN_GRAPH},
                      {"itabs", LN_HAS_INDENTTAB}, {"note", LN_HAS_NOTE},      {"shy", LN_HAS_SOFTHYPHEN},
                      {"indented", LN_INDENTED},  {"reformat", LN_REFORMAT}, {"hidref", LN_HAS_HIDREF},
                      {"field", LN_HAS_FIELD},    {"codeline", LN_CODELINE}};

// Names one byte value. In kTokens the byte stands alone in the text; in kCodeTypes it is the type
// byte inside a four-byte code.
struct Tok {
  const char* name;
  uint8_t code;
};
// Read in both directions: item() turns a name into its byte, and itemText() turns a byte from
// TK_FIRST up back into a name. A byte without an entry here is still written, as <number>.
const Tok kTokens[] = {{"hyphen", TK_HYPHEN},   {"tab", TK_TAB},           {"itab", TK_INDENTTAB},
                       {"blank", TK_BLANK},     {"jblank", TK_JUSTBLANK},  {"shy", TK_SOFTHYPHEN},
                       {"fopen", TK_FIELD_OPEN}, {"fclose", TK_FIELD_CLOSE}, {"eol", TK_EOL},
                       {"eod", TK_EOD},         {"shyin", TK_SOFTHYPHEN_IN}, {"fill", TK_FILL},
                       {"softend", TK_SOFT_END}, {"hyphpos", TK_HYPH_POS}, {"hide", TK_HIDE_ON},
                       {"unhide", TK_HIDE_OFF}, {"idxend", TK_IDX_END}};
// Types with a name of their own take one number, as in <font 3>. A type that is not listed is
// written in the general form <code type value>.
const Tok kCodeTypes[] = {{"lit", C1_LITERAL},    {"font", C1_FONT},       {"marker", C1_MARKER},
                          {"tocon", C1_TOC_ON},   {"tocoff", C1_TOC_OFF},  {"keepon", C1_KEEP_ON},
                          {"keepoff", C1_KEEP_OFF}, {"anchor", C1_ANCHOR}};

// Splits on runs of white space, so leading, trailing and doubled spaces leave no empty words, and
// an empty string gives an empty vector.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The whole string must be a number. Base 0 lets strtol read 1440 and 0x5A0 alike, and also means
// that a leading zero makes the number octal: 010 is 8. A string with trailing text returns false,
// but *v has been written by then.
bool number(const std::string& s, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 0);
  return *end == '\0';
}

// A "key=number" word.
bool field(const std::string& w, std::string* key, long* v) {
  // "left=0x5A0" gives the key "left" and the value 1440. "left=" fails, as number() refuses an
  // empty string, and key is only written on success.
  size_t eq = w.find('=');
  if (eq == std::string::npos || !number(w.substr(eq + 1), v)) return false;
  *key = w.substr(0, eq);
  return true;
}

// A pending named mark: its payload offset in the chunk being built.
struct Named {
  // The place is held as a chunk index and an offset, not as a pointer: the string being built may
  // move as it grows, and the id to be stored does not exist until codes() makes the mark record.
  size_t chunk, offset;
  std::string name;
};

// Parses the notation into doc, which wpTestBuild creates and, after a failure, frees. Each step
// returns false as soon as something is wrong, so a half-built document never reaches a test.
struct Builder {
  WpDocRec* doc = nullptr;
  std::string error;

  // Only the first reason is kept, since that is the one nearest to the mistake. The false result
  // lets a caller report and leave in one statement.
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }

  // One <...> item into bytes.
  bool item(const std::string& body, std::string& bytes, std::vector<Named>& named, size_t chunk, bool* pos) {
    // The forms are tried from the simplest up: a bare number, a token name, a 241 code, then the
    // 243 marks. So <65> is the plain byte 'A', and <tab> is one token byte.
    std::vector<std::string> w = words(body);
    if (w.empty()) return fail("empty <>");
    long v;
    if (w.size() == 1 && number(w[0], &v)) {
      if (v < 0 || v > 255) return fail("byte out of range: " + body);
      bytes.push_back(static_cast<char>(v));
      return true;
    }
    for (const Tok& t : kTokens)
      if (w.size() == 1 && w[0] == t.name) {
        bytes.push_back(static_cast<char>(t.code));
        return true;
      }
    std::vector<long> n;
    for (size_t i = 1; i < w.size(); ++i) {
      if (!number(w[i], &v)) {
        // <named x> carries a name where other items carry numbers, so a word that is not a number
        // ends the scan here instead of failing it. The check on w.size() further down still
        // demands exactly one name.
        if (w[0] == "named") break;
        return fail("not a number in <" + body + ">");
      }
      n.push_back(v);
    }
    // A 241 code is four bytes with the same byte at both ends: <font 3> becomes TK_CODE, C1_FONT,
    // 3, TK_CODE. checkChunk relies on this shape.
    auto code241 = [&](long type, long value) {
      bytes += static_cast<char>(TK_CODE);
      bytes += static_cast<char>(type);
      bytes += static_cast<char>(value);
      bytes += static_cast<char>(TK_CODE);
      return true;
    };
    for (const Tok& t : kCodeTypes)
      if (w[0] == t.name && n.size() == 1) return code241(t.code, n[0]);
    if (w[0] == "code" && n.size() == 2) return code241(n[0], n[1]);
    // A 243 code is the payload plus five bytes: TK_MARK, length, sub, payload, length, TK_MARK.
    // The length is a single byte, hence the limit of 255.
    auto mark = [&](int sub, const std::string& payload) {
      if (payload.size() > 255) return fail("mark payload too long");
      bytes += static_cast<char>(TK_MARK);
      bytes += static_cast<char>(payload.size());
      bytes += static_cast<char>(sub);
      bytes += payload;
      bytes += static_cast<char>(payload.size());
      bytes += static_cast<char>(TK_MARK);
      return true;
    };
    // Lays the numbers out as 16-bit words from offset 0 and leaves the rest of the payload zero.
    // The size must be at least twice the count of numbers, as nothing is checked here.
    auto words16 = [](const std::vector<long>& ws, size_t size) {
      std::string p(size, '\0');
      for (size_t i = 0; i < ws.size(); ++i) memPutShort(&p[2 * i], static_cast<int>(ws[i]));
      return p;
    };
    // Three words and two bytes make up the eight-byte payload: the words fill offsets 0 to 5, the
    // last two numbers offsets 6 and 7. itemText takes it apart in the same way.
    if (w[0] == "table" && n.size() == 5) {
      std::string p = words16({n[0], n[1], n[2]}, 8);
      p[6] = static_cast<char>(n[3]);
      p[7] = static_cast<char>(n[4]);
      return mark(MK_TABLE, p);
    }
    // The five numbers fill the first ten bytes and the remainder up to PB_SIZE stays zero. A
    // header with other contents has to be written as a <mark>.
    if (w[0] == "page" && n.size() == 5) return mark(MK_HEADER, words16(n, PB_SIZE));
    if (w[0] == "pos" && w.size() == 1) {
      // The payload is the id of the document under construction, which a fixture cannot know in
      // advance. The pos flag makes codes() point dc_posLine at this line once its text is in
      // place.
      std::string p(4, '\0');
      memPutLong(&p[0], doc->dc_id);
      *pos = true;
      return mark(MK_DOCPOS, p);
    }
    if (w[0] == "named" && w.size() == 2) {
      // Must run before mark() appends, while bytes.size() is still where the code will begin. The
      // 3 steps over TK_MARK, the length and the sub byte to the payload, which holds four zero
      // bytes until codes() writes the id.
      named.push_back({chunk, bytes.size() + 3, w[1]});
      return mark(MK_NAMED, std::string(4, '\0'));
    }
    // The first number is the sub byte and the others are payload bytes: <mark 9 1 2> has a
    // payload of two bytes and takes seven in all. With the sub alone the payload is empty.
    if (w[0] == "mark" && !n.empty()) {
      std::string p;
      for (size_t i = 1; i < n.size(); ++i) p += static_cast<char>(n[i]);
      return mark(static_cast<int>(n[0]), p);
    }
    return fail("unknown item <" + body + ">");
  }

  // A chunk must hold whole codes.
  bool checkChunk(const std::string& c) {
    // A doubled, leading or trailing '|' leaves an empty chunk and is refused here. A line with no
    // text at all never gets this far, as codes() returns before.
    if (c.empty()) return fail("empty chunk");
    for (size_t i = 0; i < c.size();) {
      uint8_t b = static_cast<uint8_t>(c[i]);
      // The length of the code at i: four for a 241 code, payload plus five for a 243 code, one
      // for anything else. A table mark with its payload of 8 takes 13 bytes. The count byte is
      // read only if it lies inside the chunk; the next line refuses the other case.
      size_t len = b == TK_CODE ? 4 : b == TK_MARK && i + 1 < c.size() ? static_cast<uint8_t>(c[i + 1]) + 5u : 1;
      if (b == TK_MARK && i + 1 >= c.size()) return fail("a 243 code crosses a chunk");
      // This test has to come before the two below, which read the code's last bytes and would run
      // past the chunk otherwise.
      if (i + len > c.size()) return fail(std::string("a ") + (b == TK_CODE ? "241" : "243") + " code crosses a chunk");
      if (b == TK_CODE && static_cast<uint8_t>(c[i + 3]) != TK_CODE) return fail("a 241 code without its closing 241");
      if (b == TK_MARK && (static_cast<uint8_t>(c[i + len - 1]) != TK_MARK || c[i + len - 2] != c[i + 1]))
        return fail("a 243 code without its closing length and 243");
      i += len;
    }
    return true;
  }

  // Works in three passes: the text is split into byte strings, each string is checked and copied
  // into a chunk of the line, and last the named marks are created and their ids written into the
  // chunks.
  bool codes(const std::string& text, WpLineNode* line) {
    std::vector<std::string> chunks(1);
    std::vector<Named> named;
    bool pos = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '|') {
        chunks.emplace_back();
      } else if (c == '<') {
        // Only a '>' that closes an item is special. One standing elsewhere in the text is an
        // ordinary character, and the dump writes it plainly too.
        size_t end = text.find('>', i);
        if (end == std::string::npos) return fail("unclosed <");
        if (!item(text.substr(i + 1, end - i - 1), chunks.back(), named, chunks.size() - 1, &pos)) return false;
        // Leaves i on the '>', and the loop's own increment steps past it.
        i = end;
      } else {
        chunks.back().push_back(c);
      }
    }
    if (chunks.size() == 1 && chunks[0].empty()) return true;  // a line without text
    std::vector<WpTextChunk*> made;
    for (const std::string& c : chunks) {
      if (!checkChunk(c)) return false;
      WpTextChunk* k = wpChunkAppend(line, static_cast<int>(c.size()));
      if (!k) return fail("out of memory");
      // The chunk gets exactly c.size() bytes with no ending zero; readers go by ck_len.
      std::memcpy(k->ck_text, c.data(), c.size());
      made.push_back(k);
    }
    for (const Named& m : named) {
      WpMarkRec* rec = wpMarkRecNew(doc, m.name.c_str(), line);
      if (!rec) return fail("out of memory");
      // Fills in the payload bytes that item() left zero. This has to wait until the chunks exist,
      // since it writes into ck_text itself.
      memPutLong(made[m.chunk]->ck_text + m.offset, rec->mk_id);
    }
    if (pos) doc->dc_posLine = line;
    return true;
  }

  bool node(const std::string& head, const std::string& text, bool first) {
    // The words are collected in a scratch node first, so an unknown word is reported before a
    // node is added or the document's head is touched.
    WpLineNode tmp{};
    for (const std::string& w : words(head)) {
      bool known = false;
      for (const Bit& b : kKinds)
        if (w == b.name) tmp.ln_kind |= b.bit, known = true;
      for (const Bit& b : kFlags)
        if (w == b.name) tmp.ln_flags |= b.bit, known = true;
      if (known) continue;
      std::string key;
      long v;
      if (!field(w, &key, &v)) return fail("unknown word " + w);
      // kind= and flags= add to the bits set by name, so "table kind=0x4000" keeps both. The other
      // fields simply take the value, and the last one given wins.
      if (key == "fmt") tmp.ln_fmt = static_cast<uint16_t>(v);
      else if (key == "left") tmp.ln_left = static_cast<uint16_t>(v);
      else if (key == "right") tmp.ln_right = static_cast<uint16_t>(v);
      else if (key == "font") tmp.ln_font = static_cast<uint8_t>(v);
      else if (key == "kind") tmp.ln_kind |= static_cast<uint16_t>(v);
      else if (key == "flags") tmp.ln_flags |= static_cast<uint16_t>(v);
      else return fail("unknown field " + key);
    }
    WpLineNode* line;
    // The head came with the document and is refilled, not created. It must be the first node line
    // because the dump starts at the head.
    if (tmp.ln_kind & LK_HEAD) {
      if (!first) return fail("the head must be the first node");
      line = doc->dc_head;
      // codes() only appends chunks, so any text the head already has must go first.
      wpChunksFree(line);
    } else {
      // The lines form a ring, so placing a node just before the head puts it at the end. The
      // document therefore keeps the order of the notation.
      line = wpNodeNewBefore(doc->dc_head);
      if (!line) return fail("out of memory");
    }
    // Copied field by field: assigning the scratch node as a whole would overwrite the links and
    // the text pointer of a node that is already in the ring.
    line->ln_flags = tmp.ln_flags;
    line->ln_kind = tmp.ln_kind;
    line->ln_fmt = tmp.ln_fmt;
    line->ln_left = tmp.ln_left;
    line->ln_right = tmp.ln_right;
    line->ln_font = tmp.ln_font;
    return codes(text, line);
  }

  bool format(int index, const std::string& rest) {
    // The number in the notation is only a check: the record is appended, so it must equal the
    // count so far. This keeps a fixture's fmt=2 pointing at the format written as "format 2:".
    if (index != doc->dc_fmtCount) return fail("formats go in index order");
    WpFmtRec f{};
    for (const std::string& w : words(rest)) {
      std::string k;
      long v;
      if (!field(w, &k, &v)) return fail("bad format word " + w);
      if (k == "ruler") f.fm_ruler = static_cast<uint16_t>(v);
      else if (k == "indent") f.fm_indent = static_cast<int16_t>(v);
      else if (k == "right") f.fm_right = static_cast<uint16_t>(v);
      else if (k == "left") f.fm_left = static_cast<uint16_t>(v);
      else if (k == "pitch") f.fm_pitch = static_cast<uint16_t>(v);
      else if (k == "align") f.fm_align = static_cast<uint8_t>(v);
      else if (k == "spacing") f.fm_spacing = static_cast<uint8_t>(v);
      else return fail("bad format word " + w);
    }
    // Fields the line does not mention are still zero from the initializer. The dump writes all
    // seven of them, so a fixture has to spell out the zeros as well.
    return wpFmtAdd(&f, doc) ? true : fail("out of memory");
  }

  bool ruler(int index, const std::string& rest) {
    if (index != doc->dc_rulerCount) return fail("rulers go in index order");
    std::vector<std::string> stops = words(rest);
    // The stops lie in the same block as the record, so the size depends on their count. A ruler
    // without stops is allowed.
    WpRulerRec* r = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(static_cast<int>(stops.size()))));
    r->rl_count = static_cast<uint16_t>(stops.size());
    for (size_t i = 0; i < stops.size(); ++i) {
      long kind, at;
      size_t sep = stops[i].find('@');
      // A stop is kind@position: "1@1440" is kind 1 at 1440. Both halves must be complete numbers,
      // and the record is freed before a failure is reported.
      if (sep == std::string::npos || !number(stops[i].substr(0, sep), &kind) ||
          !number(stops[i].substr(sep + 1), &at)) {
        std::free(r);
        return fail("bad stop " + stops[i]);
      }
      r->rl_stops[i].rs_kind = static_cast<uint8_t>(kind);
      r->rl_stops[i].rs_pos = static_cast<uint16_t>(at);
    }
    if (wpRulerAdd(r, doc, 0)) return true;
    // The record is freed here only when it could not be added; after a successful add it belongs
    // to the document.
    std::free(r);
    return fail("out of memory");
  }

  bool build(const std::string& notation) {
    std::istringstream in(notation);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
      // A comment needs its '#' in the first column, and a blank line must be truly empty. A line
      // of spaces goes on to node parsing and fails for want of a ':'.
      if (line.empty() || line[0] == '#') continue;
      int index = 0;
      char rest[4096];
      // One converted value is enough, since the fields are taken from the line itself and not
      // from the bounded buffer. The prefix test is needed besides, because a space in a sscanf
      // pattern also matches no space at all.
      if (std::sscanf(line.c_str(), "format %d: %4095[^\n]", &index, rest) >= 1 && line.rfind("format ", 0) == 0) {
        if (!format(index, line.substr(line.find(':') + 1))) return false;
        continue;
      }
      if (line.rfind("ruler ", 0) == 0 && std::sscanf(line.c_str(), "ruler %d:", &index) == 1) {
        if (!ruler(index, line.substr(line.find(':') + 1))) return false;
        continue;
      }
      // Bits and fields hold no ':', so the first one ends them.
      size_t colon = line.find(':');
      if (colon == std::string::npos) return fail("no ':' in " + line);
      std::string head = line.substr(0, colon), text = line.substr(colon + 1);
      // Only the one space after the colon belongs to the notation. A second space is the first
      // character of the line's text.
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      if (!node(head, text, first)) return false;
      first = false;
    }
    return true;
  }
};

std::string itemText(const WpDocRec* doc, const uint8_t* p) {
  // The reverse of item(): writes the code at p in the form that builds the same bytes. Without a
  // document the marks that depend on its ids cannot be recognized and fall back to <mark>.
  char buf[64];
  uint8_t b = *p;
  if (b == TK_CODE) {
    for (const Tok& t : kCodeTypes)
      if (p[1] == t.code) {
        std::snprintf(buf, sizeof buf, "<%s %d>", t.name, p[2]);
        return buf;
      }
    std::snprintf(buf, sizeof buf, "<code %d %d>", p[1], p[2]);
    return buf;
  }
  if (b == TK_MARK) {
    // The payload starts three bytes in, after TK_MARK, the length and the sub byte. A known sub
    // with an unexpected length is not given its short form but written out byte by byte.
    int len = p[1], sub = p[2];
    const uint8_t* d = p + 3;
    if (sub == MK_TABLE && len == 8) {
      std::snprintf(buf, sizeof buf, "<table %d %d %d %d %d>", memGetUShort(d), memGetUShort(d + 2),
                    memGetUShort(d + 4), d[6], d[7]);
      return buf;
    }
    if (sub == MK_HEADER && len == PB_SIZE) {
      bool zero = true;
      // <page> has room for the first five words only. If anything from PB_COUNTERS on is not
      // zero, the short form would lose it, so the header is shown as a <mark> with all its bytes.
      for (int i = PB_COUNTERS; i < PB_SIZE; ++i) zero = zero && d[i] == 0;
      if (zero) {
        std::snprintf(buf, sizeof buf, "<page %d %d %d %d %d>", memGetUShort(d), memGetUShort(d + 2),
                      memGetUShort(d + 4), memGetUShort(d + 6), memGetUShort(d + 8));
        return buf;
      }
    }
    // An id that is not this document's own must stay visible, so it goes to the general form. The
    // same holds below for a named mark whose id is not in the document's list.
    if (sub == MK_DOCPOS && len == 4 && doc && memGetULong(d) == doc->dc_id) return "<pos>";
    if (sub == MK_NAMED && len == 4 && doc)
      for (const WpMarkRec* m = doc->dc_marks; m; m = m->mk_next)
        if (m->mk_id == memGetULong(d)) return std::string("<named ") + m->mk_name + ">";
    // The general form: the sub and then each payload byte in decimal, which item() reads back
    // unchanged.
    std::string s = "<mark " + std::to_string(sub);
    for (int i = 0; i < len; ++i) s += " " + std::to_string(d[i]);
    return s + ">";
  }
  if (b >= TK_FIRST) {
    for (const Tok& t : kTokens)
      if (b == t.code) return std::string("<") + t.name + ">";
  }
  // '<' and '|' are part of the notation, so as text they are written as <60> and <124>. Bytes
  // outside printable ASCII are written as numbers too.
  if (b >= 32 && b < 127 && b != '<' && b != '|') return std::string(1, static_cast<char>(b));
  return "<" + std::to_string(b) + ">";
}

}  // namespace

// The caller owns the result and frees it with wpDocFree. On failure the partial document is freed
// here, null is returned, and the reason goes to error if one was passed.
WpDocRec* wpTestBuild(const std::string& notation, std::string* error) {
  Builder b;
  b.doc = wpDocNew("test");
  if (!b.doc) {
    if (error) *error = "out of memory";
    return nullptr;
  }
  if (!b.build(notation)) {
    if (error) *error = b.error;
    wpDocFree(b.doc);
    return nullptr;
  }
  return b.doc;
}

// Writes the line's chunks with '|' between them, so a test sees where the text is split as well
// as what it says.
std::string wpTestDumpCodes(const WpDocRec* doc, const WpLineNode* line) {
  std::string s;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    if (c != line->ln_text) s += "|";
    for (int i = 0; i < c->ck_len;) {
      int len = wpCodeLen(c->ck_text + i);
      if (i + len > c->ck_len) len = 1;  // a code crossing the chunk: shown byte by byte
      s += len > 1 ? itemText(doc, c->ck_text + i) : itemText(nullptr, c->ck_text + i);
      i += len;
    }
  }
  return s;
}

std::string wpTestDumpLine(const WpDocRec* doc, const WpLineNode* line) {
  std::string head;
  auto add = [&](const std::string& w) { head += (head.empty() ? "" : " ") + w; };
  // Works on copies of the bits and clears each one as its word is written. What remains has no
  // name and comes out as a hex field, so no bit is lost from the dump.
  uint16_t kinds = line->ln_kind, flags = line->ln_flags;
  for (const Bit& b : kKinds)
    if (kinds & b.bit) add(b.name), kinds &= static_cast<uint16_t>(~b.bit);
  for (const Bit& b : kFlags)
    if (flags & b.bit) add(b.name), flags &= static_cast<uint16_t>(~b.bit);
  char buf[32];
  if (kinds) std::snprintf(buf, sizeof buf, "kind=0x%04x", kinds), add(buf);
  if (flags) std::snprintf(buf, sizeof buf, "flags=0x%04x", flags), add(buf);
  // Fields that are zero are left out, so a fixture that writes "left=0" would not dump back to
  // itself.
  if (line->ln_fmt) add("fmt=" + std::to_string(line->ln_fmt));
  if (line->ln_left) add("left=" + std::to_string(line->ln_left));
  if (line->ln_right) add("right=" + std::to_string(line->ln_right));
  if (line->ln_font) add("font=" + std::to_string(line->ln_font));
  std::string codes = wpTestDumpCodes(doc, line);
  std::string s = head.empty() ? ":" : head + " :";
  if (!codes.empty()) s += " " + codes;
  return s;
}

// Writes formats, then rulers, then the lines from the head on. Slot 0 of both tables is skipped,
// as fixtures number theirs from 1, and empty slots are passed over.
std::string wpTestDump(const WpDocRec* doc) {
  std::string s;
  for (int i = 1; i < doc->dc_fmtCount; ++i) {
    const WpFmtRec* f = doc->dc_fmts[i];
    if (!f) continue;
    char buf[160];
    std::snprintf(buf, sizeof buf, "format %d: ruler=%d indent=%d right=%d left=%d pitch=%d align=%d spacing=%d\n", i,
                  f->fm_ruler, f->fm_indent, f->fm_right, f->fm_left, f->fm_pitch, f->fm_align, f->fm_spacing);
    s += buf;
  }
  for (int i = 1; i < doc->dc_rulerCount; ++i) {
    const WpRulerRec* r = doc->dc_rulers[i];
    if (!r) continue;
    s += "ruler " + std::to_string(i) + ":";
    for (int k = 0; k < r->rl_count; ++k)
      s += " " + std::to_string(r->rl_stops[k].rs_kind) + "@" + std::to_string(r->rl_stops[k].rs_pos);
    s += "\n";
  }
  // The loop tests at the bottom because it starts on the node that also ends it: a document with
  // nothing but its head still yields one line.
  const WpLineNode* l = doc->dc_head;
  do {
    s += wpTestDumpLine(doc, l) + "\n";
    l = l->ln_next;
  } while (l != doc->dc_head);
  return s;
}

WpLineNode* wpTestLine(const WpDocRec* doc, int n) {
  WpLineNode* l = doc->dc_head;
  for (int i = 0; i < n; ++i) {
    l = l->ln_next;
    if (l == doc->dc_head) return nullptr;
  }
  return l;
}

// The head is not counted, so the result is also the highest index wpTestLine accepts.
int wpTestLineCount(const WpDocRec* doc) {
  int n = 0;
  for (const WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next) ++n;
  return n;
}

// Walks from the head again for each index, which is quadratic but of no matter at fixture size.
// Gives -1 for a line that is not in the ring.
int wpTestLineIndex(const WpDocRec* doc, const WpLineNode* line) {
  for (int i = 0; i <= wpTestLineCount(doc); ++i)
    if (wpTestLine(doc, i) == line) return i;
  return -1;
}

// Puts the cursor k steps into line n of doc, or at the line's end for a negative k. The line must
// exist, as wpTestLine gives null past the last one.
void wpTestCursorTo(const WpDocRec* doc, int n, int k) {
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = wpTestLine(doc, n);
  wpPosRecount();
  if (k < 0) wpCursorLineEnd();
  for (int i = 0; i < k; ++i) wpCursorNextChar();
}

// The raw bytes with the chunks run together. Use wpTestChunkLens beside it when the split
// matters.
std::string wpTestBytes(const WpLineNode* line) {
  std::string s;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    s.append(reinterpret_cast<const char*>(c->ck_text), c->ck_len);
  return s;
}

std::vector<int> wpTestChunkLens(const WpLineNode* line) {
  std::vector<int> v;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) v.push_back(c->ck_len);
  return v;
}

// A file that cannot be opened gives an empty string and no failure, so the test has to notice
// that itself. Binary mode keeps the bytes as they are on disk.
std::string wpTestData(const std::string& name) {
  std::ifstream in(std::string(KORVE_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- fakes -------------------------------------------------------------------------

const char* const wpTestUntitled = "untitled";

namespace {
// The module's message tables laid out as an overlay holds them: each table
// {u16 count c, c + 1 u16 start offsets[, c u16 linked numbers for table 2]};
// table 0's texts in pool 0, tables 1 and 2 in pool 1 (which starts with two
// zero bytes). Texts stand at the entries the Parts read.
struct FakeTexts {
  // The thousands choose the table and the rest the entry: 1138 is entry 138 of table 1.
  std::map<int, std::string> texts;  // message number (0..2999) -> text
  // These vectors own the bytes that the MsgTables pointers lead to. Each call of get() rebuilds
  // them, so pointers from an earlier call must not be used afterwards.
  std::vector<uint8_t> table[3], pool[2];
  MsgTables tables{};
  const MsgTables* get() {
    pool[0].clear();
    pool[1].assign(2, 0);
    for (int t = 0; t < 3; ++t) {
      int count = 0;
      // The map is sorted, so the last match is the highest entry in the table. With 1154 as the
      // highest number, table 1 gets 155 entries.
      for (const auto& [n, text] : texts)
        if (n / 1000 == t) count = n % 1000 + 1;
      table[t].clear();
      if (!count) continue;
      std::vector<uint8_t>& p = pool[t ? 1 : 0];
      std::vector<uint8_t>& tab = table[t];
      // Two bytes for the count, two for each of count + 1 starts, and in table 2 two more per
      // entry, left zero. Three entries take 10 bytes, or 16 in table 2.
      tab.assign(2 + 2 * (count + 1) + (t == 2 ? 2 * count : 0), 0);
      memPutShort(tab.data(), count);
      for (int e = 0; e <= count; ++e) {
        // The start is written even where no text exists, so an unused entry begins where the next
        // one does. The extra round at e == count records where the last text ends.
        memPutShort(tab.data() + 2 + 2 * e, static_cast<int>(p.size()));
        auto it = texts.find(t * 1000 + e);
        if (e == count || it == texts.end()) continue;
        p.insert(p.end(), it->second.begin(), it->second.end());
        p.push_back(0);
      }
    }
    // The pointers are taken only now: tables 1 and 2 share a pool, so adding texts for the second
    // may move what the first put there.
    for (int t = 0; t < 3; ++t) {
      tables.table[t] = table[t].empty() ? nullptr : table[t].data();
      tables.tableSize[t] = static_cast<uint32_t>(table[t].size());
    }
    for (int i = 0; i < 2; ++i) {
      tables.pool[i] = pool[i].data();
      tables.poolSize[i] = static_cast<uint32_t>(pool[i].size());
    }
    return &tables;
  }
};
// Null while nothing is installed; wpTestMessageSet and wpTestMessagesRemove both test for that.
FakeTexts* fakeTexts;
FakeTexts* fakeShared;

// The texts of the operations' messages: "m<number>", with the value's format
// where the message takes one.
const std::map<int, std::string> kOpTexts = {
    {47, "B"},  {48, "U"},  {49, "BU"},  {80, "PDTNLRCFS;"},  {86, "UB"},  {162, "off"},  {164, "on"},
    {186, "m186"},  {192, "Greek"},  {193, "LineDraw"},  {194, "BlockDraw"},  {195, "Gothic"},  {196, "Script"},
    {197, "SmallCaps"},  {1138, "m1138 %s"},  {1149, "b"},  {1150, "u"},  {1153, "m1153 %d"},  {1154, "m1154 %d"},
    {2035, "m2035"},  {2050, "m2050"},  {2164, "m2164"},  {2170, "m2170"},  {2179, "m2179"},  {2191, "m2191"},
    {2192, "m2192"},
};
const std::map<int, std::string> kSharedTexts = {
    {34848, "m34848"}, {34851, "m34851"}, {34968, "m34968 %d"}, {34969, "m34969"},
};
}  // namespace

void wpTestMessagesInstall() {
  // Makes a second install harmless: the earlier tables are forgotten and freed before their
  // pointers are overwritten.
  wpTestMessagesRemove();
  fakeTexts = new FakeTexts;
  fakeTexts->texts = {{WP_MSG_UNTITLED, wpTestUntitled}, {2259, "short paper"}};
  fakeTexts->texts.insert(kOpTexts.begin(), kOpTexts.end());
  msgSetModule(fakeTexts->get());
  fakeShared = new FakeTexts;
  // Shared numbers have bit 0x8000 set, which is taken off for the lookup: 34848 becomes 2080,
  // which is entry 80 of table 2.
  for (const auto& [n, text] : kSharedTexts) fakeShared->texts[n & 0x7FFF] = text;
  msgSetShared(fakeShared->get());
}

void wpTestMessageSet(int number, const char* text) {
  FakeTexts* t = number & 0x8000 ? fakeShared : fakeTexts;
  if (!t) return;
  // Has to come before get(), which clears and refills the storage the message code may still be
  // pointing into.
  msgForgetTables(&t->tables);
  t->texts[number & 0x7FFF] = text;
  if (t == fakeShared) msgSetShared(t->get());
  else msgSetModule(t->get());
}

void wpTestMessagesRemove() {
  for (FakeTexts** t : {&fakeTexts, &fakeShared}) {
    if (!*t) continue;
    // The tables are forgotten before they are deleted, for the same reason as in
    // wpTestMessageSet.
    msgForgetTables(&(*t)->tables);
    delete *t;
    *t = nullptr;
  }
  msgSetModule(nullptr);
  msgSetShared(nullptr);
}

// ---- the recording display and the printer -----------------------------------------------------

std::vector<std::string> wpTestCalls;

// Each replaced call adds its name and arguments to wpTestCalls, so a test can compare what was
// asked of the display, in order. Nothing is drawn.
void wpTestDisplayInstall() {
  wpTestCalls.clear();
  wpCoreUp.redisplay = [](int clear, int frame) {
    wpTestCalls.push_back("redisplay " + std::to_string(clear) + " " + std::to_string(frame));
  };
  wpCoreUp.redisplayArea = [](int r1, int r2, int c1, int c2, int clear) {
    wpTestCalls.push_back("area " + std::to_string(r1) + " " + std::to_string(r2) + " " + std::to_string(c1) + " " +
                          std::to_string(c2) + " " + std::to_string(clear));
  };
  wpCoreUp.drawRuler = [](int row) { wpTestCalls.push_back("ruler " + std::to_string(row)); };
  wpCoreUp.hScrollSync = []() { wpTestCalls.push_back("hsync"); };
  wpCoreUp.vScrollSync = []() { wpTestCalls.push_back("vsync"); };
  wpCoreUp.paraNumText = [](const uint8_t* payload, char* out) {
    // The payload's first byte is the level count, then one counter a byte.
    std::string t;
    // A payload of 2, 3, 1 gives "3.1". At most fifteen levels are read, and out must have room
    // for 256 bytes.
    for (int i = 0; i < payload[0] && i < 15; ++i) t += (i ? "." : "") + std::to_string(payload[1 + i]);
    std::snprintf(out, 256, "%s", t.c_str());
    return out;
  };
  wpCoreUp.reformatAtCursor = [](int repaint) {
    wpTestCalls.push_back("reformat " + std::to_string(repaint));
    // No layout is done, but the cursor's line loses its LN_REFORMAT flag, so code that looks at
    // the flag afterwards finds the request met.
    if (WpLineNode* l = wpCtx.cx_cur.cu_line) l->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
  };
  wpCoreUp.fontIndicator = []() { wpTestCalls.push_back("font"); };
  wpCoreUp.modeIndicators = []() { wpTestCalls.push_back("modes"); };
  wpCoreUp.redisplayCurLine = []() { wpTestCalls.push_back("curline"); };
  wpCoreUp.drawLine = [](WpLineNode*, int row, int) { wpTestCalls.push_back("line " + std::to_string(row)); };
}

WpTestPrinter wpTestPrinter;

// The calls look at wpTestPrinter each time they run, so a test can fill in fonts and resolution
// after the install. Installing again clears those and the counts.
void wpTestPrinterInstall() {
  wpTestPrinter = WpTestPrinter{};
  wpPrintUp.resolution = []() { return wpTestPrinter.resolution; };
  wpPrintUp.fontMatch = [](PrFont* r, int* substituted) {
    ++wpTestPrinter.matches;
    *substituted = 0;
    // With no fonts set up, a match fails outright. Otherwise an unknown name falls back to the
    // first font and is reported as substituted.
    if (wpTestPrinter.fonts.empty()) return 0;
    const WpTestFont* f = &wpTestPrinter.fonts[0];
    bool found = false;
    for (const WpTestFont& k : wpTestPrinter.fonts)
      if (!found && k.name == r->pf_name) f = &k, found = true;
    *substituted = !found;
    r->pf_kind = 2;
    r->pf_advance = static_cast<uint16_t>(f->advance);
    r->pf_measures[1] = static_cast<int16_t>(f->height);
    if (!f->widths.empty()) {
      // The caller gets its own copy, which fontRelease frees. A width table that is not empty
      // must hold 256 entries, as that many are copied.
      r->pf_widths = static_cast<int16_t*>(std::calloc(256, sizeof(int16_t)));
      std::memcpy(r->pf_widths, f->widths.data(), 256 * sizeof(int16_t));
    }
    return 1;
  };
  wpPrintUp.fontRelease = [](PrFont* r) {
    ++wpTestPrinter.releases;
    std::free(r->pf_widths);
    // With the pointer cleared, releasing the same font twice frees nothing twice.
    r->pf_widths = nullptr;
  };
}

int wpTestAllocCalls;
static int allocFailAt;

static void* testAlloc(size_t n) {
  ++wpTestAllocCalls;
  // Counts down to a single failure: with 3, two calls succeed, the third returns null, and later
  // ones succeed again because the counter rests at zero.
  if (allocFailAt > 0 && --allocFailAt == 0) return nullptr;
  return memAllocZero(n);
}

void wpTestAllocFailAt(int n) { allocFailAt = n; }
// Clears any failure already set, so wpTestAllocFailAt has to be called after this.
void wpTestAllocInstall() {
  wpTestAllocCalls = 0;
  allocFailAt = 0;
  wpAllocHook = testAlloc;
}

void wpTestPaperUse(double width, double height) {
  paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf");
  paperPrinter = PaperPrinter{1, 8, 1};  // the automatic feed, letter
  prefPaper = PaperRec{};
  prefPaper.pp_bin = 8;
  prefPaper.pp_size = PAPER_SIZE_CUSTOM;
  prefPaper.pp_custom = 1;
  prefPaper.pp_width = width;
  prefPaper.pp_height = height;
  prefPaper.pp_orient = PAPER_PORTRAIT;
}

// The record made by wpTestPrefs, remembered apart from wpCtx.cx_prefs so that it can be freed
// even after a test has pointed the context elsewhere.
static WpPrefs* testPrefs;

WpPrefs* wpTestPrefs() {
  wpTestPrefsFree();
  WpPrefs* p = static_cast<WpPrefs*>(std::calloc(1, sizeof(WpPrefs)));
  p->pf_ruler = static_cast<WpRulerRec*>(std::calloc(1, wpRulerSize(2)));
  p->pf_ruler->rl_count = 2;
  p->pf_ruler->rl_stops[0] = {1, 1440};
  p->pf_ruler->rl_stops[1] = {2, 2880};
  p->pf_left = 1440;
  p->pf_right = 10080;
  p->pf_align = 1;
  p->pf_spacing = 2;
  p->pf_pitch = 10;
  p->pf_firstSect = 1;
  p->pf_tableGap = 720;
  p->pf_pageWordA = 1;
  p->pf_noteFont = 1;
  p->pf_keepLines = 2;
  p->pf_optA = 1;
  p->pf_optB = 2;
  p->pf_optC = 3;
  p->pf_viewOpts.idxLeft = 720;
  p->pf_viewOpts.idxRight = 9360;
  p->pf_viewOpts.tocRight = 9360;
  WpPageFmt& f = p->pf_pageFmt;
  f.pageNumStyle = 1;
  f.leftMargin = f.rightMargin = 1440;
  f.topMargin = f.bottomMargin = 1440;
  // The page is given twice and the two must agree: 12240 by 15840 twips is 8.5 by 11.0 inches at
  // 1440 to the inch, as in f.paper below.
  f.pageWidth = 12240;
  f.pageHeight = 15840;
  f.lineDensity = 1;
  f.linesPerPage = 54;
  f.paper.pp_width = 8.5;
  f.paper.pp_height = 11.0;
  f.paper.pp_orient = PAPER_PORTRAIT;
  f.paper.pp_bin = 1;
  testPrefs = p;
  wpCtx.cx_prefs = p;
  return p;
}

void wpTestPrefsFree() {
  if (!testPrefs) return;
  // The context is cleared only if it still points at this record; another one set by a test is
  // left alone. The ruler and texts are freed before the record that leads to them.
  if (wpCtx.cx_prefs == testPrefs) wpCtx.cx_prefs = nullptr;
  std::free(testPrefs->pf_ruler);
  for (char*& t : testPrefs->pf_texts) std::free(t);
  wpPageFmtFreeTexts(&testPrefs->pf_pageFmt);
  std::free(testPrefs);
  testPrefs = nullptr;
}

// Returns the globals the tests change to their starting values. It runs before and after each
// test, so a replaced call or a pending allocation failure does not carry over.
void wpTestReset() {
  wpTestPrefsFree();
  wpPrefFontsFree();
  wpPrintUpcallsReset();
  wpCtxReset();
  wpWalker = WpTextWalker{};
  wpHideFlags = WP_HIDE_FLAGS_START;
  wpHideKinds = WP_HIDE_KINDS_START;
  wpCoreUpcallsReset();
  // Edits renumber unless a test switches pagination while editing on.
  wpAutoPaginate = 0;
  wpAllocHook = memAllocZero;
  wpTestAllocCalls = 0;
  allocFailAt = 0;
  paperReset();
  paperPrinter = PaperPrinter{};
  prefPaper = PaperRec{};
  prefPaper.pp_bin = PAPER_NONE;
  msgEnabled = 0;
  msgErrorCount = 0;
  msgLastText[0] = '\0';
}

void WpTest::SetUp() {
  // The reset comes first because it also undoes the replaced calls. The recording display and
  // printer go in after wpUpInstall, so theirs are the functions left in any slot both fill.
  wpTestReset();
  wpUpInstall();  // the lower floors' calls up, as the program's start fills them
  wpTestMessagesInstall();
  wpTestDisplayInstall();
  wpTestPrinterInstall();
  wpTestPrefs();
}

void WpTest::TearDown() {
  // Documents made with build() belong to the fixture and are freed here; a test must not free
  // them itself.
  for (WpDocRec* d : docs) wpDocFree(d);
  docs.clear();
  wpTestMessagesRemove();
  wpTestReset();
}

// The notation's lines without comments and blank lines, each ended by a newline.
static std::string wpTestCanonical(const std::string& notation) {
  std::istringstream in(notation);
  std::string line, out;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out += line + "\n";
  return out;
}

WpDocRec* WpTest::build(const std::string& notation) {
  std::string error;
  WpDocRec* d = wpTestBuild(notation, &error);
  // EXPECT_NE records the failure but does not stop the test, so the null check below is still
  // needed.
  EXPECT_NE(d, nullptr) << error;
  if (!d) return nullptr;
  docs.push_back(d);
  // Every fixture dumps back to itself (the bare head, when the notation gave
  // none, left out).
  std::string dump = wpTestDump(d), want = wpTestCanonical(notation);
  if (want.find("head ") == std::string::npos) {
    // Cuts out the bare head line with its newline, seven characters, wherever it stands; formats
    // and rulers are dumped ahead of it.
    size_t at = dump.find("head :");
    if (at != std::string::npos) dump.erase(at, dump.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(dump, want) << "the fixture does not dump back to itself";
  return d;
}

// Makes doc the current document and hands it back, so that it can wrap a call of build().
// Ownership does not change.
WpDocRec* WpTest::use(WpDocRec* doc) {
  wpCtx.cx_doc = doc;
  return doc;
}

void wpTestWindow(int top, int bottom) {
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_top = static_cast<int16_t>(top);
  w.wr_bottom = static_cast<int16_t>(bottom);
  w.wr_left = 1;
  w.wr_right = 78;
}

void wpTestFixedFont(WpDocRec* doc, int twips) {
  // The old slot is freed before its pointer is replaced by the new one.
  wpFontSlotFree(doc->dc_fonts[0]);
  WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  s->fs_fixed = static_cast<uint16_t>(twips);
  s->fs_slot = 1;
  doc->dc_fonts[0] = s;
  wpCtx.cx_cur.cu_cwStale = 1;
}

// One table of two rows and three columns between two paragraphs; the numbers at the right are
// wpTestLine indexes. Each text line of a row takes three nodes, one per column. In row 1 only the
// first cell has a second line, so nodes 6 and 7 are spacing nodes that fill up the other columns.
// The columns stand 720 apart, as in 3600 to 4320, which equals pf_tableGap in the test
// preferences.
const char* const wpTestTableDoc =
    "format 1: ruler=0 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "format 2: ruler=0 indent=0 right=3600 left=1440 pitch=10 align=1 spacing=2\n"
    "format 3: ruler=0 indent=0 right=6480 left=4320 pitch=10 align=1 spacing=2\n"
    "format 4: ruler=0 indent=0 right=9360 left=7200 pitch=10 align=1 spacing=2\n"
    "pf pe fmt=1 left=1440 right=10080 : before<eol>\n"                       // 1
    "table fmt=2 left=1440 right=3600 : <table 1 1 1 0 0>|a1<eol>\n"          // 2
    "table fmt=3 left=4320 right=6480 : <table 1 1 2 0 0>|a2<eol>\n"          // 3
    "table fmt=4 left=7200 right=9360 : <table 1 1 3 0 0>|a3<eol>\n"          // 4
    "table fmt=2 left=1440 right=3600 : <table 1 1 1 0 0>|a1b<eol>\n"         // 5
    "table spacing fmt=3 left=4320 right=6480 : <table 1 1 2 0 0>|<eol>\n"    // 6
    "table spacing fmt=4 left=7200 right=9360 : <table 1 1 3 0 0>|<eol>\n"    // 7
    "table fmt=2 left=1440 right=3600 : <table 1 2 1 0 0>|b1<eol>\n"          // 8
    "table fmt=3 left=4320 right=6480 : <table 1 2 2 0 0>|b2<eol>\n"          // 9
    "table fmt=4 left=7200 right=9360 : <table 1 2 3 0 0>|b3<eol>\n"          // 10
    "table fmt=2 left=1440 right=3600 : <table 1 2 1 0 0>|b1x<eol>\n"         // 11
    "table fmt=3 left=4320 right=6480 : <table 1 2 2 0 0>|b2x<eol>\n"         // 12
    "table fmt=4 left=7200 right=9360 : <table 1 2 3 0 0>|b3x<eol>\n"         // 13
    "pf pe fmt=1 left=1440 right=10080 : after<eod>\n";                       // 14

// ---- the real word tree ------------------------------------------------------------------

WpRealTree::WpRealTree() {
  // The stacks are set up once and then serve every later tree.
  if (!calcStack) calcStacksInit(100, 2048);
  std::vector<std::string> errors;
  EXPECT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/word.tree", built, errors));
  EXPECT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
  // The global points at a member of this object, so the destructor has to clear it before the
  // object is gone.
  cmdCurrentTree = &tree;
  cmdSystemMode = 0;
  cmdHooks.activeModule = [] { return 2; };
  cmdArgHook = wpArgScan;
  superUp.cmdCompile = [](const char* text, uint8_t* out, int size) {
    return cmdCompile(text, out, static_cast<size_t>(size));
  };
  superUp.cmdCursor = [] { return &cmdCursor; };
  superCommandHandler = wpCommandDispatch;
}

WpRealTree::~WpRealTree() {
  cmdCurrentTree = nullptr;
  cmdArgHook = nullptr;
  cmdHooksReset();
  superUpcallsReset();
  superCommandHandler = nullptr;
}

// ---- the headless screen and typed keys -------------------------------------------
std::string wpTestRowText(int row) {
  // Rows count from 1 here and from 0 in gioCellsRead. Trailing blanks are dropped, so an empty
  // row, like a failed read, gives an empty string.
  char buf[81] = {};
  const int n = gioCellsRead(0, row - 1, buf, 80);
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

static std::deque<GioEvent> wpTestFed;
static int (*wpTestKeySourceBefore)(int wait);
static int wpTestFedSource(int wait) {
  // Only a waiting read takes a fed event. A mere poll goes to the earlier source, as does any
  // read once the queue is empty.
  if (wait && !wpTestFed.empty()) {
    // The whole event is stored, not just its code, because a mouse event also carries a row and
    // column.
    keyEvent = wpTestFed.front();
    wpTestFed.pop_front();
    return keyEvent.code;
  }
  return wpTestKeySourceBefore(wait);
}

void wpTestKeysInstall() {
  wpTestFed.clear();
  // Install and remove must come in pairs: a second install would save wpTestFedSource as its own
  // predecessor, and an empty queue would then make it call itself without end.
  wpTestKeySourceBefore = keySource;
  keySource = wpTestFedSource;
}

void wpTestKeysRemove() {
  wpTestFed.clear();
  // Does nothing to keySource if no install took place, which happens when SetUp stops early.
  if (wpTestKeySourceBefore) keySource = wpTestKeySourceBefore;
  wpTestKeySourceBefore = nullptr;
}

void wpTestKeys(std::initializer_list<int> codes) {
  for (int code : codes) {
    GioEvent e{};
    e.code = code;
    e.source = EV_SRC_KEYBOARD;
    wpTestFed.push_back(e);
  }
}

// Goes into the same queue as the keys, so clicks and keys are read in the order the test fed
// them.
void wpTestMouse(int code, int row, int col) {
  GioEvent e{};
  e.code = code;
  e.source = EV_SRC_POINTER;
  e.row = row;
  e.col = col;
  e.flags = 1;
  wpTestFed.push_back(e);
}

// Lets a test check that the code under test has read all it was fed.
int wpTestKeysLeft() { return static_cast<int>(wpTestFed.size()); }

int wpTestBeeps;

void WpScreenTest::SetUp() {
  WpTest::SetUp();
  // A fatal failure inside a helper only leaves that helper. The macro makes SetUp return as well,
  // so the steps that need a screen do not run without one.
  ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
  keyUpcallsReset();
  // Naps return at once, so the tests do not wait in real time.
  keyUp.nap = [](int) {};
  keyReset();
  wpTestKeysInstall();
  ASSERT_NO_FATAL_FAILURE(builtNamesBind());
  superStateReset();
  superLayoutFromScreen(80, 25);
  superHooksInit();
  wpDispatchReset();
  wpStartCallsReset();
  wpMoveReset();
  wpTestBeeps = 0;
  // Beeps are counted instead of sounded. The counter is public, so a test can check that a
  // refused key beeped.
  noiseSound = [](int) { ++wpTestBeeps; };
}

void WpScreenTest::TearDown() {
  noiseSound = nullptr;
  msgShowReset();
  superHooksInit();
  superHookGlobalsReset();
  superStateReset();
  wpDispatchReset();
  wpStartCallsReset();
  builtNamesUnbind();
  wpTestKeysRemove();
  keyReset();
  keyUpcallsReset();
  headlessScreenClose();
  // The base class comes last, as it frees the documents and resets the context the screen parts
  // above were working on.
  WpTest::TearDown();
}
