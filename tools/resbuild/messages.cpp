// Message records of the resource file (item 11): the texts the program needs
// before the shared overlay is loaded, numbered 35768 on. A record is found by
// its position (number - 35768), so the numbers must run without a gap.
#include <set>

#include "core/bytes.h"
#include "resbuild.h"

// Stored record, 100 bytes:
//   0 s16 number   2 u16 text length   4 u32 text pointer (0 in the file)
//   8 text, at most 79 bytes and a terminator, in an 80-byte field
//   88 kind (1 question, 4 help context, 6 linked number + help, 7 all)
//   89 default reply   90 u16 help context   92 u16 linked number
//   94 u16 question number   96 s16 load stamp   98 reserved
enum : int { RB_MSG_FIRST = 35768, RB_MSG_SIZE = 100, RB_MSG_TEXT = 79 };

struct RbMsg {
  int line;
  long number;
  std::string text;
  long help, link, question;  // -1 when not given
  int reply;
};

// Attributes after the text: help=N, link=N, question=N, reply=C.
static bool rbMsgAttr(const RbSource& src, const RbLine& ln, size_t f, RbMsg& m) {
  const std::string& t = ln.fields[f].text;
  size_t eq = t.find('=');
  std::string key = t.substr(0, eq), val = eq == std::string::npos ? "" : t.substr(eq + 1);
  long* slot = key == "help" ? &m.help : key == "link" ? &m.link : key == "question" ? &m.question : nullptr;
  if (slot) {
    if (!rbParseInt(val, 1, 65535, *slot)) {
      rbError(src.path, ln.number, "%s=\"%s\" is not a number 1..65535", key.c_str(), val.c_str());
      return false;
    }
    return true;
  }
  if (key == "reply") {
    std::string cp, why;
    if (!rbToCodePage(val, cp, why) || cp.size() != 1) {
      rbError(src.path, ln.number, "reply=\"%s\" is not one character", val.c_str());
      return false;
    }
    m.reply = static_cast<uint8_t>(cp[0]);
    return true;
  }
  rbError(src.path, ln.number, "unknown attribute \"%s\"", t.c_str());
  return false;
}

bool rbBuildMessages(const RbKindCall& call, RbItems& items) {
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  std::vector<RbMsg> msgs;
  std::set<long> seen;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    RbMsg m{ln.number, 0, "", -1, -1, -1, 0};
    if (ln.fields.size() < 2 || !ln.fields[1].quoted) {
      rbError(src.path, ln.number, "a message line is a number and a quoted text");
      ok = false;
      continue;
    }
    if (!rbParseInt(ln.fields[0].text, RB_MSG_FIRST, 65535, m.number)) {
      rbError(src.path, ln.number, "message number \"%s\" is not %d..65535",
              ln.fields[0].text.c_str(), RB_MSG_FIRST);
      ok = false;
      continue;
    }
    if (!seen.insert(m.number).second) {
      rbError(src.path, ln.number, "message %ld is given twice", m.number);
      ok = false;
      continue;
    }
    if (!rbFieldText(src, ln, 1, m.text)) {
      ok = false;
      continue;
    }
    if (m.text.size() > RB_MSG_TEXT) {
      rbError(src.path, ln.number, "message %ld has %zu bytes of text, at most %d fit",
              m.number, m.text.size(), RB_MSG_TEXT);
      ok = false;
    }
    if (m.text.find('\0') != std::string::npos) {
      rbError(src.path, ln.number, "message %ld holds a zero byte", m.number);
      ok = false;
    }
    for (size_t f = 2; f < ln.fields.size(); ++f) ok = rbMsgAttr(src, ln, f, m) && ok;
    if (m.question >= 0 && m.help >= 0 && m.link < 0) {
      rbError(src.path, ln.number, "a question with a help context needs a link too");
      ok = false;
    }
    msgs.push_back(m);
  }
  if (!ok) return false;
  // Records are found by position: every number from the first on must be there.
  long expect = RB_MSG_FIRST;
  for (long n : seen) {
    if (n != expect) {
      int line = 0;
      for (const RbMsg& m : msgs)
        if (m.number == n) line = m.line;
      rbError(src.path, line, "message %ld is missing before %ld: records are found by position",
              expect, n);
      return false;
    }
    ++expect;
  }
  // A link into this file's own range must name one of its records.
  for (const RbMsg& m : msgs) {
    if (m.link >= RB_MSG_FIRST && !seen.count(m.link)) {
      rbError(src.path, m.line, "message %ld links to message %ld, which is not here", m.number, m.link);
      ok = false;
    }
  }
  if (!ok) return false;

  std::vector<uint8_t> bytes(msgs.size() * RB_MSG_SIZE, 0);
  for (const RbMsg& m : msgs) {
    uint8_t* r = bytes.data() + (m.number - RB_MSG_FIRST) * RB_MSG_SIZE;
    int kind = 0;
    if (m.question >= 0) kind |= 1;
    if (m.link >= 0) kind |= 6;
    else if (m.help >= 0) kind |= 4;
    memPutShort(r, static_cast<int>(m.number));
    memPutShort(r + 2, static_cast<int>(m.text.size()));
    for (size_t i = 0; i < m.text.size(); ++i) r[8 + i] = static_cast<uint8_t>(m.text[i]);
    r[88] = static_cast<uint8_t>(kind);
    r[89] = static_cast<uint8_t>(m.reply);
    memPutShort(r + 90, static_cast<int>(m.help < 0 ? 0 : m.help));
    memPutShort(r + 92, static_cast<int>(m.link < 0 ? 0 : m.link));
    memPutShort(r + 94, static_cast<int>(m.question < 0 ? 0 : m.question));
  }
  return rbAddItem(items, 11, RB_MSG_SIZE, std::move(bytes), call.list.path, call.line.number);
}
