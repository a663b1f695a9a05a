// Message sources of the overlays: one line per text, "number [attributes]
// "text" [attributes]". fmt= declares the printf signature a caller passes and
// is checked against the text's conversions, since a wrong conversion reads
// the wrong argument at run time. Shared numbers are written in full (34826).
#include <set>

#include "resbuild.h"

// Canonical form of one conversion: length modifier and a class letter
// (d signed, u unsigned, f floating, c, s, p).
static const char* rbConvClass(char c) {
  // Letters that take the same kind of argument share a class, so %x in a text satisfies a
  // declared %u. Anything else, %n included, gives null, which the parser refuses.
  switch (c) {
    case 'd': case 'i': return "d";
    case 'o': case 'u': case 'x': case 'X': return "u";
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': return "f";
    case 'c': return "c";
    case 's': return "s";
    case 'p': return "p";
    default: return nullptr;
  }
}

// Parses "%[flags][width][.precision][length]conv" at text[i] (just after
// "%"); a "*" width or precision takes an int argument of its own.
bool rbFormatSignature(const std::string& text, std::vector<std::string>& out, std::string& why) {
  out.clear();
  size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '%') continue;
    // "%%" takes no argument and is skipped. A lone "%" at the end leaves i at n, so no class is
    // found and the text is refused.
    if (++i < n && text[i] == '%') continue;
    while (i < n && std::string("-+ #0").find(text[i]) != std::string::npos) ++i;
    // printf reads a starred width or precision before the value itself, so the order of pushes
    // matters: "%*.*f" gives d, d, f.
    if (i < n && text[i] == '*') out.push_back("d"), ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    if (i < n && text[i] == '.') {
      ++i;
      if (i < n && text[i] == '*') out.push_back("d"), ++i;
      while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    }
    // Length letters are collected greedily and judged as a whole below, so a mixture such as "lh"
    // is refused.
    std::string len;
    while (i < n && std::string("hlLqjzt").find(text[i]) != std::string::npos) len += text[i++];
    const char* cls = i < n ? rbConvClass(text[i]) : nullptr;
    if (!cls || (len != "" && len != "h" && len != "hh" && len != "l" && len != "ll" && len != "L" &&
                 len != "z" && len != "j" && len != "t")) {
      why = "the text holds a conversion that is not understood";
      return false;
    }
    if (len == "h" || len == "hh") len.clear();  // promoted to int when passed
    // The length stays in the signature: "%5ld" gives "ld", which does not match a plain "%d".
    out.push_back(len + cls);
  }
  return true;
}

// The declared signature "%d,%s" (or "" for none) in canonical form.
static bool rbDeclaredSignature(const std::string& decl, std::vector<std::string>& out, std::string& why) {
  std::string joined;
  size_t start = 0;
  out.clear();
  if (decl.empty()) return true;
  // Using <= lets a trailing comma produce one last empty piece, so "%d," is refused instead of
  // passing as "%d".
  while (start <= decl.size()) {
    size_t comma = decl.find(',', start);
    std::string one = decl.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::vector<std::string> conv;
    // Each piece must stand for exactly one argument. "%%" yields none and "%*d" yields two, so a
    // text with "%*d" is declared as %d,%d.
    if (one.size() < 2 || one[0] != '%' || !rbFormatSignature(one, conv, why) || conv.size() != 1) {
      why = "fmt=" + decl + " is not a list of conversions like %d,%s";
      return false;
    }
    out.push_back(conv[0]);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

static std::string rbJoin(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "%" : ",%") + x;
  return s.empty() ? "(none)" : s;
}

// One attribute; false after its report.
static bool rbOvAttr(const RbSource& src, const RbLine& ln, const std::string& t, RbOvMsg& m, bool& haveFmt,
                     std::string& fmt) {
  // The split is at the first "=", so the value may itself contain one: "reply==" sets the reply
  // to "=".
  size_t eq = t.find('=');
  std::string key = t.substr(0, eq), val = eq == std::string::npos ? "" : t.substr(eq + 1);
  if (eq == std::string::npos) {
    rbError(src.path, ln.number, "\"%s\" is not an attribute (key=value) and not a quoted text", t.c_str());
    return false;
  }
  if (key == "fmt") {
    haveFmt = true;
    fmt = val;
    return true;
  }
  if (key == "reply") {
    std::string cp, why;
    // The length is tested after conversion because the reply is kept as a single code page byte.
    if (!rbToCodePage(val, cp, why) || cp.size() != 1) {
      rbError(src.path, ln.number, "reply=\"%s\" is not one character", val.c_str());
      return false;
    }
    m.reply = static_cast<uint8_t>(cp[0]);
    return true;
  }
  long* slot = key == "link" ? &m.link : key == "q" ? &m.question : key == "skip" ? &m.skip : nullptr;
  long hi = key == "link" ? 0x7FFF : 0xFFFF;
  if (!slot) {
    rbError(src.path, ln.number, "unknown attribute \"%s\"", key.c_str());
    return false;
  }
  if (!rbParseInt(val, key == "skip" ? 0 : 1, hi, *slot)) {
    rbError(src.path, ln.number, "%s=\"%s\" is not a number 1..%ld", key.c_str(), val.c_str(), hi);
    return false;
  }
  return true;
}

static bool rbOvLine(const RbSource& src, const RbLine& ln, bool shared, RbOvMsg& m) {
  // Shared numbers are reduced by 0x8000, so 34826 is stored as 2058; both kinds of source then
  // use 0..2999.
  long lo = shared ? 0x8000 : 0, number;
  if (!rbParseInt(ln.fields[0].text, lo, lo + 2999, number)) {
    rbError(src.path, ln.number, "message number \"%s\" is not %ld..%ld", ln.fields[0].text.c_str(), lo, lo + 2999);
    return false;
  }
  // -1 marks a link, question or skip that was not given, and 0 a missing reply; the checks below
  // depend on these starting values.
  m = RbOvMsg{ln.number, static_cast<int>(number - lo), "", -1, -1, 0, -1};
  bool haveText = false, haveFmt = false, ok = true;
  std::string fmt;
  for (size_t f = 1; f < ln.fields.size(); ++f) {
    if (ln.fields[f].quoted) {
      if (haveText) {
        rbError(src.path, ln.number, "a message has one quoted text");
        return false;
      }
      if (!rbFieldText(src, ln, f, m.text)) return false;
      haveText = true;
    } else {
      // The call stands before "&& ok" so that it still runs after a failure, and every bad
      // attribute up to a faulty text is reported in one pass.
      ok = rbOvAttr(src, ln, ln.fields[f].text, m, haveFmt, fmt) && ok;
    }
  }
  if (!ok) return false;
  if (!haveText) {
    rbError(src.path, ln.number, "message %ld has no quoted text", number);
    return false;
  }
  // A zero byte would end the text early for printf and other C string functions.
  if (m.text.empty() || m.text.find('\0') != std::string::npos) {
    rbError(src.path, ln.number, "message %ld is empty or holds a zero byte", number);
    return false;
  }
  // The thousands digit selects the table: 2058 / 1000 is 2, so that message may carry link= but
  // not skip=.
  int table = m.number / 1000;
  if (m.link >= 0 && table != 2) {
    rbError(src.path, ln.number, "link= belongs to numbers of the third thousand (table 2) only");
    return false;
  }
  if (m.skip >= 0 && table == 2) {
    rbError(src.path, ln.number, "skip= belongs to numbers below the third thousand only");
    return false;
  }
  if (m.reply && m.question < 0) {
    rbError(src.path, ln.number, "reply= needs q=");
    return false;
  }
  // This waits until all fields are read, since fmt= may stand before or after the text. An empty
  // fmt= demands a text without conversions, while leaving fmt= out skips the parsing altogether.
  if (haveFmt) {
    std::vector<std::string> want, have;
    std::string why;
    if (!rbDeclaredSignature(fmt, want, why) || !rbFormatSignature(m.text, have, why)) {
      rbError(src.path, ln.number, "message %ld: %s", number, why.c_str());
      return false;
    }
    // Order counts as well as kind: "%s: %d" does not match fmt=%d,%s.
    if (want != have) {
      rbError(src.path, ln.number, "message %ld: the text's conversions %s do not match fmt=%s", number,
              rbJoin(have).c_str(), fmt.c_str());
      return false;
    }
  }
  return true;
}

bool rbReadOvMessages(const std::string& path, bool shared, std::vector<RbOvMsg>& out) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  // Duplicates are looked for within one call only, by reduced number.
  std::set<int> seen;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    RbOvMsg m;
    // A bad line is dropped but reading goes on, so one run reports the faults of the whole
    // source.
    if (!rbOvLine(src, ln, shared, m)) {
      ok = false;
      continue;
    }
    // The first message with a number is kept. A line refused above never enters the set, so a
    // later line with its number is not called a duplicate.
    if (!seen.insert(m.number).second) {
      rbError(src.path, ln.number, "message %s is given twice", ln.fields[0].text.c_str());
      ok = false;
      continue;
    }
    out.push_back(m);
  }
  // On false, out may still hold the lines that passed, so the caller must go by the result and
  // not by the contents.
  return ok;
}
