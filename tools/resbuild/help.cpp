// The help area of an overlay: topics by (group, number), their text records,
// the contents list and the keyword index, from a help source. Offsets are
// from the start of the area; group and index entries are big-endian bit
// fields (10-bit number, 22-bit offset); every record carries its length at
// both ends. Topic lines are stored behind the byte 0xFB, which tells the
// text expansion to copy them as they are.
#include <algorithm>
#include <map>

#include "core/bytes.h"
#include "resbuild.h"

namespace {

// Builds the help area in two stages: the source lines are first gathered into topics, aliases,
// contents and keywords, then laid out as bytes. Links, contents and keywords may name topics that
// come later, so contexts are resolved and checked only after the last line. Text records are
// written before the contents and keyword records, which need their offsets, and the group indexes
// are reserved as zeros and filled in at the end. Errors collect in ok, so one run reports many of
// them, and area is valid only when rbReadHelp returns true.
enum : uint32_t {
  // Three longs at 0, 4 and 8, then 32 group entries of 4 bytes from 12 to 139, and one more long
  // at 140.
  HELP_HEAD = 144,
  HELP_GROUPS = 32,
  HELP_TOPICS = 1024,
  HELP_MAX_OFFSET = (1u << 22) - 1,
  // The three kinds are also the first body byte of a text record.
  HELP_PLAIN = 1,
  HELP_HEADING = 2,
  HELP_LINK = 3,
  HELP_RAW = 0xFB,  // "copy as it is" mark of the text expansion
};

struct HelpLine {
  int kind;
  // Holds the context as the source gives it until aliases are resolved, then the topic's own
  // context.
  int target;  // link lines: the context they lead to
  std::string text;
  int line;
};
struct HelpTopic {
  std::string title;
  std::vector<HelpLine> lines;
  int line;
};
struct HelpContents {
  int level, topic, line;
  std::string title;
};
struct HelpKeyword {
  std::string word, sub;
  std::vector<int> topics;
  int line;
};

// "G:T" -> context (G << 10) | T; -1 when it is not one.
int helpContext(const std::string& s) {
  size_t colon = s.find(':');
  long g, t;
  if (colon == std::string::npos || !rbParseInt(s.substr(0, colon), 0, HELP_GROUPS - 1, g) ||
      !rbParseInt(s.substr(colon + 1), 0, HELP_TOPICS - 1, t))
    return -1;
  return static_cast<int>((g << 10) | t);
}

// The fields of a line from `from` on, joined by blanks, in the code page.
// "{1}".."{7}" become the bytes 1..7, whose low three bits pick the highlight
// colours of what follows; "{0}" becomes 8, back to the plain colour.
bool helpText(const RbSource& src, const RbLine& ln, size_t from, size_t to, std::string& out) {
  std::string utf8;
  for (size_t f = from; f < to; ++f) utf8 += (f > from ? " " : "") + ln.fields[f].text;
  // Each pass shrinks three characters to one. The code for "{0}" is 8 because its low three bits
  // are 0 too, while the byte itself is not zero, which would end a stored keyword.
  for (size_t p; (p = utf8.find('{')) != std::string::npos && p + 2 < utf8.size() && utf8[p + 2] == '}' &&
                 utf8[p + 1] >= '0' && utf8[p + 1] <= '7';)
    utf8.replace(p, 3, 1, static_cast<char>(utf8[p + 1] == '0' ? 8 : utf8[p + 1] - '0'));
  std::string why;
  if (!rbToCodePage(utf8, out, why)) {
    rbError(src.path, ln.number, "%s", why.c_str());
    return false;
  }
  return true;
}

// Position of "->" among the fields, or 0.
size_t helpArrow(const RbLine& ln) {
  // The search starts at field 1, since field 0 is the line's directive; that leaves 0 free to
  // mean "none". A quoted "->" stays text.
  for (size_t f = 1; f < ln.fields.size(); ++f)
    if (!ln.fields[f].quoted && ln.fields[f].text == "->") return f;
  return 0;
}

// Number 5 with offset 0x1234 gives 0x01401234, stored as 01 40 12 34. The mask cuts nothing as
// long as the area has passed its size check before this is called.
void putBits(std::vector<uint8_t>& v, size_t at, uint32_t number, uint32_t offset) {
  uint32_t w = (number << 22) | (offset & HELP_MAX_OFFSET);
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
}

// Low byte first, unlike putBits.
void put24(std::string& s, uint32_t v) {
  for (int i = 0; i < 3; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A record: length byte, body, length byte again; false when it passes 255.
bool helpRecord(std::vector<uint8_t>& area, const std::string& body, const RbSource& src, int line) {
  // The length counts both length bytes, so a body holds at most 253 bytes. A reader can step
  // forward by the first byte or back by the last one.
  size_t len = body.size() + 2;
  if (len > 255) {
    rbError(src.path, line, "the line makes a record of %zu bytes, at most 255 fit", len);
    return false;
  }
  area.push_back(static_cast<uint8_t>(len));
  area.insert(area.end(), body.begin(), body.end());
  area.push_back(static_cast<uint8_t>(len));
  return true;
}

}  // namespace

bool rbReadHelp(const std::string& path, std::vector<uint8_t>& area) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  std::map<int, HelpTopic> topics;
  std::map<int, int> aliases;  // another context of a topic -> the topic's own
  std::map<int, int> aliasLine;
  int curCtx = -1;
  std::vector<HelpContents> contents;
  std::vector<HelpKeyword> keywords;
  HelpTopic* cur = nullptr;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    // A quoted first field counts as no directive, so a text line may begin with "@topic" or "=>"
    // when it is quoted.
    const std::string& first = ln.fields[0].quoted ? std::string() : ln.fields[0].text;
    size_t arrow = helpArrow(ln);
    if (first == "@topic") {
      int ctx = ln.fields.size() >= 2 ? helpContext(ln.fields[1].text) : -1;
      HelpTopic t{"", {}, ln.number};
      if (ctx < 0 || ln.fields.size() < 3) {
        rbError(src.path, ln.number, "a topic line is \"@topic G:T title\" (group 0..31, topic 0..1023)");
        // With cur cleared, the lines of a refused topic are not added to the topic before it.
        ok = false, cur = nullptr;
      } else if (topics.count(ctx)) {
        rbError(src.path, ln.number, "topic %s is given twice", ln.fields[1].text.c_str());
        ok = false, cur = nullptr;
      } else if (helpText(src, ln, 2, ln.fields.size(), t.title)) {
        // The pointer stays valid while more topics are added, because std::map does not move its
        // elements.
        cur = &(topics[ctx] = t);
        curCtx = ctx;
      } else {
        ok = false, cur = nullptr;
      }
    } else if (first == "@contents" || first == "@keyword") {
      bool isContents = first == "@contents";
      long level = 0;
      size_t textFrom = isContents ? 2 : 1;
      // At least one field of text must stand before the arrow and one target after it, so the
      // arrow is at field 3 or later for contents and at 2 or later for a keyword.
      if (!arrow || arrow + 1 >= ln.fields.size() || arrow <= textFrom ||
          (isContents && !rbParseInt(ln.fields[1].text, 1, 6, level))) {
        rbError(src.path, ln.number, isContents ? "a contents line is \"@contents LEVEL title -> G:T\" (level 1..6)"
                                                : "a keyword line is \"@keyword word[, sub-text] -> G:T ...\"");
        ok = false;
        continue;
      }
      std::vector<int> targets;
      for (size_t f = arrow + 1; f < ln.fields.size(); ++f) {
        std::string t = ln.fields[f].text;
        // Lets targets be listed as "1:2, 1:3".
        if (!t.empty() && t.back() == ',') t.pop_back();
        int ctx = helpContext(t);
        if (ctx < 0) {
          rbError(src.path, ln.number, "\"%s\" is not a topic G:T", t.c_str());
          ok = false;
        }
        // A bad target is kept as -1; known skips negative contexts, so it is not reported a
        // second time.
        targets.push_back(ctx);
      }
      std::string text;
      if (!helpText(src, ln, textFrom, arrow, text)) {
        ok = false;
        continue;
      }
      if (isContents) {
        if (targets.size() != 1) {
          rbError(src.path, ln.number, "a contents line leads to one topic");
          ok = false;
          continue;
        }
        contents.push_back({static_cast<int>(level), targets[0], ln.number, text});
      } else {
        // "print, to file" splits into the word "print" and the sub-text "to file"; without a
        // comma and blank the whole text is the word.
        size_t comma = text.find(", ");
        HelpKeyword k{text.substr(0, comma), comma == std::string::npos ? "" : text.substr(comma + 2), targets,
                      ln.number};
        // Both parts are stored zero-ended, so a zero byte inside would cut them short.
        if (k.word.empty() || k.word.find('\0') != std::string::npos || k.sub.find('\0') != std::string::npos) {
          rbError(src.path, ln.number, "a keyword is empty or holds a zero byte");
          ok = false;
          continue;
        }
        keywords.push_back(k);
      }
    } else if (!cur) {
      rbError(src.path, ln.number, "a help line must follow an @topic line");
      ok = false;
    } else if (first == "@also") {
      int ctx = ln.fields.size() == 2 ? helpContext(ln.fields[1].text) : -1;
      if (ctx < 0) {
        rbError(src.path, ln.number, "an alias line is \"@also G:T\"");
        ok = false;
      } else if (aliases.count(ctx)) {
        rbError(src.path, ln.number, "context %s leads to two topics", ln.fields[1].text.c_str());
        ok = false;
      } else {
        // The owner is a topic already entered, never another alias, so a single lookup resolves
        // an alias.
        aliases[ctx] = curCtx;
        aliasLine[ctx] = ln.number;
      }
    } else if (first == "=>") {
      int ctx = ln.fields.size() >= 3 ? helpContext(ln.fields[1].text) : -1;
      HelpLine hl{HELP_LINK, ctx, "", ln.number};
      if (ctx < 0) {
        rbError(src.path, ln.number, "a link line is \"=> G:T text\"");
        ok = false;
      } else if (helpText(src, ln, 2, ln.fields.size(), hl.text)) {
        cur->lines.push_back(hl);
      } else {
        ok = false;
      }
    } else {
      HelpLine hl{HELP_PLAIN, 0, "", ln.number};
      if (helpText(src, ln, 0, ln.fields.size(), hl.text)) cur->lines.push_back(hl);
      else ok = false;
    }
  }
  // An alias must not hide a topic of its own number.
  for (const auto& [ctx, owner] : aliases)
    if (topics.count(ctx)) {
      rbError(src.path, aliasLine[ctx], "context %d:%d is a topic of its own", ctx >> 10, ctx & 1023);
      ok = false;
    }
  // Every link, contents line and keyword must lead to a topic of this area
  // (an alias leads to its topic).
  auto resolve = [&](int ctx) {
    auto a = aliases.find(ctx);
    return a == aliases.end() ? ctx : a->second;
  };
  // Must run before the checks below, which know only topics and would refuse an alias.
  for (auto& [ctx, t] : topics)
    for (HelpLine& hl : t.lines)
      if (hl.kind == HELP_LINK) hl.target = resolve(hl.target);
  for (HelpContents& c : contents) c.topic = resolve(c.topic);
  for (HelpKeyword& k : keywords)
    for (int& ctx : k.topics) ctx = resolve(ctx);
  auto known = [&](int ctx, int line) {
    if (ctx >= 0 && !topics.count(ctx)) {
      rbError(src.path, line, "topic %d:%d is not in this help", ctx >> 10, ctx & 1023);
      return false;
    }
    return true;
  };
  // known stands before ok in the expression so that it runs for every link, even after an error.
  for (const auto& [ctx, t] : topics)
    for (const HelpLine& hl : t.lines)
      if (hl.kind == HELP_LINK) ok = known(hl.target, hl.line) && ok;
  for (const HelpContents& c : contents) ok = known(c.topic, c.line) && ok;
  for (const HelpKeyword& k : keywords)
    for (int ctx : k.topics) ok = known(ctx, k.line) && ok;
  if (!ok) return false;

  // Layout: header, the group indexes, topic texts, contents, keyword index.
  area.assign(HELP_HEAD, 0);
  std::map<int, std::vector<int>> groups;  // group -> its topic numbers, ascending
  for (const auto& [ctx, t] : topics) groups[ctx >> 10].push_back(ctx & 1023);
  // Aliases get index entries of their own beside the topics; the sort then merges both into
  // ascending order, which the differences written later rely on.
  for (const auto& [ctx, owner] : aliases) groups[ctx >> 10].push_back(ctx & 1023);
  for (auto& [g, list] : groups) std::sort(list.begin(), list.end());
  std::map<int, size_t> indexAt;
  for (const auto& [g, list] : groups) {
    indexAt[g] = area.size();
    // Only the room is taken here, 4 bytes an entry, as the text offsets are not known yet.
    area.resize(area.size() + 4 * list.size(), 0);
  }
  uint32_t textsAt = static_cast<uint32_t>(area.size());
  std::map<int, uint32_t> textOf;
  for (const auto& [ctx, t] : topics) {
    textOf[ctx] = static_cast<uint32_t>(area.size());
    ok = helpRecord(area, std::string(1, HELP_HEADING) + static_cast<char>(HELP_RAW) + t.title, src, t.line) && ok;
    for (const HelpLine& hl : t.lines) {
      std::string body(1, static_cast<char>(hl.kind));
      // A link stores the context, low byte first, and not an offset: 3:5 becomes 05 0C.
      if (hl.kind == HELP_LINK) body += static_cast<char>(hl.target & 0xFF), body += static_cast<char>(hl.target >> 8);
      ok = helpRecord(area, body + static_cast<char>(HELP_RAW) + hl.text, src, hl.line) && ok;
    }
  }
  uint32_t contentsAt = static_cast<uint32_t>(area.size());
  for (const HelpContents& c : contents) {
    std::string body(1, static_cast<char>(c.level));
    // The topic is in textOf because known has accepted every contents target.
    put24(body, textOf[c.topic]);
    ok = helpRecord(area, body + c.title, src, c.line) && ok;
  }
  uint32_t keywordsAt = static_cast<uint32_t>(area.size());
  // Order is by byte value, so capitals come before small letters; equal entries keep their source
  // order.
  std::stable_sort(keywords.begin(), keywords.end(), [](const HelpKeyword& a, const HelpKeyword& b) {
    return a.word != b.word ? a.word < b.word : a.sub < b.sub;
  });
  for (const HelpKeyword& k : keywords) {
    // The count fits its byte because the record limit is reached first: at 3 bytes a topic, no
    // more than 83 fit beside the shortest word.
    std::string body(1, static_cast<char>(k.topics.size()));
    for (int ctx : k.topics) put24(body, textOf[ctx]);
    body += k.word + '\0';
    if (!k.sub.empty()) body += k.sub + '\0';
    ok = helpRecord(area, body, src, k.line) && ok;
  }
  if (!ok) return false;
  // Every offset lies inside the area, so this one test covers all the 22-bit fields filled below.
  if (area.size() > HELP_MAX_OFFSET) {
    rbError(src.path, src.lastLine, "the help area passes the 4 MiB its 22-bit offsets reach");
    return false;
  }
  for (const auto& [g, list] : groups) {
    // A group's header entry gives its lowest topic number and where its index starts. Groups
    // without topics keep the zeros from the start.
    putBits(area, 12 + 4 * g, static_cast<uint32_t>(list[0]), static_cast<uint32_t>(indexAt[g]));
    for (size_t i = 0; i < list.size(); ++i) {
      // Entries hold the step to the next number, 0 for the last: topics 2, 5 and 9 give 2 in the
      // header and steps 3, 4 and 0. An alias entry points to its owner's text.
      uint32_t diff = i + 1 < list.size() ? static_cast<uint32_t>(list[i + 1] - list[i]) : 0;
      putBits(area, indexAt[g] + 4 * i, diff, textOf[resolve((g << 10) | list[i])]);
    }
  }
  // The contents end where the keywords start, and the keywords end at the total size, so an empty
  // part shows as two equal offsets.
  memPutLong(area.data(), contentsAt);
  memPutLong(area.data() + 4, keywordsAt);
  memPutLong(area.data() + 8, static_cast<int64_t>(area.size()));
  memPutLong(area.data() + 140, textsAt);
  return true;
}
