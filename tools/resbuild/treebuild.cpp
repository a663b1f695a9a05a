// Builds a stored command-word tree from its readable source (format in
// resources/trees/README.md) for the overlay writer and the "tree" command.
// Every field is checked against its stored width before anything is written:
// a value that does not fit is an error, never silently cut.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "core/bytes.h"
#include "tree.h"

namespace {

// These bits are stored unchanged as byte 3 of a node record. Parsing sets all of them except
// TN_TERMINAL and TN_HINT, which tbCheck derives from the opcode and the hint, so tbWrite depends
// on tbCheck having run first.
enum : uint8_t {
  TN_KEYWORD = 0x80, TN_HIDDEN = 0x40, TN_EMIT = 0x20, TN_TERMINAL = 0x10,
  TN_HINT = 0x08, TN_OPTIONAL = 0x04, TN_ADDED = 0x02,
};
// The limits follow from the field widths tbWrite packs: a node number shares its 16-bit link with
// a 4-bit kind (12 bits left), a word number has 9 bits beside a 7-bit level size, a prompt number
// has the byte below the hint, a description length is one byte, and pool offsets are 16 bits.
enum {
  TB_MAX_NODES = 4095, TB_MAX_WORDS = 511, TB_MAX_PROMPTS = 255, TB_MAX_LEVEL = 127,
  TB_MAX_DESC = 255, TB_MAX_POOL = 65535,
};

// A node's sort is told by its flags: TN_KEYWORD for a word, TN_EMIT for an emitted byte, neither
// for a parameter or a placeholder. The fields that start at -1 use it for "not given", because 0
// is a valid byte, opcode, hint and menu-word number; help uses 0 for "none".
struct TbNode {
  int line = 0;
  int indent = 0;
  uint8_t flags = 0;
  int kind = 0;           // parameter kind (parameter nodes)
  std::string word;       // keyword (or the slot byte of an added word)
  std::string prompt;     // parameter prompt
  int emit = -1;          // emitted byte
  int opcode = -1;        // terminal opcode
  int hint = -1;
  int help = 0;
  int pin = -1;           // menu-word number of the word index
  std::string desc;
  std::vector<TbNode*> kids;
  unsigned index = 0;     // position in the node array
};

// Shared by all steps of one build. The vector "all" owns every node, while roots, kids and the
// reader's stack hold plain pointers into it, so nodes stay valid until the state goes away. The
// error list and the result belong to the caller.
struct TbState {
  std::string file;
  std::vector<std::string>* errors;
  std::vector<std::unique_ptr<TbNode>> all;
  std::vector<TbNode*> roots;
  TreeBuilt* out;

  void error(int line, const std::string& msg) {
    errors->push_back(file + ":" + std::to_string(line) + ": " + msg);
  }
};

// Kinds are shifted into the top four bits of a node's link, so a new one must not pass 15; 0 is
// what nodes without a kind keep. Kind 7 is also given to a bare "!N" line by tbRead and gets its
// own treatment in tbCheck and tbWrite.
const struct {
  const char* name;
  int kind;
} tbKinds[] = {
    {"expr", 1}, {"quoted", 2}, {"rest", 3}, {"ref", 4}, {"var", 5}, {"file", 6}, {"none", 7},
    {"secret", 8},  // a password: a quoted text the menu masks and no history keeps
};

// The set leaves out the characters that open other items (< = ! # :), which is how tbNodeItem can
// tell a plain word from the rest. Capitals are refused as well.
bool tbWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '&' || c == '\'' || c == '-' ||
         c == '.' || c == '/';
}

// Decimal or 0x hexadecimal within [lo, hi].
bool tbNumber(const std::string& s, long lo, long hi, long& v) {
  // Without this test an empty text, such as the rest of a lone "!", would pass as 0: strtol
  // converts nothing and its end already points at the closing zero.
  if (s.empty()) return false;
  char* end = nullptr;
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  v = std::strtol(s.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);  // "010" is ten, not octal
  // The whole text must be used up, so "12a" is refused. A number too large for a long comes back
  // as the largest long, which lies above every upper bound used here.
  return end && *end == 0 && v >= lo && v <= hi;
}

// A quoted text starting at s[i] == '"'; escapes \" \\ \xNN. ASCII only, so
// the bytes are the same in the program's code page.
bool tbQuoted(const std::string& s, size_t& i, std::string& out, std::string& why) {
  // On entry i is at the opening quote; on success it is left just past the closing one, where
  // tbItems goes on looking for ">" and tbParam checks for stray text. Decoded characters are
  // appended to out, so it has to start empty.
  ++i;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c == '"') return true;
    if (c >= 0x80 || c < 0x20) {
      why = "a text holds a character outside plain ASCII (write it as \\xNN)";
      return false;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    // A backslash as the very last character leaves the loop and is reported as an unclosed text.
    if (i >= s.size()) break;
    char e = s[i++];
    if (e == '"' || e == '\\') {
      out += e;
    } else if (e == 'x' && i + 2 <= s.size()) {
      long v;
      // The range starts at 1 because tbPutPool ends each text with a zero byte; a zero inside a
      // text could not be told from that end. The two digits are required: \x9 must be written
      // \x09.
      if (!tbNumber("0x" + s.substr(i, 2), 1, 255, v)) {
        why = "bad \\x escape";
        return false;
      }
      out += static_cast<char>(v);
      i += 2;
    } else {
      why = std::string("unknown escape \\") + e;
      return false;
    }
  }
  why = "a quoted text is not closed";
  return false;
}

// Splits the items of a node line; the description (": text") is returned apart.
bool tbItems(const std::string& s, size_t i, std::vector<std::string>& items, std::string& desc,
             std::string& why) {
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) return true;
    // "#" starts a comment, except "#N", a menu-word number.
    if (s[i] == '#' && !(i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) return true;
    // A colon counts only where an item would start, and it takes the rest of the line: a later
    // "#" or quote is plain description text, and escapes are not decoded.
    if (s[i] == ':') {
      size_t from = i + 1;
      while (from < s.size() && s[from] == ' ') ++from;
      std::string t = s.substr(from);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\r')) t.pop_back();
      for (unsigned char c : t)
        if (c >= 0x80 || c < 0x20) {
          why = "the description holds a character outside plain ASCII";
          return false;
        }
      // A trailing "help=N" belongs to the node, not to the text.
      size_t h = t.rfind(" help=");
      if (h != std::string::npos && t.find_first_not_of("0123456789", h + 6) == std::string::npos &&
          h + 6 < t.size()) {
        // The number is handed on as an ordinary item and gets its range check in tbModifier. ":
        // Save the file help=12" gives the text "Save the file" and a last item "help=12", which
        // then applies to the last node of the line. A blank must stand before it, so a
        // description that is only "help=12" stays text.
        items.push_back(t.substr(h + 1));
        t.erase(h);
        while (!t.empty() && t.back() == ' ') t.pop_back();
      }
      desc = t;
      return true;
    }
    if (s[i] == '<') {
      size_t close = s.find('>', i);
      // The prompt may hold ">": find the end after the quoted text.
      size_t q = s.find('"', i);
      // A quote before the first ">" means that ">" may belong to the prompt, as in <expr "a >
      // b">; the search then restarts after the closing quote. A quote further along the line,
      // after the parameter has closed, is left alone. The text decoded here is dropped, since
      // tbParam decodes it again.
      if (q != std::string::npos && (close == std::string::npos || q < close)) {
        size_t j = q;
        std::string dummy;
        if (!tbQuoted(s, j, dummy, why)) return false;
        close = s.find('>', j);
      }
      if (close == std::string::npos) {
        why = "a parameter \"<\" is not closed by \">\"";
        return false;
      }
      items.push_back(s.substr(i, close - i + 1));
      i = close + 1;
      continue;
    }
    size_t from = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
    items.push_back(s.substr(from, i - from));
  }
}

// Expects the item as tbItems cuts it, with "<" first and ">" last. Errors are reported here, so
// the caller only passes the refusal on.
bool tbParam(TbState& st, int line, const std::string& item, TbNode& n) {
  std::string body = item.substr(1, item.size() - 2);
  size_t sp = body.find_first_of(" \t");
  std::string kind = body.substr(0, sp);
  // -1 marks "not found" during the search, since 0 already means a node without a kind.
  n.kind = -1;
  for (const auto& k : tbKinds)
    if (kind == k.name) n.kind = k.kind;
  if (n.kind < 0) {
    st.error(line, "unknown parameter kind \"" + kind + "\"");
    return false;
  }
  size_t q = body.find('"');
  if (q != std::string::npos) {
    std::string why;
    size_t j = q;
    if (!tbQuoted(body, j, n.prompt, why)) {
      st.error(line, why);
      return false;
    }
    if (body.find_first_not_of(" \t", j) != std::string::npos) {
      st.error(line, "unexpected text after the prompt of a parameter");
      return false;
    }
  } else if (sp != std::string::npos && body.find_first_not_of(" \t", sp) != std::string::npos) {
    st.error(line, "a parameter's prompt is a quoted text");
    return false;
  }
  return true;
}

// Applies a modifier item to a node; false when the item is no modifier.
int tbModifier(TbState& st, int line, const std::string& item, TbNode& n) {
  // One table row per numeric modifier; the member pointer says which node field receives the
  // value. All of these fields are int, so each range must fit one. Giving a modifier twice on a
  // node keeps the last value.
  struct Num {
    const char* prefix;
    long lo, hi;
    int TbNode::*field;
    const char* what;
  };
  static const Num nums[] = {
      {"!", 0, 255, &TbNode::opcode, "a terminal opcode"},
      {"hint=", 0, 255, &TbNode::hint, "a hint"},
      {"help=", 0, 65535, &TbNode::help, "a help number"},
      {"#", 0, 65534, &TbNode::pin, "a menu-word number"},
  };
  if (item == "hidden") {
    n.flags |= TN_HIDDEN;
    return 1;
  }
  if (item == "opt") {
    n.flags |= TN_OPTIONAL;
    return 1;
  }
  for (const Num& m : nums) {
    std::string p = m.prefix;
    if (item.compare(0, p.size(), p) != 0) continue;
    long v;
    if (!tbNumber(item.substr(p.size()), m.lo, m.hi, v)) {
      // The prefix already matched, so the item cannot be anything else: the error is reported
      // here and -1 tells the caller to drop the line without a second message.
      st.error(line, std::string(m.what) + " \"" + item.substr(p.size()) + "\" is not " +
                         std::to_string(m.lo) + ".." + std::to_string(m.hi));
      return -1;
    }
    n.*m.field = static_cast<int>(v);
    return 1;
  }
  return 0;
}

// A node item: keyword, added=B, =N emit or <kind "prompt">. 1 made, 0 not a
// node item, -1 refused.
int tbNodeItem(TbState& st, int line, const std::string& item, TbNode& n) {
  // Items are never empty at this point, so looking at the first character is enough to choose the
  // form.
  if (item[0] == '<') return tbParam(st, line, item, n) ? 1 : -1;
  if (item[0] == '=') {
    long v;
    if (!tbNumber(item.substr(1), 0, 255, v)) {
      st.error(line, "an emitted byte \"" + item.substr(1) + "\" is not 0..255");
      return -1;
    }
    n.emit = static_cast<int>(v);
    n.flags |= TN_EMIT;
    return 1;
  }
  if (item.compare(0, 6, "added=") == 0) {
    long v;
    if (!tbNumber(item.substr(6), 1, 16, v)) {
      st.error(line, "an added-word slot \"" + item.substr(6) + "\" is not 1..16");
      return -1;
    }
    // The slot is kept as a one-character word, so it goes through the same word pool as real
    // words. Slots 1..16 lie below every character tbWordChar accepts, so "added=3" (the byte
    // 0x03) can never share an entry with a typed word.
    n.word = std::string(1, static_cast<char>(v));
    n.flags |= TN_KEYWORD | TN_ADDED;
    return 1;
  }
  for (unsigned char c : item)
    if (!tbWordChar(c)) return 0;
  n.word = item;
  n.flags |= TN_KEYWORD;
  return 1;
}

// Only collects the test for the caller; nothing is compiled here. The last "=>" splits the line,
// so the command itself may contain one. Comments are not recognised on this line: a "#" after the
// bytes is refused as a bad byte.
bool tbTestLine(TbState& st, int line, const std::string& s) {
  // test: command line => hex bytes
  size_t arrow = s.rfind("=>");
  if (arrow == std::string::npos) {
    st.error(line, "a test line is \"test: command => bytes\"");
    return false;
  }
  TreeTest t;
  t.line = line;
  // The caller has matched the five characters "test:", which hold no arrow, so arrow is at least
  // 5 and the length cannot wrap around.
  std::string cmd = s.substr(5, arrow - 5);
  size_t a = cmd.find_first_not_of(" \t"), b = cmd.find_last_not_of(" \t");
  t.command = a == std::string::npos ? "" : cmd.substr(a, b - a + 1);
  std::istringstream hex(s.substr(arrow + 2));
  std::string byte;
  while (hex >> byte) {
    long v;
    // The length test comes first, so "8" and "080" are refused although both would be numbers in
    // range.
    if (byte.size() != 2 || !tbNumber("0x" + byte, 0, 255, v)) {
      st.error(line, "test byte \"" + byte + "\" is not two hexadecimal digits");
      return false;
    }
    t.bytes.push_back(static_cast<uint8_t>(v));
  }
  if (t.command.empty() || t.bytes.empty()) {
    st.error(line, "a test needs a command and its bytes");
    return false;
  }
  st.out->tests.push_back(t);
  return true;
}

bool tbTreeLine(TbState& st, int line, const std::string& s) {
  std::istringstream in(s);
  std::string kw, name, number, extra;
  in >> kw >> name >> number;
  long v;
  // A missing field leaves its string empty, which tbNumber refuses, so too few fields are caught
  // here as well as too many.
  if (name.empty() || !tbNumber(number, 0, 65535, v) || (in >> extra)) {
    st.error(line, "the tree line is \"tree NAME NUMBER\" (number 0..65535)");
    return false;
  }
  // The number starts at -1 and is set only by an accepted line, so a refused first tree line does
  // not make a second one a repeat.
  if (st.out->number >= 0) {
    st.error(line, "the tree line is given twice");
    return false;
  }
  st.out->name = name;
  st.out->number = v;
  return true;
}

// Reads every line into nodes linked by indentation.
bool tbRead(TbState& st, const std::string& text) {
  std::istringstream in(text);
  std::string s;
  int line = 0;
  bool ok = true;
  // The entries have strictly growing indents, and the top is the node the next deeper line hangs
  // under. With lines at indents 0, 2, 4 and then 2, the last one pops the entries for 4 and 2 and
  // becomes another child of the first.
  std::vector<TbNode*> stack;  // last node of each open line, by indentation
  while (std::getline(in, s)) {
    ++line;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    size_t ind = 0;
    while (ind < s.size() && s[ind] == ' ') ++ind;
    if (ind < s.size() && s[ind] == '\t') {
      st.error(line, "indent with blanks, not tabs");
      ok = false;
      continue;
    }
    if (ind >= s.size() || s[ind] == '#') continue;
    if (ind == 0 && s.compare(0, 5, "test:") == 0) {
      // The call stands before "&& ok" so that the line is still read after an earlier error; that
      // way one run reports the errors of all lines.
      ok = tbTestLine(st, line, s) && ok;
      continue;
    }
    if (ind == 0 && s.compare(0, 5, "tree ") == 0) {
      ok = tbTreeLine(st, line, s) && ok;
      continue;
    }
    std::vector<std::string> items;
    std::string desc, why;
    if (!tbItems(s, ind, items, desc, why)) {
      st.error(line, why);
      ok = false;
      continue;
    }
    // Node items in order; modifiers apply to the node before them.
    std::vector<TbNode*> made;
    bool lineOk = true;
    for (const std::string& item : items) {
      // Modifiers ("opt", "hidden", "!N" ...) apply to the node before them.
      if (!made.empty()) {
        // Modifiers are tried before nodes once the line has a node. "hidden" and "opt" are
        // therefore command words only as the first item of a line, and modifiers everywhere after
        // it.
        int m = tbModifier(st, line, item, *made.back());
        if (m < 0) {
          lineOk = false;
          break;
        }
        if (m == 1) continue;
      }
      auto n = std::make_unique<TbNode>();
      n->line = line;
      int r = tbNodeItem(st, line, item, *n);
      if (r < 0) {
        lineOk = false;
        break;
      }
      // A terminal may have no children, so a word that both ends a command and goes on to deeper
      // lines needs such a placeholder child to hold the opcode of the short form. tbNodeItem
      // returned 0 here because "!" is no word character.
      if (r == 0 && made.empty() && item[0] == '!') {
        // A bare terminal: a placeholder node that takes nothing.
        n->kind = 7;
        r = tbModifier(st, line, item, *n);
        if (r < 0) {
          lineOk = false;
          break;
        }
      }
      if (r == 0) {
        st.error(line, "\"" + item + "\" is neither a node nor a modifier (a command word is lower-case "
                       "letters, digits and & ' - . /)");
        lineOk = false;
        break;
      }
      made.push_back(n.get());
      st.all.push_back(std::move(n));
    }
    if (!lineOk) {
      // A refused line is not put on the stack, so deeper lines below it attach to an earlier open
      // line or report an indent error of their own. That has no effect on the output, because the
      // tree is already refused.
      ok = false;
      continue;
    }
    if (made.empty()) {
      st.error(line, "a node line needs a node");
      ok = false;
      continue;
    }
    made.back()->desc = desc;
    // The menu shows the line's first word, so it carries the description
    // (and its help number) too: the description line then tells what the
    // highlighted word does, not what its parent does.
    if (made.size() > 1 && !made.front()->word.empty() && made.front()->desc.empty()) {
      made.front()->desc = desc;
      if (!made.front()->help) made.front()->help = made.back()->help;
    }
    // Items on one line form a chain, each the only child so far of the one before: "set <var> =4
    // !7" makes set, then the parameter, then the emitted byte 4 carrying opcode 7. Deeper lines
    // join under the last of them.
    for (size_t i = 1; i < made.size(); ++i) made[i - 1]->kids.push_back(made[i]);
    made.front()->indent = static_cast<int>(ind);
    while (!stack.empty() && stack.back()->indent >= static_cast<int>(ind)) stack.pop_back();
    if (stack.empty()) {
      if (ind != 0) {
        st.error(line, "the first level starts at the left margin");
        ok = false;
        continue;
      }
      st.roots.push_back(made.front());
    } else {
      stack.back()->kids.push_back(made.front());
    }
    // The stack holds the last node of the line, so that node needs the indent too; without it the
    // pop loop above would compare against 0.
    made.back()->indent = static_cast<int>(ind);
    stack.push_back(made.back());
  }
  return ok;
}

// Checks one level and its subtrees.
bool tbCheck(TbState& st, const std::vector<TbNode*>& level, bool root) {
  bool ok = true;
  std::set<std::string> words;
  int others = 0;
  for (TbNode* n : level) {
    if (n->flags & TN_KEYWORD) {
      // "=" is no word character, so this key cannot clash with a typed word of the same level.
      std::string key = (n->flags & TN_ADDED) ? "added=" + std::to_string(n->word[0]) : n->word;
      if (!words.insert(key).second) {
        st.error(n->line, "\"" + key + "\" is given twice in one level");
        ok = false;
      }
    } else if (++others == 2) {
      // Comparing with exactly 2 reports a crowded level once, however many extra nodes it has.
      // Placeholders count here too. tbWrite relies on this rule: any level with more than one
      // node then starts with a keyword.
      st.error(n->line, "a level holds at most one parameter or emitted byte");
      ok = false;
    }
    if (root && !(n->flags & TN_KEYWORD)) {
      st.error(n->line, "a command starts with a command word");
      ok = false;
    }
    // Sets the flag that the next two tests and tbWrite go by. Between them these tests make each
    // node either a terminal without children or an inner node with some, which lets one link
    // field serve for both opcode and child.
    if (n->opcode >= 0) n->flags |= TN_TERMINAL;
    if ((n->flags & TN_TERMINAL) && !n->kids.empty()) {
      st.error(n->line, "a terminal node ends its command: nothing may follow it");
      ok = false;
    }
    if (!(n->flags & TN_TERMINAL) && n->kids.empty()) {
      st.error(n->line, "this path ends without a terminal opcode (\"!N\")");
      ok = false;
    }
    if ((n->flags & TN_OPTIONAL) && ((n->flags & (TN_KEYWORD | TN_EMIT)) || n->kind == 7)) {
      st.error(n->line, "only a parameter can be optional and repeated");
      ok = false;
    }
    if (n->hint >= 0) {
      // The hint is stored in the high byte of the word field. Keywords and placeholders that lead
      // a level use those bits for the level size, so a hint there would collide with it.
      if ((n->flags & (TN_KEYWORD | TN_EMIT)) || n->kind == 7) {
        st.error(n->line, "only a parameter carries a hint");
        ok = false;
      }
      n->flags |= TN_HINT;
    }
    if (n->pin >= 0 && !(n->flags & TN_KEYWORD)) {
      st.error(n->line, "only a command word has a menu-word number");
      ok = false;
    }
    if (n->desc.size() > TB_MAX_DESC) {
      st.error(n->line, "the description has " + std::to_string(n->desc.size()) + " bytes, at most 255 fit");
      ok = false;
    }
    // The recursive call comes first so that subtrees are checked even after an error on this
    // level.
    if (!n->kids.empty()) ok = tbCheck(st, n->kids, false) && ok;
  }
  if (level.size() > TB_MAX_LEVEL) {
    st.error(level[TB_MAX_LEVEL]->line, "a level holds at most 127 nodes");
    ok = false;
  }
  return ok;
}

// Keywords first (a level's first node carries the level size), then the one
// parameter or emit node.
std::vector<TbNode*> tbOrdered(const std::vector<TbNode*>& level) {
  // Both passes keep source order, so repeated calls on one level give the same first node.
  // tbWrite needs that: it orders the children once for the layout and again to find where they
  // start.
  std::vector<TbNode*> v;
  for (TbNode* n : level)
    if (n->flags & TN_KEYWORD) v.push_back(n);
  for (TbNode* n : level)
    if (!(n->flags & TN_KEYWORD)) v.push_back(n);
  return v;
}

// Returns the number of s in the list, adding it when new, so equal texts share one entry. The
// callers check the list's size right after the call, before the number is packed into its narrow
// field.
uint16_t tbPoolIndex(std::vector<std::string>& list, std::map<std::string, unsigned>& seen, const std::string& s) {
  auto it = seen.find(s);
  if (it != seen.end()) return static_cast<uint16_t>(it->second);
  seen[s] = static_cast<unsigned>(list.size());
  list.push_back(s);
  return static_cast<uint16_t>(list.size() - 1);
}

// Writes each text with a closing zero and records where it starts: "go" and "set" give offsets 0
// and 3 and a pool of 7 bytes.
void tbPutPool(std::vector<uint8_t>& offs, std::vector<uint8_t>& pool, const std::vector<std::string>& list) {
  for (const std::string& s : list) {
    uint8_t b[2];
    memPutShort(b, static_cast<int>(pool.size()));
    offs.insert(offs.end(), b, b + 2);
    pool.insert(pool.end(), s.begin(), s.end());
    pool.push_back(0);
  }
}

bool tbWrite(TbState& st) {
  // Lay the nodes out level by level: the roots first, then each level in
  // one run, in the order the levels are met.
  std::vector<std::vector<TbNode*>> levels{tbOrdered(st.roots)};
  std::vector<TbNode*> order;
  // Goes by position because the list grows while it is walked. With roots a and b, where a has c
  // and d and b has e, the order is a b c d e; a then links to node 2 and b to node 4.
  for (size_t l = 0; l < levels.size(); ++l) {
    for (TbNode* n : levels[l]) {
      n->index = static_cast<unsigned>(order.size());
      order.push_back(n);
    }
    for (TbNode* n : levels[l])
      if (!n->kids.empty()) levels.push_back(tbOrdered(n->kids));
  }
  if (order.size() > TB_MAX_NODES) {
    st.error(order[TB_MAX_NODES]->line, "a tree holds at most 4095 nodes");
    return false;
  }
  std::vector<std::string> words, prompts;
  std::map<std::string, unsigned> wordSeen, promptSeen;
  std::map<int, unsigned> pins;
  std::vector<uint8_t> nodes(order.size() * 8), descs;
  bool ok = true;
  // Nodes without a description share one empty record at offset 0.
  descs = {0, 0, 0};
  for (TbNode* n : order) {
    uint16_t wordField = 0, link = 0;
    if (n->flags & TN_KEYWORD) {
      wordField = tbPoolIndex(words, wordSeen, n->word);
      if (words.size() > TB_MAX_WORDS) {
        st.error(n->line, "a tree holds at most 511 distinct words");
        return false;
      }
      // The same word may carry the same number in several places, and one word may have several
      // numbers; only one number for two different words is refused.
      if (n->pin >= 0 && !pins.emplace(n->pin, wordField).second && pins[n->pin] != wordField) {
        st.error(n->line, "menu-word number " + std::to_string(n->pin) + " is given to two words");
        ok = false;
      }
    } else if (n->flags & TN_EMIT) {
      wordField = static_cast<uint16_t>(n->emit);
    } else {
      wordField = tbPoolIndex(prompts, promptSeen, n->prompt);
      if (prompts.size() > TB_MAX_PROMPTS) {
        st.error(n->line, "a tree holds at most 255 distinct prompts");
        return false;
      }
      if (n->hint >= 0) wordField = static_cast<uint16_t>(wordField | (n->hint << 8));
      // The kind fills bits 12-15 and leaves the low 12 for the opcode or the first child. Child
      // numbers reach at most 4094, so they cannot run into the kind.
      link = static_cast<uint16_t>(n->kind << 12);
    }
    if (n->flags & TN_TERMINAL) {
      link = static_cast<uint16_t>(link | n->opcode);
      ++st.out->terminals;
    } else if (!n->kids.empty()) {
      // Only the first child is linked; its siblings follow it directly in the node array, and
      // their count is in that first node.
      link = static_cast<uint16_t>(link | tbOrdered(n->kids)[0]->index);
    }
    uint16_t descAt = 0;
    uint8_t descLen = 0;
    if (!n->desc.empty() || n->help) {
      // What has to fit 16 bits is the start of the record, so the check uses the size before the
      // record is added.
      if (descs.size() > TB_MAX_POOL) {
        st.error(n->line, "the descriptions of a tree pass 64 KB");
        return false;
      }
      descAt = static_cast<uint16_t>(descs.size());
      descLen = static_cast<uint8_t>(n->desc.size());
      uint8_t h[2];
      memPutShort(h, n->help);
      // A record is the help number in two bytes, the text and a zero. With the empty record in
      // front, "Save" lands at offset 3 and takes 7 bytes, so the next one starts at 10. Equal
      // descriptions are not shared.
      descs.insert(descs.end(), h, h + 2);
      descs.insert(descs.end(), n->desc.begin(), n->desc.end());
      descs.push_back(0);
    }
    uint8_t* p = nodes.data() + n->index * 8;
    memPutShort(p, descAt);
    p[2] = descLen;
    p[3] = n->flags;
    memPutShort(p + 4, link);
    memPutShort(p + 6, wordField);
  }
  // The level size goes into bits 9-15 of each level's first node.
  for (const auto& level : levels) {
    TbNode* head = level.front();
    // A parameter or emitted byte alone in its level gets no size, because the upper bits of its
    // word field hold the hint or belong to the plain value. A single keyword does get one: word 0
    // alone is stored as 0x200.
    if (level.size() > 1 || (head->flags & TN_KEYWORD) || head->kind == 7) {
      uint8_t* p = nodes.data() + head->index * 8 + 6;
      memPutShort(p, (memGetUShort(p) & 0x1FF) | static_cast<int>(level.size() << 9));
    }
  }
  std::vector<uint8_t> wordOffs, wordPool, promptOffs, promptPool, index;
  tbPutPool(wordOffs, wordPool, words);
  tbPutPool(promptOffs, promptPool, prompts);
  // One byte more than the largest offset is allowed, since the last text only has to start within
  // 16 bits.
  if (wordPool.size() > TB_MAX_POOL + 1u || promptPool.size() > TB_MAX_POOL + 1u) {
    st.error(0, "a word or prompt pool passes 64 KB");
    return false;
  }
  // The word index: entry m is the word of menu-word number m; numbers not
  // pinned stand for the word of the same number, so every entry is a word.
  size_t count = words.size();
  // The index covers all words and reaches up to the highest pinned number. With three words and
  // word 1 pinned to number 4 it has five entries: 0, 1, 2, 0, 1.
  if (!pins.empty() && static_cast<size_t>(pins.rbegin()->first) + 1 > count) count = pins.rbegin()->first + 1u;
  for (size_t m = 0; m < count; ++m) {
    auto it = pins.find(static_cast<int>(m));
    unsigned w = it != pins.end() ? it->second : (m < words.size() ? static_cast<unsigned>(m) : 0);
    uint8_t b[2];
    memPutShort(b, static_cast<int>(w));
    index.insert(index.end(), b, b + 2);
  }
  if (!ok) return false;
  // The result's bytes are touched only from here on, after the last check.
  std::vector<uint8_t>& out = st.out->bytes;
  out.assign(40, 0);
  const uint32_t header[10] = {static_cast<uint32_t>(words.size()), static_cast<uint32_t>(wordPool.size()),
                               static_cast<uint32_t>(prompts.size()), static_cast<uint32_t>(promptPool.size()), 0,
                               static_cast<uint32_t>(order.size()), static_cast<uint32_t>(count), 0, 0,
                               static_cast<uint32_t>(levels.front().size())};
  for (int i = 0; i < 10; ++i) memPutLong(out.data() + 4 * i, header[i]);
  // The counts and pool sizes in the header give the start of each array in this order; the
  // descriptions come last, and their length is not in the header. The tree "go !5" takes 40 + 2 +
  // 3 + 8 + 2 + 3 = 58 bytes, having no prompts.
  for (const auto* a : {&wordOffs, &wordPool, &promptOffs, &promptPool, &nodes, &index, &descs})
    out.insert(out.end(), a->begin(), a->end());
  return true;
}

}  // namespace

bool treeBuildText(const std::string& file, const std::string& text, TreeBuilt& out,
                   std::vector<std::string>& errors) {
  out = TreeBuilt{};
  // The caller's list may already hold errors from other files, so only growth during this build
  // counts as a refusal.
  size_t before = errors.size();
  TbState st;
  st.file = file;
  st.errors = &errors;
  st.out = &out;
  bool ok = tbRead(st, text);
  if (ok && st.roots.empty()) {
    st.error(1, "the tree has no command");
    ok = false;
  }
  if (ok) ok = tbCheck(st, st.roots, true);
  // Each stage runs only if the one before succeeded: tbWrite takes the roots, flags and ranges as
  // already checked.
  if (ok) ok = tbWrite(st);
  if (!ok || errors.size() != before) {
    // Only the bytes are cleared on refusal; the name, number and tests read so far stay in the
    // result.
    out.bytes.clear();
    return false;
  }
  return true;
}

bool treeBuildFile(const std::string& path, TreeBuilt& out, std::vector<std::string>& errors) {
  // Binary mode keeps line ends as they are in the file; tbRead drops the carriage return itself.
  // When the file cannot be opened, out is left untouched.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors.push_back(path + ":0: cannot read the file");
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return treeBuildText(path, ss.str(), out, errors);
}

int treeCommand(const std::string& source, const std::string& output) {
  TreeBuilt tree;
  std::vector<std::string> errors;
  if (!treeBuildFile(source, tree, errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  // OUTPUT is replaced only by the rename at the end, so a failed write leaves an earlier file of
  // that name as it was.
  std::string tmp = output + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s:0: cannot create the file\n", output.c_str());
    return 1;
  }
  bool ok = std::fwrite(tree.bytes.data(), 1, tree.bytes.size(), f) == tree.bytes.size();
  // Closing writes out what is still buffered, so its result counts as part of the write. It
  // stands first in the expression so that the file is closed even when fwrite fell short.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), output.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "%s:0: cannot write the file\n", output.c_str());
    return 1;
  }
  return 0;
}
