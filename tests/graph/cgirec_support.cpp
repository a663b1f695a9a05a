// The recording CGI table of the graph tests (see cgirec_support.h). The slot
// functions below follow the table's declarations one for one.
#include "cgirec_support.h"

#include <utility>

#include "core/file.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgi/itrig.h"

namespace {
// Swaps the handlers in cgiLive for functions that log each call and then return a canned answer
// or the result of the handler that was there before. A slot function packs its number and
// arguments into a CgiCall and passes it to finish, along with a lambda that would make the real
// call. finish does the logging and picks the answer. The table holds plain function pointers with
// no object argument, so the slot functions reach the recorder through gRec, which the constructor
// sets and the destructor clears. They can therefore run only while a recorder lives, and serve
// one recorder at a time.
CgiRecorder* gRec;

// passThrough is tested first, so a passed-through slot ignores answer, width and the font fields.
// Otherwise slots 2 to 5 take their value from the recorder's own fields and answer[] serves the
// rest: setting answer[REC_DESCENT] changes nothing, while setting fontDescent does. The lambdas
// capture the slot function's parameters by reference, which holds because real runs, if at all,
// before that function returns.
template <class Real>
int finish(CgiCall&& c, Real real) {
  int slot = c.slot;
  // Copied out before c is moved into calls, because the width answer below still needs the text
  // and a moved-from string has no dependable contents.
  std::string text = c.text;
  // Logged before the real handler runs, so if a passed-through handler calls other slots through
  // the live table, their entries come after this one.
  gRec->calls.push_back(std::move(c));
  if (gRec->passThrough[slot]) return real();
  switch (slot) {
    case REC_FONT_HEIGHT: return gRec->fontHeight;
    case REC_DESCENT: return gRec->fontDescent;
    case REC_ASCENT: return gRec->fontAscent;
    // With no width function set, "abcd" measures 400 and an empty string 0.
    case REC_WIDTH: return gRec->width ? gRec->width(text) : 100 * static_cast<int>(text.size());
    default: return gRec->answer[slot];
  }
}

// The first value of the CgiCall is the slot number. It indexes answer and passThrough and is what
// of() and count() compare, so it has to agree with the REC_ constants, with the handler named in
// the lambda and with the table entry the constructor installs the function under. The same holds
// for each slot function below.
int rec0() {
  CgiCall c{0, {}, {}};
  // The real call goes through saved and not cgiLive: the live entry is this very function, so a
  // passed-through slot would call itself without end.
  return finish(std::move(c), [&] { return gRec->saved.cgiGetError(); });
}
// args holds a1 and then a2. The callback a3 is not logged, but a passed-through call still
// receives it.
int rec1(const uint8_t* a0, int a1, int a2, CgiBarFn a3) {
  CgiCall c{1, {}, {}};
  // A counted string starts with its length byte and the characters follow, so the bytes 3, 'a',
  // 'b', 'c' are logged as "abc". The length is taken from that byte and not from a terminator, so
  // zero bytes inside the string are kept.
  if (a0) c.text.assign(reinterpret_cast<const char*>(a0) + 1, a0[0]);
  c.args.push_back(static_cast<long long>(a1));
  c.args.push_back(static_cast<long long>(a2));
  return finish(std::move(c), [&] { return gRec->saved.cgiTextEscape(a0, a1, a2, a3); });
}
int rec2() {
  CgiCall c{2, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiFontHeightNow(); });
}
int rec3() {
  CgiCall c{3, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiFontDescent(); });
}
int rec4() {
  CgiCall c{4, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiFontAscent(); });
}
// A null a0 leaves the text empty, and finish then works out the canned width from that empty
// text, calling the width function with it if one is set.
int rec5(const uint8_t* a0) {
  CgiCall c{5, {}, {}};
  if (a0) c.text.assign(reinterpret_cast<const char*>(a0) + 1, a0[0]);
  return finish(std::move(c), [&] { return gRec->saved.cgiCharWidthOf(a0); });
}
// The string goes to text and not to args, so a1 is args[0] whether or not a0 is null.
int rec6(const uint8_t* a0, int a1) {
  CgiCall c{6, {}, {}};
  if (a0) c.text.assign(reinterpret_cast<const char*>(a0) + 1, a0[0]);
  c.args.push_back(static_cast<long long>(a1));
  return finish(std::move(c), [&] { return gRec->saved.cgiTextRun(a0, a1); });
}
int rec7() {
  CgiCall c{7, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiCheckBreak(); });
}
// A colour is logged as red, green, blue. A null colour adds nothing, so a test can tell it (empty
// args) from a colour whose parts are all zero (0, 0, 0).
int rec8(const ColourRec* a0) {
  CgiCall c{8, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->red, a0->green, a0->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiAuxColour(a0); });
}
int rec9(const ColourRec* a0) {
  CgiCall c{9, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->red, a0->green, a0->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiBackgroundColour(a0); });
}
int rec10(int a0) {
  CgiCall c{10, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiBeginGroup(a0); });
}
int rec11() {
  CgiCall c{11, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiBeginFigure(); });
}
// args holds whole numbers, so the cast drops the fraction: 1.75 is logged as 1 and 0.5 as 0. A
// passed-through handler still gets the full value.
int rec12(double a0) {
  CgiCall c{12, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiCharExpansion(a0); });
}
int rec13(int a0) {
  CgiCall c{13, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiCharHeight(a0); });
}
// Each point adds its x and then its y. A null point takes up no room, so later positions shift:
// a1->x is args[2] when both points are given but args[0] when a0 is null.
int rec14(const CgiPoint* a0, const CgiPoint* a1) {
  CgiCall c{14, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  return finish(std::move(c), [&] { return gRec->saved.cgiCharOrientation(a0, a1); });
}
// The count comes first and the points follow as x, y pairs: (10, 20) and (30, 40) are logged as
// 2, 10, 20, 30, 40.
int rec15(int a0, const CgiPoint* a1) {
  CgiCall c{15, {}, {}};
  c.args.push_back(a0);
  // With a null a1, or a count of zero or less, the loop does not run and args holds just the
  // count. Otherwise a1 must point to at least a0 points.
  for (int i = 0; a1 && i < a0; ++i) c.args.insert(c.args.end(), {a1[i].x, a1[i].y});
  return finish(std::move(c), [&] { return gRec->saved.cgiOutlineDraw(a0, a1); });
}
int rec16(int a0) {
  CgiCall c{16, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiBodyHeightSet(a0); });
}
int rec17(double a0) {
  CgiCall c{17, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiCharSpacing(a0); });
}
// a3 is pushed last, so args.back() finds it even when null points shorten the list; it is args[6]
// only when all three points are given.
int rec18(CgiPoint* a0, CgiPoint* a1, CgiPoint* a2, int a3) {
  CgiCall c{18, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  if (a2) c.args.insert(c.args.end(), {a2->x, a2->y});
  c.args.push_back(static_cast<long long>(a3));
  return finish(std::move(c), [&] { return gRec->saved.cgiArc3Point(a0, a1, a2, a3); });
}
// With all three points given, a3 is args[6] and a4 is args[7]; each null point moves them down by
// two.
int rec19(const CgiPoint* a0, const CgiPoint* a1, const CgiPoint* a2, int a3, int a4) {
  CgiCall c{19, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  if (a2) c.args.insert(c.args.end(), {a2->x, a2->y});
  c.args.push_back(static_cast<long long>(a3));
  c.args.push_back(static_cast<long long>(a4));
  return finish(std::move(c), [&] { return gRec->saved.cgiArcCentre(a0, a1, a2, a3, a4); });
}
int rec20(const CgiPoint* a0, int a1) {
  CgiCall c{20, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  c.args.push_back(static_cast<long long>(a1));
  return finish(std::move(c), [&] { return gRec->saved.cgiCircle(a0, a1); });
}
int rec21(int a0) {
  CgiCall c{21, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiClipIndicator(a0); });
}
// The corners are logged as x0, y0, x1, y1, taken before a real handler could change the rectangle
// through the non-const pointer.
int rec22(CgiRect* a0) {
  CgiCall c{22, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x0, a0->y0, a0->x1, a0->y1});
  return finish(std::move(c), [&] { return gRec->saved.cgiClipRect(a0); });
}
int rec23(int a0) {
  CgiCall c{23, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiEndGroup(a0); });
}
// The reader pointer is not logged, so a test sees that the call was made and where it came in the
// order, but not which reader it was given.
int rec24(BfReader* a0) {
  CgiCall c{24, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgmClose(a0); });
}
int rec25(int a0) {
  CgiCall c{25, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiEndFigure(a0); });
}
int rec26(int a0) {
  CgiCall c{26, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiColourMode(a0); });
}
// a0 and a1 go in ahead of the colour, so they stay at args[0] and args[1] even when a2 is null.
// Just the one record a2 points at is logged, whatever the two numbers are.
int rec27(int a0, int a1, const ColourRec* a2) {
  CgiCall c{27, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  c.args.push_back(static_cast<long long>(a1));
  if (a2) c.args.insert(c.args.end(), {a2->red, a2->green, a2->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiColourTable(a0, a1, a2); });
}
int rec28(int a0, const CgiPoint* a1) {
  CgiCall c{28, {}, {}};
  c.args.push_back(a0);
  for (int i = 0; a1 && i < a0; ++i) c.args.insert(c.args.end(), {a1[i].x, a1[i].y});
  return finish(std::move(c), [&] { return gRec->saved.cgiDisjointPolyline(a0, a1); });
}
int rec29(int a0, const CgiPoint* a1) {
  CgiCall c{29, {}, {}};
  c.args.push_back(a0);
  for (int i = 0; a1 && i < a0; ++i) c.args.insert(c.args.end(), {a1[i].x, a1[i].y});
  return finish(std::move(c), [&] { return gRec->saved.cgiDrawPolyline(a0, a1); });
}
int rec30(const ColourRec* a0) {
  CgiCall c{30, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->red, a0->green, a0->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiEdgeColour(a0); });
}
int rec31(int a0) {
  CgiCall c{31, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiEdgeType(a0); });
}
int rec32(int a0) {
  CgiCall c{32, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiEdgeVisibility(a0); });
}
int rec33(int a0) {
  CgiCall c{33, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiEdgeWidth(a0); });
}
// Five points and a5 make eleven numbers when no pointer is null, with a5 at args[10].
int rec34(const CgiPoint* a0, const CgiPoint* a1, const CgiPoint* a2, const CgiPoint* a3, const CgiPoint* a4, int a5) {
  CgiCall c{34, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  if (a2) c.args.insert(c.args.end(), {a2->x, a2->y});
  if (a3) c.args.insert(c.args.end(), {a3->x, a3->y});
  if (a4) c.args.insert(c.args.end(), {a4->x, a4->y});
  c.args.push_back(static_cast<long long>(a5));
  return finish(std::move(c), [&] { return gRec->saved.cgiEllipticalArc(a0, a1, a2, a3, a4, a5); });
}
int rec35(const CgiPoint* a0, const CgiPoint* a1, const CgiPoint* a2) {
  CgiCall c{35, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  if (a2) c.args.insert(c.args.end(), {a2->x, a2->y});
  return finish(std::move(c), [&] { return gRec->saved.cgiEllipse(a0, a1, a2); });
}
// With both points given, a2 to a5 are args[4] to args[7].
int rec36(const CgiPoint* a0, const CgiPoint* a1, int a2, int a3, int a4, int a5) {
  CgiCall c{36, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  c.args.push_back(static_cast<long long>(a2));
  c.args.push_back(static_cast<long long>(a3));
  c.args.push_back(static_cast<long long>(a4));
  c.args.push_back(static_cast<long long>(a5));
  return finish(std::move(c), [&] { return gRec->saved.cgiArcAngles(a0, a1, a2, a3, a4, a5); });
}
int rec37(const ColourRec* a0) {
  CgiCall c{37, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->red, a0->green, a0->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiFillColour(a0); });
}
int rec38(const CgiPoint* a0) {
  CgiCall c{38, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  return finish(std::move(c), [&] { return gRec->saved.cgiFillRef(a0); });
}
// The table pointer is not logged. A canned answer writes nothing through a1, so the caller's
// entries stay as they were unless the slot is passed through.
int rec39(int a0, FontTableEntry* a1) {
  CgiCall c{39, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiFontTable(a0, a1); });
}
int rec40(int a0) {
  CgiCall c{40, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiHatchIndex(a0); });
}
int rec41() {
  CgiCall c{41, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiOpen(); });
}
int rec42(int a0) {
  CgiCall c{42, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiInteriorStyle(a0); });
}
int rec43(const ColourRec* a0) {
  CgiCall c{43, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->red, a0->green, a0->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiLineColour(a0); });
}
int rec44(int a0) {
  CgiCall c{44, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiLineType(a0); });
}
int rec45(int a0) {
  CgiCall c{45, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiLineWidth(a0); });
}
int rec46() {
  CgiCall c{46, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiDeviceClose(); });
}
int rec47(const MetBeginRec* a0) {
  CgiCall c{47, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiDeviceOpen(a0); });
}
// Neither pointer is logged, and text stays empty even though a1 points at characters.
int rec48(BfReader* a0, const char* a1) {
  CgiCall c{48, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgmOpen(a0, a1); });
}
int rec49(int a0) {
  CgiCall c{49, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiPatternIndex(a0); });
}
int rec50(int a0, const CgiPoint* a1) {
  CgiCall c{50, {}, {}};
  c.args.push_back(a0);
  for (int i = 0; a1 && i < a0; ++i) c.args.insert(c.args.end(), {a1[i].x, a1[i].y});
  return finish(std::move(c), [&] { return gRec->saved.cgiPolygon(a0, a1); });
}
int rec51(int a0, const CgiPoint* a1) {
  CgiCall c{51, {}, {}};
  c.args.push_back(a0);
  for (int i = 0; a1 && i < a0; ++i) c.args.insert(c.args.end(), {a1[i].x, a1[i].y});
  return finish(std::move(c), [&] { return gRec->saved.cgiPolyline(a0, a1); });
}
int rec52(int a0) {
  CgiCall c{52, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiBeginBody(a0); });
}
// Both structures are logged as the caller passed them in. With a canned answer they are left
// untouched, so a caller that reads them afterwards sees its own values.
int rec53(CgiRect* a0, CgiPoint* a1) {
  CgiCall c{53, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x0, a0->y0, a0->x1, a0->y1});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  return finish(std::move(c), [&] { return gRec->saved.cgiDeviceExtent(a0, a1); });
}
int rec54(int a0) {
  CgiCall c{54, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiKernAdjust(a0); });
}
// a1 is args[0], the rectangle args[1] to args[4] and the colour args[5] to args[7]. With a null
// rectangle the colour moves down to args[1]. The reader is not logged.
int rec55(BfReader* a0, int a1, CgiRect* a2, ColourRec* a3) {
  CgiCall c{55, {}, {}};
  c.args.push_back(static_cast<long long>(a1));
  if (a2) c.args.insert(c.args.end(), {a2->x0, a2->y0, a2->x1, a2->y1});
  if (a3) c.args.insert(c.args.end(), {a3->red, a3->green, a3->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgmPlay(a0, a1, a2, a3); });
}
int rec56(const CgiRect* a0) {
  CgiCall c{56, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x0, a0->y0, a0->x1, a0->y1});
  return finish(std::move(c), [&] { return gRec->saved.cgiRectangle(a0); });
}
int rec57() {
  CgiCall c{57, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiResetColourMap(); });
}
int rec58() {
  CgiCall c{58, {}, {}};
  return finish(std::move(c), [&] { return gRec->saved.cgiClose(); });
}
// With both points given, a2 is args[4]. The counted string goes to text, so its length does not
// affect the positions in args.
int rec59(CgiPoint* a0, CgiPoint* a1, int a2, const uint8_t* a3) {
  CgiCall c{59, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x, a0->y});
  if (a1) c.args.insert(c.args.end(), {a1->x, a1->y});
  c.args.push_back(static_cast<long long>(a2));
  if (a3) c.text.assign(reinterpret_cast<const char*>(a3) + 1, a3[0]);
  return finish(std::move(c), [&] { return gRec->saved.cgiText(a0, a1, a2, a3); });
}
// a2 and a3 lose their fractions in the log, as in rec12, so 0.25 and 0.75 both appear as 0.
int rec60(int a0, int a1, double a2, double a3) {
  CgiCall c{60, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  c.args.push_back(static_cast<long long>(a1));
  c.args.push_back(static_cast<long long>(a2));
  c.args.push_back(static_cast<long long>(a3));
  return finish(std::move(c), [&] { return gRec->saved.cgiTextAlignment(a0, a1, a2, a3); });
}
int rec61(const ColourRec* a0) {
  CgiCall c{61, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->red, a0->green, a0->blue});
  return finish(std::move(c), [&] { return gRec->saved.cgiTextColour(a0); });
}
int rec62(int a0) {
  CgiCall c{62, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiFontSelect(a0); });
}
int rec63(int a0, int a1) {
  CgiCall c{63, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  c.args.push_back(static_cast<long long>(a1));
  return finish(std::move(c), [&] { return gRec->saved.cgiTextAttributes(a0, a1); });
}
int rec64(int a0) {
  CgiCall c{64, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiTransparency(a0); });
}
int rec65(CgiRect* a0, int a1, int a2) {
  CgiCall c{65, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x0, a0->y0, a0->x1, a0->y1});
  c.args.push_back(static_cast<long long>(a1));
  c.args.push_back(static_cast<long long>(a2));
  return finish(std::move(c), [&] { return gRec->saved.cgiVdcExtent(a0, a1, a2); });
}
// long long holds the whole range of uint32_t, so 4000000000 is logged as itself and not as a
// negative number.
int rec66(uint32_t a0) {
  CgiCall c{66, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiReservePoints(a0); });
}
int rec67(CgiRect* a0) {
  CgiCall c{67, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x0, a0->y0, a0->x1, a0->y1});
  return finish(std::move(c), [&] { return gRec->saved.cgiDeviceLimit(a0); });
}
int rec68(CgiRect* a0) {
  CgiCall c{68, {}, {}};
  if (a0) c.args.insert(c.args.end(), {a0->x0, a0->y0, a0->x1, a0->y1});
  return finish(std::move(c), [&] { return gRec->saved.cgiDeviceViewport(a0); });
}
// Just a0 is logged; the points and a2 reach only a passed-through handler.
int rec69(int a0, GdPoint* a1, void* a2) {
  CgiCall c{69, {}, {}};
  c.args.push_back(static_cast<long long>(a0));
  return finish(std::move(c), [&] { return gRec->saved.cgiFillDevicePolygon(a0, a1, a2); });
}
}  // namespace

// The steps are ordered: the install path must be set before the sine table is loaded, and the old
// table saved before its entries are replaced. An install path that is already set and not empty
// is kept.
CgiRecorder::CgiRecorder() {
  // The driver's trigonometry reads the built resource file's sine table.
  if (!sysInstallPath || !*sysInstallPath) sysInstallPath = KORVE_BUILD_ROOT;
  itrigTableLoad();
  // Must come before the assignments below. A copy taken later would hold the recording functions,
  // and passing a slot through would then recurse.
  saved = cgiLive;
  // The two arrays have no initialisers in the class, so they are filled here, before gRec makes
  // them reachable from the slot functions.
  for (int i = 0; i < CGI_SLOTS; ++i) answer[i] = 1, passThrough[i] = false;
  gRec = this;
  // A reference and not a copy, so each assignment below changes the live table itself.
  CgiOpTable& t = cgiLive;
  t.cgiGetError = rec0;
  t.cgiTextEscape = rec1;
  t.cgiFontHeightNow = rec2;
  t.cgiFontDescent = rec3;
  t.cgiFontAscent = rec4;
  t.cgiCharWidthOf = rec5;
  t.cgiTextRun = rec6;
  t.cgiCheckBreak = rec7;
  t.cgiAuxColour = rec8;
  t.cgiBackgroundColour = rec9;
  t.cgiBeginGroup = rec10;
  t.cgiBeginFigure = rec11;
  t.cgiCharExpansion = rec12;
  t.cgiCharHeight = rec13;
  t.cgiCharOrientation = rec14;
  t.cgiOutlineDraw = rec15;
  t.cgiBodyHeightSet = rec16;
  t.cgiCharSpacing = rec17;
  t.cgiArc3Point = rec18;
  t.cgiArcCentre = rec19;
  t.cgiCircle = rec20;
  t.cgiClipIndicator = rec21;
  t.cgiClipRect = rec22;
  t.cgiEndGroup = rec23;
  t.cgmClose = rec24;
  t.cgiEndFigure = rec25;
  t.cgiColourMode = rec26;
  t.cgiColourTable = rec27;
  t.cgiDisjointPolyline = rec28;
  t.cgiDrawPolyline = rec29;
  t.cgiEdgeColour = rec30;
  t.cgiEdgeType = rec31;
  t.cgiEdgeVisibility = rec32;
  t.cgiEdgeWidth = rec33;
  t.cgiEllipticalArc = rec34;
  t.cgiEllipse = rec35;
  t.cgiArcAngles = rec36;
  t.cgiFillColour = rec37;
  t.cgiFillRef = rec38;
  t.cgiFontTable = rec39;
  t.cgiHatchIndex = rec40;
  t.cgiOpen = rec41;
  t.cgiInteriorStyle = rec42;
  t.cgiLineColour = rec43;
  t.cgiLineType = rec44;
  t.cgiLineWidth = rec45;
  t.cgiDeviceClose = rec46;
  t.cgiDeviceOpen = rec47;
  t.cgmOpen = rec48;
  t.cgiPatternIndex = rec49;
  t.cgiPolygon = rec50;
  t.cgiPolyline = rec51;
  t.cgiBeginBody = rec52;
  t.cgiDeviceExtent = rec53;
  t.cgiKernAdjust = rec54;
  t.cgmPlay = rec55;
  t.cgiRectangle = rec56;
  t.cgiResetColourMap = rec57;
  t.cgiClose = rec58;
  t.cgiText = rec59;
  t.cgiTextAlignment = rec60;
  t.cgiTextColour = rec61;
  t.cgiFontSelect = rec62;
  t.cgiTextAttributes = rec63;
  t.cgiTransparency = rec64;
  t.cgiVdcExtent = rec65;
  t.cgiReservePoints = rec66;
  t.cgiDeviceLimit = rec67;
  t.cgiDeviceViewport = rec68;
  t.cgiFillDevicePolygon = rec69;
}

CgiRecorder::~CgiRecorder() {
  // Puts the whole table back in one copy, including entries changed by other code while the
  // recorder lived. This comes before gRec is cleared because the slot functions use gRec without
  // testing it.
  cgiLive = saved;
  gRec = nullptr;
}

// Returns copies in call order, which stay valid after clear() or further logging. A slot that was
// not called gives an empty vector.
std::vector<CgiCall> CgiRecorder::of(int slot) const {
  std::vector<CgiCall> out;
  for (const CgiCall& c : calls)
    if (c.slot == slot) out.push_back(c);
  return out;
}

int CgiRecorder::count(int slot) const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const CgiCall& c : calls) n += c.slot == slot;
  return n;
}

// Repeats are kept, so a test can compare the whole sequence: calls to slots 10, 51, 51 and 23
// give exactly those four numbers.
std::vector<int> CgiRecorder::slots() const {
  std::vector<int> out;
  for (const CgiCall& c : calls) out.push_back(c.slot);
  return out;
}
