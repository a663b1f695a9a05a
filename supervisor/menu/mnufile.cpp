// Reading and writing menu files. The reader takes the whole file into
// memory and hands out one element at a time from either form, so the
// structure is read by one piece of code; every length, offset and index of
// the file is checked against the bytes that are there, and running out of
// elements where more are required is an error, never a loop. The writer
// lists the elements once and encodes them in the form asked for.
#include "supervisor/menu/mnufile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "supervisor/menu/mnu.h"
#include "supervisor/base/update.h"

namespace {

const char TEXT_MAGIC[] = "mnuascii";
const char BINARY_MAGIC[] = "mnubinar";
enum { MAGIC_LEN = 8, FILE_LIMIT = 64 << 20 };

// The keywords of the bracket lines and the codes they stand for.
struct Keyword {
  const char* word;
  int code;
};
const Keyword keywords[] = {
    {"ROOTMENU", MNU_T_ROOTMENU}, {"ITEM", MNU_T_ITEM},         {"ENDITEMS", MNU_T_ENDITEMS},
    {"LANGS", MNU_T_LANGS},       {"USERMODES", MNU_T_USERMODES}, {"SUBMENU", MNU_T_SUBMENU},
    {"VALUES", MNU_T_VALUES},
};

const char* keywordOf(int code) {
  for (const Keyword& k : keywords)
    if (k.code == code) return k.word;
  return "";
}

bool isWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Reads a whole file. 0 with its bytes, or the kind codes -2 (cannot be
// opened or read), -3 (no name), 4 (too large for memory).
int loadFile(const char* name, std::vector<uint8_t>* bytes) {
  if (!name || !*name) return -3;
  if (std::strlen(name) >= FILE_PATH_MAX) return -2;
  FileRec f;
  std::memset(&f, 0, sizeof f);
  f.handle = -1;
  std::memcpy(f.path, name, std::strlen(name) + 1);
  if (!fileOpen(&f, FM_READ)) return -2;
  long size = fileSeekEnd(&f);
  int r = 0;
  if (size < 0) {
    r = -2;
  } else if (size > FILE_LIMIT) {
    r = MNU_R_MEMORY;
  } else {
    bytes->resize(static_cast<size_t>(size));
    if (size > 0 && (!fileReadAt(0, size, bytes->data(), &f) || fileCount != size)) r = -2;
  }
  fileClose(&f);
  return r;
}

int kindOf(const std::vector<uint8_t>& b) {
  if (b.size() < MAGIC_LEN) return -5;
  if (std::memcmp(b.data(), TEXT_MAGIC, MAGIC_LEN) == 0) return 0;
  if (std::memcmp(b.data(), BINARY_MAGIC, MAGIC_LEN) == 0) return 1;
  return -1;
}

uint32_t getU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One per-language value held until its block closes.
struct Pending {
  int id;
  std::string qualifier;
  std::string value;
};

struct Reader {
  const std::vector<uint8_t>* bytes;
  int binary;
  MnuReadStatus* status;
  MnuMenu* menu;
  std::string language, userMode;  // empty: not limited
  int langIndex = 0, modeIndex = 0;
  // Text form: the next line.
  size_t pos = 0;
  long line = 0;
  // Binary form: the index and the next token of it.
  std::vector<uint32_t> offsets, lengths;
  size_t next = 0;
  long consumed = 0;
  // The element just read.
  int code = 0;
  std::string qualifier, text;
  int32_t num = 0;
  std::vector<Pending> pending;  // most recent first
};

int16_t clamp16(long v) { return static_cast<int16_t>(v > 32767 ? 32767 : v); }

// ---- Text form ----

// Parses one line (leading blanks gone) into the element. 0 or an error.
int parseLine(Reader& r, const char* s, size_t n) {
  size_t i = 1;
  if (s[0] == '[') {
    while (i < n && isWordChar(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n || s[i] != ']') return MNU_R_FORM;
    std::string word(s + 1, i - 1);
    for (const Keyword& k : keywords)
      if (word == k.word) {
        r.code = k.code;
        return 0;
      }
    r.code = MNU_T_UNKNOWN;
    return MNU_R_KEYWORD;
  }
  if (s[0] == '{' || s[0] == '}') {
    while (i < n && isWordChar(static_cast<unsigned char>(s[i]))) ++i;
    while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
    if (i != n) return MNU_R_FORM;
    r.code = s[0] == '{' ? MNU_T_OPEN : MNU_T_CLOSE;
    return 0;
  }
  if (s[0] != '$') return MNU_R_FORM;
  while (i < n && isWordChar(static_cast<unsigned char>(s[i]))) ++i;
  int id = mnuAttrByName(std::string(s + 1, i - 1).c_str());
  if (id < 0) return MNU_R_ATTRNAME;
  while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  if (i >= n || s[i] != '=') return MNU_R_FORM;
  ++i;
  while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  r.qualifier.clear();
  if (id & (MNU_A_LANG | MNU_A_USER)) {
    size_t q = i;
    while (i < n && isWordChar(static_cast<unsigned char>(s[i]))) ++i;
    if (i == q || i - q > MNU_QUALIFIER_MAX) return MNU_R_FORM;
    r.qualifier.assign(s + q, i - q);
    while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  }
  if (mnuAttrIsText(id)) {
    if (i >= n) return MNU_R_FORM;
    r.text.assign(s + i, n - i);
  } else {
    // A decimal integer at the start of the rest of the line.
    int sign = 1;
    if (i < n && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? -1 : 1;
    if (i >= n || s[i] < '0' || s[i] > '9') return MNU_R_FORM;
    long long v = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      if (v < 0x80000000LL) v = v * 10 + (s[i] - '0');
      ++i;
    }
    v *= sign;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    r.num = static_cast<int32_t>(v);
  }
  r.code = id;
  return 0;
}

int nextText(Reader& r) {
  const std::vector<uint8_t>& b = *r.bytes;
  for (;;) {
    if (r.pos >= b.size() || b[r.pos] == 26) {  // a Ctrl-Z ends the text
      r.code = MNU_T_EOF;
      return 0;
    }
    const uint8_t* start = b.data() + r.pos;
    const void* lf = std::memchr(start, '\n', b.size() - r.pos);
    size_t len = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - start) : b.size() - r.pos;
    r.pos += len + (lf ? 1 : 0);
    if (len > 0 && start[len - 1] == '\r') --len;
    ++r.line;
    r.status->position = clamp16(r.line);
    r.status->text[0] = 0;
    if (len > MNU_LINE_MAX) return MNU_R_FORM;  // refused, not cut
    const char* s = reinterpret_cast<const char*>(start);
    size_t i = 0;
    while (i < len && isBlank(static_cast<unsigned char>(s[i]))) ++i;
    size_t shown = len - i < size_t{MNU_STATUS_TEXT} ? len - i : size_t{MNU_STATUS_TEXT};
    std::memcpy(r.status->text, s + i, shown);
    r.status->text[shown] = 0;
    if (i == len || s[i] == '#') continue;
    return parseLine(r, s + i, len - i);
  }
}

// ---- Binary form ----

// Checks the index against the file and keeps it. 0 or 5.
int loadIndex(Reader& r) {
  const std::vector<uint8_t>& b = *r.bytes;
  uint64_t size = b.size();
  if (size < MAGIC_LEN + 4 + 4) return MNU_R_READ;
  uint64_t indexSize = getU32(b.data() + size - 4);
  if (indexSize < 4 || indexSize > size - MAGIC_LEN - 4) return MNU_R_READ;
  uint64_t at = size - 4 - indexSize;
  uint64_t n = getU32(b.data() + at);
  if (4 + 8 * n != indexSize) return MNU_R_READ;
  uint64_t elements = at - MAGIC_LEN;
  r.offsets.reserve(n);
  r.lengths.reserve(n);
  for (uint64_t k = 0; k < n; ++k) {
    const uint8_t* pair = b.data() + at + 4 + 8 * k;
    uint64_t off = getU32(pair), len = getU32(pair + 4);
    if (len < 2 || off + len > elements) return MNU_R_READ;
    r.offsets.push_back(static_cast<uint32_t>(off));
    r.lengths.push_back(static_cast<uint32_t>(len));
  }
  return 0;
}

// The zero-ended text at p inside the token's end; 0 when it has no end.
int tokenText(const uint8_t* p, const uint8_t* end, std::string* out) {
  const void* z = std::memchr(p, 0, static_cast<size_t>(end - p));
  if (!z) return 0;
  out->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(z) - p));
  return 1;
}

int nextBinary(Reader& r) {
  if (r.next >= r.offsets.size()) {
    r.code = MNU_T_EOF;
    return 0;
  }
  const uint8_t* tok = r.bytes->data() + MAGIC_LEN + r.offsets[r.next];
  const uint8_t* end = tok + r.lengths[r.next];
  r.consumed += r.lengths[r.next];
  ++r.next;
  r.status->position = clamp16(1 + r.consumed);
  int code = static_cast<int16_t>((tok[0] << 8) | tok[1]);
  if (code < 0) {
    r.code = code;
    return 0;
  }
  int id = mnuAttrIdOf(code);
  if (id < 0) return MNU_R_ATTRNAME;
  const uint8_t* p = tok + 2;
  r.qualifier.clear();
  if (id & (MNU_A_LANG | MNU_A_USER)) {
    if (!tokenText(p, end, &r.qualifier) || r.qualifier.empty() || r.qualifier.size() > MNU_QUALIFIER_MAX)
      return MNU_R_FORM;
    p += r.qualifier.size() + 1;
  }
  if (mnuAttrIsText(id)) {
    if (!tokenText(p, end, &r.text) || r.text.empty()) return MNU_R_FORM;
  } else {
    if (end - p < 4) return MNU_R_FORM;
    r.num = static_cast<int32_t>(getU32(p));
  }
  r.code = id;
  return 0;
}

int next(Reader& r) { return r.binary ? nextBinary(r) : nextText(r); }

// ---- Structure ----

int setValue(Reader& r, MnuMenu* m, int item, int userMode, int lang, int id, const std::string& text) {
  MnuValue v;
  if (mnuAttrIsText(id)) v.text = text.c_str();
  else v.num = r.num;
  return mnuAttrSet(m, item, userMode, lang, id, &v);
}

// Holds a per-language value back: with a language asked for, its text takes
// the place of the "DEFAULT" text before it and other languages are dropped.
int holdValue(Reader& r) {
  if (r.text.size() > MNU_VALUE_MAX) return MNU_R_FORM;
  auto same = r.pending.end();
  for (auto p = r.pending.begin(); p != r.pending.end(); ++p)
    if (p->id == r.code) {
      same = p;
      break;
    }
  if (r.language.empty()) {
    r.pending.insert(r.pending.begin(), Pending{r.code, r.qualifier, r.text});
  } else if (r.qualifier == r.language && same != r.pending.end()) {
    same->qualifier = r.qualifier;
    same->value = r.text;
  } else if (r.qualifier == "DEFAULT" && same == r.pending.end()) {
    r.pending.insert(r.pending.begin(), Pending{r.code, r.qualifier, r.text});
  }
  return 0;
}

int applyPending(Reader& r, MnuMenu* m, int item) {
  for (const Pending& p : r.pending) {
    int rc = setValue(r, m, item, r.modeIndex, mnuLangFind(m, p.qualifier.c_str()), p.id, p.value);
    if (rc) return rc;
  }
  r.pending.clear();
  return 0;
}

// Stores the attribute just read on (m, item): per-language values wait for
// the block's end, per-user-mode ones go to the user mode they name.
int storeValue(Reader& r, MnuMenu* m, int item) {
  if (r.code & MNU_A_LANG) return holdValue(r);
  int mode = r.modeIndex;
  if (r.code & MNU_A_USER) {
    if (!r.userMode.empty() && r.qualifier != r.userMode) return 0;
    mode = mnuUserModeFind(m, r.qualifier.c_str());
  }
  return setValue(r, m, item, mode, r.langIndex, r.code, r.text);
}

// The code of an element that is not the one required: running out of
// elements is 8 wherever more are needed, else the code given.
int missing(const Reader& r, int code) { return r.code == MNU_T_EOF ? MNU_R_ELEMENT : code; }

// The language or user-mode list: head, "{", name entries, "}". Each name
// read goes in at index 1, after the fresh root's own first one ("DEFAULT",
// "DEV"). A whole list read without a limit that does not hold that first name
// (its tree had renamed it) gives its first name to it instead: the tree then
// has the languages (user modes) its file names, no more.
int readNames(Reader& r, int head, int noHead, int id) {
  int rc = next(r);
  if (rc) return rc;
  if (r.code != head) return noHead;
  if ((rc = next(r)) != 0) return rc;
  if (r.code != MNU_T_OPEN) return missing(r, MNU_R_NOOPEN);
  bool langs = id == MNU_LANG_ID;
  std::vector<std::string> names;
  for (;;) {
    if ((rc = next(r)) != 0) return rc;
    if (r.code == MNU_T_CLOSE) break;
    if (r.code != id) return MNU_R_ELEMENT;
    if (langs ? (r.language.empty() || r.qualifier == "DEFAULT" || r.text == r.language)
              : (r.userMode.empty() || r.text == r.userMode))
      names.push_back(r.text);
  }
  size_t from = 0;
  const MnuTree* t = r.menu->tree;
  bool limited = langs ? !r.language.empty() : !r.userMode.empty();
  if (!limited && !names.empty() && (langs ? t->langCount : t->umCount) > 0) {
    const char* first = langs ? t->langs[0].id : t->modes[0].id;
    bool named = false;
    for (const std::string& n : names) named = named || n == first;
    if (!named) {
      MnuValue v;
      v.text = names[0].c_str();
      if ((rc = mnuAttrSet(r.menu, -1, 0, 0, langs ? MNU_LANG_ID : MNU_UM_ID, &v)) != 0) return rc;
      from = 1;
    }
  }
  for (size_t i = from; i < names.size(); ++i) {
    rc = langs ? mnuLangAdd(r.menu, 1, names[i].c_str()) : mnuUserModeAdd(r.menu, 1, names[i].c_str());
    if (rc) return rc;
  }
  return 0;
}

// A block of values: head, "{", attributes, "}"; item -1 for the tree's.
int readValues(Reader& r, MnuMenu* m, int item, int head) {
  int rc = next(r);
  if (rc) return rc;
  if (r.code != head) return missing(r, MNU_R_FORM);
  if ((rc = next(r)) != 0) return rc;
  if (r.code != MNU_T_OPEN) return missing(r, MNU_R_NOOPEN);
  bool items = item >= 0;
  for (;;) {
    if ((rc = next(r)) != 0) return rc;
    if (r.code == MNU_T_CLOSE) return applyPending(r, m, item);
    if (r.code < 0 || (r.code & MNU_A_NOFILE) || ((r.code & MNU_A_ITEM) != 0) != items) return MNU_R_ELEMENT;
    if ((rc = storeValue(r, m, item)) != 0) return rc;
  }
}

int readItems(Reader& r, MnuMenu* m) {
  int index = -1;
  for (;;) {
    int rc = next(r);
    if (rc) return rc;
    switch (r.code) {
      case MNU_T_ITEM:
        ++index;
        if ((rc = next(r)) != 0) return rc;
        if (r.code != MNU_T_OPEN) return missing(r, MNU_R_NOOPEN);
        if ((rc = mnuItemInsert(m, index, "", 0, 0, nullptr)) != 0) return rc;
        break;
      case MNU_T_SUBMENU: {
        ++index;
        if ((rc = next(r)) != 0) return rc;
        if (r.code != MNU_T_OPEN) return missing(r, MNU_R_NOOPEN);
        MnuMenu* sub = mnuCreate(0, m);
        if (!sub) return MNU_R_MEMORY;
        if ((rc = mnuItemInsert(m, index, "", 1, 0, sub)) != 0) {
          mnuFree(sub);
          return rc;
        }
        if ((rc = readValues(r, m, index, MNU_T_VALUES)) != 0) return rc;
        if ((rc = readItems(r, sub)) != 0) return rc;
        if ((rc = next(r)) != 0) return rc;
        if (r.code != MNU_T_CLOSE) return missing(r, MNU_R_NOCLOSE);
        break;
      }
      case MNU_T_CLOSE:
        if ((rc = applyPending(r, m, index)) != 0) return rc;
        break;
      case MNU_T_ENDITEMS:
        return 0;
      default:
        // The end of the elements, a stray keyword or a value outside an item.
        if (r.code < 0 || index < 0 || (r.code & MNU_A_NOFILE) || !(r.code & MNU_A_ITEM)) return MNU_R_ELEMENT;
        if ((rc = storeValue(r, m, index)) != 0) return rc;
        break;
    }
  }
}

// ---- Writing ----

struct Element {
  int code;   // element code, or the attribute id
  int depth;
  std::string qualifier;  // empty when the attribute has none
  std::string text;
  int32_t num = 0;
};

void addToken(std::vector<Element>* out, int code, int depth) { out->push_back(Element{code, depth, {}, {}, 0}); }

// The attributes of one level (the tree's, or item's) that are written: non-empty
// texts and non-zero numbers, per language and per user mode in their order.
void addValues(std::vector<Element>* out, MnuMenu* m, int item, int depth) {
  const MnuTree* t = m->tree;
  bool items = item >= 0;
  for (int ord = 0; ord < MNU_ATTRS; ++ord) {
    int id = mnuAttrIdOf(ord);
    if ((id & MNU_A_NOFILE) || ((id & MNU_A_ITEM) != 0) != items) continue;
    int langs = (id & MNU_A_LANG) ? t->langCount : 1;
    int modes = (id & MNU_A_USER) ? t->umCount : 1;
    for (int u = 0; u < modes; ++u)
      for (int l = 0; l < langs; ++l) {
        MnuValue v;
        if (mnuAttrGet(m, item < 0 ? 0 : item, u, l, id, &v) != MNU_OK) continue;
        Element e{id, depth, {}, {}, v.num};
        if (mnuAttrIsText(id)) {
          if (!v.text || !*v.text) continue;
          e.text = v.text;
        } else if (v.num == 0) {
          continue;
        }
        if (id & MNU_A_LANG) e.qualifier = t->langs[l].id;
        if (id & MNU_A_USER) e.qualifier = t->modes[u].id;
        out->push_back(e);
      }
  }
}

void addItems(std::vector<Element>* out, MnuMenu* m, int depth) {
  for (int i = 0; i < m->count; ++i) {
    const MnuItem& it = m->items[i];
    if (it.kind == 1 && it.submenu) {
      addToken(out, MNU_T_SUBMENU, depth);
      addToken(out, MNU_T_OPEN, depth);
      addToken(out, MNU_T_VALUES, depth + 1);
      addToken(out, MNU_T_OPEN, depth + 1);
      addValues(out, m, i, depth + 2);
      addToken(out, MNU_T_CLOSE, depth + 1);
      addItems(out, it.submenu, depth + 1);
      addToken(out, MNU_T_CLOSE, depth);
    } else {
      addToken(out, MNU_T_ITEM, depth);
      addToken(out, MNU_T_OPEN, depth);
      addValues(out, m, i, depth + 1);
      addToken(out, MNU_T_CLOSE, depth);
    }
  }
  addToken(out, MNU_T_ENDITEMS, depth);
}

void addNames(std::vector<Element>* out, MnuMenu* m, int head, int id) {
  const MnuTree* t = m->tree;
  addToken(out, head, 0);
  addToken(out, MNU_T_OPEN, 0);
  int n = id == MNU_LANG_ID ? t->langCount : t->umCount;
  for (int k = 0; k < n; ++k) {
    const char* name = id == MNU_LANG_ID ? t->langs[k].id : t->modes[k].id;
    out->push_back(Element{id, 0, name, name, 0});
  }
  addToken(out, MNU_T_CLOSE, 0);
}

std::vector<Element> listElements(MnuMenu* root) {
  std::vector<Element> out;
  addNames(&out, root, MNU_T_LANGS, MNU_LANG_ID);
  addNames(&out, root, MNU_T_USERMODES, MNU_UM_ID);
  addToken(&out, MNU_T_ROOTMENU, 0);
  addToken(&out, MNU_T_OPEN, 0);
  addValues(&out, root, -1, 1);
  addToken(&out, MNU_T_CLOSE, 0);
  addItems(&out, root, 0);
  return out;
}

bool allBlank(const std::string& t) {
  for (char c : t)
    if (!isBlank(static_cast<unsigned char>(c))) return false;
  return true;
}

// What the reader takes back, checked before anything is written: a text held
// per language fits the reader's pending value (both forms).
bool carried(const std::vector<Element>& list) {
  for (const Element& e : list)
    if (e.code >= 0 && (e.code & MNU_A_LANG) && e.text.size() > MNU_VALUE_MAX) return false;
  return true;
}

// The text form; false when a value cannot be carried by a line (a line end
// inside it, or a line longer than the reader takes). The text form drops the
// blanks a value starts with, as the reader skips them: a value of blanks
// alone is not written (it would read as an empty value, which is refused).
bool encodeText(const std::vector<Element>& list, std::string* out) {
  std::string& s = *out;
  s = "mnuascii\r\n#\r\n#\tSID %W% - %E%\r\n#\r\n";
  for (const Element& e : list) {
    if (e.code >= 0 && mnuAttrIsText(e.code) && allBlank(e.text)) continue;
    size_t start = s.size();
    s.append(static_cast<size_t>(e.depth), '\t');
    if (e.code == MNU_T_OPEN) s += "{";
    else if (e.code == MNU_T_CLOSE) s += "}";
    else if (e.code < 0) s += std::string("[") + keywordOf(e.code) + "]";
    else {
      s += "$";
      s += mnuAttrName(mnuAttrOrdinal(e.code));
      s += " = ";
      if (!e.qualifier.empty()) s += e.qualifier + " ";
      if (mnuAttrIsText(e.code) && e.text.find('\n') != std::string::npos) return false;
      s += mnuAttrIsText(e.code) ? e.text : std::to_string(e.num);
    }
    if (s.size() - start > MNU_LINE_MAX) return false;
    s += "\r\n";
  }
  return true;
}

void putU32(std::string* s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::string encodeBinary(const std::vector<Element>& list) {
  std::string s = BINARY_MAGIC;
  std::string index;
  putU32(&index, static_cast<uint32_t>(list.size()));
  for (const Element& e : list) {
    size_t start = s.size();
    int code = e.code < 0 ? e.code : mnuAttrOrdinal(e.code);
    s.push_back(static_cast<char>((code >> 8) & 0xFF));
    s.push_back(static_cast<char>(code & 0xFF));
    if (e.code >= 0) {
      if (e.code & (MNU_A_LANG | MNU_A_USER)) s.append(e.qualifier).push_back('\0');
      if (mnuAttrIsText(e.code)) s.append(e.text).push_back('\0');
      else putU32(&s, static_cast<uint32_t>(e.num));
    }
    putU32(&index, static_cast<uint32_t>(start - MAGIC_LEN));
    putU32(&index, static_cast<uint32_t>(s.size() - start));
  }
  s += index;
  putU32(&s, static_cast<uint32_t>(index.size()));
  return s;
}

// Writes the bytes in place of the file through a work file beside it.
int writeFile(const char* name, const std::string& bytes) {
  if (!name) {
    size_t n = std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    if (n != bytes.size() || std::fflush(stdout) != 0) return MNU_R_WRITE;
    return MNU_OK;
  }
  size_t len = std::strlen(name);
  if (len == 0 || len >= FILE_PATH_MAX) return MNU_R_OPEN;
  FileRec file, work;
  std::memset(&file, 0, sizeof file);
  file.handle = -1;
  std::memcpy(file.path, name, len + 1);
  int created = 0;
  if (!updOpenFile(&file, &work, nullptr, UPD_REWRITE, &created)) return MNU_R_OPEN;
  long n = static_cast<long>(bytes.size());
  if (n > 0 && (!fileWrite(n, bytes.data(), &work) || fileCount != n)) {
    updAbandonFile(&file, &work, nullptr, created);
    return MNU_R_WRITE;
  }
  int ok = updCommit(&file, &work, nullptr);
  fileClose(&file);
  if (!ok && created) fileDelete(&file);
  if (!ok) return MNU_R_WRITE;
  return MNU_OK;
}

}  // namespace

int mnuFileKind(const char* name) {
  std::vector<uint8_t> bytes;
  int r = loadFile(name, &bytes);
  if (r == MNU_R_MEMORY) return -1;  // far too large to be a menu file
  return r ? r : kindOf(bytes);
}

int mnuFileRead(MnuMenu* menu, const char* name, const char* language, const char* userMode, MnuReadStatus* status) {
  if (!menu || !name || !status) return MNU_R_BAD;
  status->kind = -1;
  status->position = 1;
  status->text[0] = 0;
  std::vector<uint8_t> bytes;
  int loaded = loadFile(name, &bytes);
  if (loaded == MNU_R_MEMORY) return MNU_R_MEMORY;
  if (loaded) {
    status->kind = static_cast<int16_t>(loaded);
    return loaded == -2 ? MNU_R_OPEN : MNU_R_BAD;
  }
  return mnuFileReadBytes(menu, bytes.data(), bytes.size(), language, userMode, status);
}

int mnuFileReadBytes(MnuMenu* menu, const uint8_t* data, size_t size, const char* language, const char* userMode,
                     MnuReadStatus* status) {
  if (!menu || (!data && size) || !status) return MNU_R_BAD;
  status->position = 1;
  status->text[0] = 0;
  std::vector<uint8_t> bytes;
  try {
    bytes.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return MNU_R_MEMORY;
  }
  int kind = kindOf(bytes);
  status->kind = static_cast<int16_t>(kind);
  if (kind == -1) return MNU_R_NOTMENU;
  if (kind < 0) return MNU_R_BAD;
  Reader r;
  r.bytes = &bytes;
  r.binary = kind;
  r.status = status;
  r.menu = menu;
  if (language) r.language = language;
  if (userMode) r.userMode = userMode;
  int rc;
  if (kind == 1) {
    if ((rc = loadIndex(r)) != 0) return rc;
  } else {
    // The "mnuascii" line is line 1 and says nothing more.
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    r.pos = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes.data()) + 1 : bytes.size();
    r.line = 1;
  }
  if ((rc = readNames(r, MNU_T_LANGS, MNU_R_NOLANGS, MNU_LANG_ID)) != 0) return rc;
  if ((rc = readNames(r, MNU_T_USERMODES, MNU_R_NOMODES, MNU_UM_ID)) != 0) return rc;
  int l = r.language.empty() ? -1 : mnuLangFind(menu, r.language.c_str());
  int u = r.userMode.empty() ? -1 : mnuUserModeFind(menu, r.userMode.c_str());
  r.langIndex = l < 0 ? 0 : l;
  r.modeIndex = u < 0 ? 0 : u;
  if ((rc = readValues(r, menu, -1, MNU_T_ROOTMENU)) != 0) return rc;
  return readItems(r, menu);
}

int mnuFileWrite(MnuMenu* menu, const char* name, int form) {
  if (!menu || (form != 0 && form != 1)) return MNU_R_BAD;
  MnuMenu* root = menu->tree->root;
  if (!root) return MNU_R_BAD;
  std::string bytes;
  try {
    std::vector<Element> list = listElements(root);
    // A menu whose texts its file could not give back is refused, not written.
    if (!carried(list)) return MNU_R_BAD;
    if (form == 0) {
      if (!encodeText(list, &bytes)) return MNU_R_BAD;
    } else {
      bytes = encodeBinary(list);
    }
  } catch (const std::bad_alloc&) {
    return MNU_R_MEMORY;
  }
  return writeFile(name, bytes);
}
