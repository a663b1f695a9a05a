// Graph text blocks (graph titles and axis titles): lines from cells or a
// text list, each in its own style and cell alignment, optionally boxed and
// turned 90 degrees; measured for the layouts (height, width) and drawn into
// the rectangle the layout placed them in.
#include <algorithm>

#include "graph/label.h"

namespace {
struct Line {
  GrafText text;
  GrafStyleFormat sf;
};

// Every entry point tests this first, which is why the code after it may use t without a null
// check.
bool blockHidden(const GrafTitle* t) { return !t || !grafRangeValid(&t->text) || t->align == GRAF_ALIGN_HIDDEN; }

int readLine(const GrafTitle* t, int i, Line* l) {
  grafSeriesLabel(&t->text, i, l->text, &l->sf);
  return l->text[0] != 0;
}

// The inner margin: the largest point size x 20 / marginDiv, 20 when 0.
int innerMargin(const GrafTitle* t, int largest) {
  // The margin follows the largest text: 12 points with a marginDiv of 4 give 240 / 4 = 60.
  return t->marginDiv ? static_cast<int16_t>(largest * 20) / t->marginDiv : 20;
}

// Drawing needs the margin before its first line, so the sizes are read in a pass of their own,
// skipping empty lines as the measuring does.
int largestSize(const GrafTitle* t) {
  int n = grafRangeLength(&t->text), best = 0;
  for (int i = 0; i < n; ++i) {
    Line l;
    if (readLine(t, i, &l)) best = std::max<int>(best, l.sf.style.size);
  }
  return best;
}
}  // namespace

int grafTextBlockMeasure(const GrafTitle* t, GrafSize* size, int withBox) {
  GrafSize s{0, 0};
  // Cleared before the checks, so the caller gets a zero size whenever the result is 0.
  if (size) *size = s;
  if (blockHidden(t)) return 0;
  int n = grafRangeLength(&t->text), height = 0, width = 0, largest = 0;
  bool started = false;
  for (int i = 0; i < n; ++i) {
    Line l;
    if (readLine(t, i, &l)) {
      // Must come before the style changes, because this is the descent of the line above.
      if (started) height += grafFontDescent();
      grafSetTextStyle(&l.sf.style);
      if (started) height += grafFontLeading() + grafFontHeight();
      else height = grafFontHeight();
      width = std::max(width, grafTextWidth(l.text));
      largest = std::max<int>(largest, l.sf.style.size);
      started = true;
    } else if (started) {
      // An empty line takes its height from the font still selected. Those ahead of the first text
      // add nothing.
      height += grafFontLeading() + grafFontLineHeight();
    }
  }
  if (!started) return 0;
  // Swapped before the margins are added, because those belong to the sides of the finished
  // rectangle and do not turn with the text.
  if (t->vertical) std::swap(height, width);
  if (withBox) {
    int p = innerMargin(t, largest);
    height += 2 * p;
    width += 2 * p;
    if (grafBoxShows(&t->box)) {
      int16_t m[4];
      grafBoxMargins(&t->box, m);
      height += m[0] + m[2];
      width += m[1] + m[3];
    }
  }
  if (size) *size = GrafSize{static_cast<int16_t>(height), static_cast<int16_t>(width)};
  return 1;
}

int grafTextBlockDraw(const GrafTitle* t, int withBox) {
  if (blockHidden(t)) return 0;
  int ok = grafGroupBegin();
  GraphRect R = t->placed;
  auto shrink = [&R](int b, int l, int tp, int r) {
    R.bottom = static_cast<int16_t>(R.bottom + b);
    R.left = static_cast<int16_t>(R.left + l);
    R.top = static_cast<int16_t>(R.top - tp);
    R.right = static_cast<int16_t>(R.right - r);
  };
  if (withBox) {
    if (grafBoxShows(&t->box)) {
      // The box takes the full rectangle; only afterwards is R shrunk for the text.
      ok &= grafBoxDraw(&t->box, &R);
      int16_t m[4];
      grafBoxMargins(&t->box, m);
      shrink(m[0], m[1], m[2], m[3]);
    }
    int p = innerMargin(t, largestSize(t));
    shrink(p, p, p, p);
  }
  int n = grafRangeLength(&t->text);
  bool started = false;
  int at = 0;  // baseline y of a horizontal block, x of a vertical one
  for (int i = 0; i < n; ++i) {
    Line l;
    if (!readLine(t, i, &l)) {
      if (started) {
        int step = grafFontLeading() + grafFontLineHeight();
        at += t->vertical ? step : -step;
      }
      continue;
    }
    grafSetTextStyle(&l.sf.style);
    int h = grafFontHeight();
    // After each line the position already includes its descent. With top 1000, height 200,
    // descent 50 and leading 10 the baselines are 800 and 540, matching the measured 460.
    if (!t->vertical) at = started ? at - (grafFontLeading() + h) : R.top - h;
    else at = started ? at + grafFontLeading() + h : R.left + h;
    started = true;
    int align = grafFormatAlign(l.sf.format);
    int flags = align == 0x2000 ? GRAF_TEXT_CENTRE : align == 0x3000 ? GRAF_TEXT_RIGHT : 0;
    if (!t->vertical) {
      int x = flags == GRAF_TEXT_CENTRE ? (R.left + R.right) / 2 : flags == GRAF_TEXT_RIGHT ? R.right : R.left;
      ok &= grafText(GraphPoint{static_cast<int16_t>(at), static_cast<int16_t>(x)}, l.text, flags);
      at -= grafFontDescent();
    } else {
      // Turned text reads upward, so its start is the bottom edge and right alignment means the
      // top.
      int y = flags == GRAF_TEXT_CENTRE ? (R.bottom + R.top) / 2 : flags == GRAF_TEXT_RIGHT ? R.top : R.bottom;
      ok &= grafTextUp(GraphPoint{static_cast<int16_t>(y), static_cast<int16_t>(at)}, l.text, flags);
      at += grafFontDescent();
    }
  }
  ok &= grafGroupEnd();
  // One failed call does not stop the remaining lines but makes the result 0, as does a block
  // without any text.
  return started ? ok : 0;
}

int grafTextBlock(int op, const GrafTitle* title, GrafSize* size, int withBox) {
  if (op == GRAF_BLOCK_MEASURE) return grafTextBlockMeasure(title, size, withBox);
  if (op == GRAF_BLOCK_DRAW) return grafTextBlockDraw(title, withBox);
  return 1;
}
