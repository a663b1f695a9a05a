// Mapping what a line refers to from one document into another: font codes,
// line formats with their rulers, side lists, named marks, footnotes and the
// sections of page breaks. Block copies map into a buffer, pastes map back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wp/model/model.h"

// The base slot of `to` equal to base slot `base` of `from`: its number, -1
// when `from` has no such slot, -2 when `to` has no equal one.
int wpMapFontBase(const WpDocRec* from, const WpDocRec* to, int base);

struct WpMapper {
  WpDocRec* from;
  WpDocRec* to;
  int16_t fontMap[128];
  std::vector<uint16_t> fmtMap;
  // The names plan of a paste: one name per named mark in text order; an
  // empty name drops the mark. Null: the records' own names.
  const std::vector<std::string>* plan = nullptr;
  size_t planAt = 0;
  WpMapper(WpDocRec* f, WpDocRec* t) : from(f), to(t) {
    for (int16_t& m : fontMap) m = -1;
  }
  // The code in `to` of a font code of `from` (a base slot copied over when
  // none is equal); 0 when none can be made.
  int font(int code);
  void lineFonts(WpLineNode* line);
  // The format index in `to`; with tableLine the copy takes that line's
  // edges. 0 when memory ran out.
  int format(int index, const WpLineNode* tableLine);
  int sideList(int index);
  // Copies the records that the line's codes refer to (named marks owned by
  // owner, footnotes under new keys, side lists, sections) and writes the new
  // ids, keys and indices into the codes. zeroShown: a footnote's shown
  // number becomes 0 (the renumbering writes it).
  int lineRefs(WpLineNode* line, WpLineNode* owner, int zeroShown);
};
