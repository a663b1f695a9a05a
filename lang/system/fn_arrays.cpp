// Array functions: handles of whole arrays and references to their elements as
// values, reading and writing elements by computed subscripts, dimension
// sizes, resizing with the contents kept, sorting and searching along one
// dimension. A failure shows its message and leaves 0 in place of the call's
// own argument cells only; the enclosing expression's operands stay.
// Element cells never move in memory: sorting and resizing move pointers, so
// an element reference stays on its element while the element exists.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_extended.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/system/sysvar.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

// The element at the indexes, made when asked (lang/system/fn_extended.h).
VarCell* arrElementAt(VarArrayDesc* d, const int* idx, bool create) {
  void*** slot = &d->root;
  for (int k = 0; k < d->dims; ++k) {
    if (!*slot) {
      if (!create) return nullptr;
      *slot = static_cast<void**>(std::calloc(d->size[k], sizeof(void*)));
      if (!*slot) return nullptr;
    }
    void** entry = &(*slot)[idx[k]];
    if (k == d->dims - 1) {
      if (!*entry && create) *entry = std::calloc(1, sizeof(VarCell));
      return static_cast<VarCell*>(*entry);
    }
    slot = reinterpret_cast<void***>(entry);
  }
  return nullptr;
}

namespace {

// Messages of the array functions.
enum : int {
  ARR_MSG_NOT_ARRAY = 33910,   // an element reference names no array
  ARR_MSG_COUNT = 34771,       // wrong number of arguments or subscripts
  ARR_MSG_RANGE = 34806,       // a subscript, size or dimension is no number or out of range
  ARR_MSG_MEMORY = 34786,      // no memory for a resized array's tree
  ARR_MSG_SIZE = 35006,        // a size outside 1 to 65535, or no such dimension
  ARR_MSG_NOT_REF = 35009,     // not a variable reference
  ARR_MSG_NO_ARRAY = 35010,    // no array of that name
  ARR_MSG_INCOMPARABLE = 35174,
  ARR_MSG_NOT_HANDLE = 35176,
  ARR_MSG_NOT_ELEMENT = 35177,
  ARR_MSG_DIRECTION = 35180,
  ARR_TEXT_ORDER_VAR = 115,    // system variable: texts in plain byte order when not 0
};

// 0-based indexes in the three dimensions and the number of dimensions the
// arguments imply.
struct ArrIndex {
  int idx[3] = {0, 0, 0};
  int dims = 0;
};

// Message n; the call's cells from first up become one cell holding 0.
void arrFail(CalcValue* first, int n) {
  langUp.message(n);
  while (calcTop > first) calcPop();
  calcCellZero();
}

VarArrayDesc* arrHandle(const CalcValue* c) {
  return c->type == CV_HANDLE12 ? static_cast<VarArrayDesc*>(c->v.obj) : nullptr;
}

// 0 when the indexes fit the array, 2 when they imply another number of
// dimensions, 1 when one is outside its dimension (or not 0 for a dimension
// the array lacks).
int arrCheckIndexes(const VarArrayDesc* d, const ArrIndex& x) {
  if (x.dims != d->dims || d->dims < 1 || d->dims > 3) return 2;
  for (int k = 0; k < 3; ++k) {
    int size = k < d->dims ? d->size[k] : 0;
    if (x.idx[k] < 0 || (k < d->dims ? x.idx[k] >= size : x.idx[k] != 0)) return 1;
  }
  return 0;
}

// The type a stored cell reads as.
uint32_t arrCellType(const VarCell* c) {
  switch (c->tag) {
    case 0: return CV_NUMBER;
    case VT_HEAPSTR: case VT_SHORTSTR: return CV_STRING;
    case VT_NA: return CV_NA;
    case VT_ERROR: return CV_ERROR;
    case VT_BLANK: return CV_BLANK;
    case VT_OBJECT: return CV_OBJECT;
    case VT_HANDLE11: return CV_HANDLE11;
    case VT_HANDLE12: return CV_HANDLE12;
    default: return CV_NUMBER;  // any other bit pattern is a number
  }
}

const char* arrCellText(const VarCell* c, size_t* len) {
  if (c->tag == VT_HEAPSTR) {
    *len = c->len ? c->len - 1u : 0u;
    return c->u.heap ? c->u.heap : "";
  }
  *len = strnlen(c->u.text, sizeof c->u.text);
  return c->u.text;
}

// Texts in plain byte order, or in the collating order.
int arrTextCompare(const char* a, size_t la, const char* b, size_t lb) {
  if (sysVarNumber(ARR_TEXT_ORDER_VAR) != 0) {
    int r = std::memcmp(a, b, la < lb ? la : lb);
    if (r == 0) r = la < lb ? -1 : la > lb ? 1 : 0;
    return r;
  }
  return dictcomp(a, b);
}

int arrSign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// A value compared with an element: negative, 0 or positive. An element never
// stored gives the value's type code (a number is equal, a text greater).
// *odd is set when two values of a type that cannot be compared met.
int arrCompare(const CalcValue* v, const VarCell* e, bool* odd) {
  uint32_t vt = calcIsText(v) ? CV_STRING : v->type;
  if (!e) return arrSign(static_cast<double>(vt));
  uint32_t et = arrCellType(e);
  if (vt != et) return arrSign(static_cast<double>(vt) - static_cast<double>(et));
  switch (vt) {
    case CV_NUMBER: return arrSign(v->v.num - e->u.num);
    case CV_STRING: {
      size_t le;
      const char* te = arrCellText(e, &le);
      return arrTextCompare(v->v.str.ptr, strnlen(v->v.str.ptr, v->v.str.len ? v->v.str.len : 1), te, le);
    }
    case CV_NA: case CV_ERROR: case CV_BLANK: return 0;
    default: *odd = true; return 0;
  }
}

// Reads the n subscript cells above first (top last) into the index vector:
// 1, or 0 after arrFail when one is not a number.
int arrSubscripts(CalcValue* first, int n, ArrIndex* x) {
  if (n > 3) {
    arrFail(first, ARR_MSG_COUNT);
    return 0;
  }
  for (int k = 0; k < n; ++k) {
    const CalcValue* c = first + 1 + k;
    if (c->type != CV_NUMBER) {
      arrFail(first, ARR_MSG_RANGE);
      return 0;
    }
    double i = std::trunc(c->v.num - 1.0);
    x->idx[k] = i > -2.0 && i < 70000.0 ? static_cast<int>(i) : -1;
  }
  x->dims = n;
  while (calcTop > first) calcPop();
  return 1;
}

// The dimension-number form of search and sort: the dimension d and the other
// dimensions' 1-based indexes on top (two cells for kind 2, three for kind 3)
// go into x and are popped. d - 1, or -1 when d is no number or out of range.
int arrExtraArgs(ArrIndex* x, int kind) {
  CalcValue* dc = calcTop - (kind - 1);
  if (dc->type != CV_NUMBER) return -1;
  double dv = std::trunc(dc->v.num);
  if (dv < 1 || dv > kind) return -1;
  int d = static_cast<int>(dv);
  auto index = [](const CalcValue* c) {
    if (c->type != CV_NUMBER) return -1;
    double i = std::trunc(c->v.num - 1.0);
    return i > -2.0 && i < 70000.0 ? static_cast<int>(i) : -1;
  };
  if (kind == 2) {
    x->idx[d % 2] = index(calcTop);
  } else {
    int slot = 0;
    for (int k = 0; k < 3; ++k)
      if (k != d - 1) x->idx[k] = index(calcTop - 1 + slot++);
  }
  for (int k = 0; k < kind; ++k) calcPop();
  x->dims = kind;
  return d - 1;
}

// ---- element references and handles -------------------------------------------

// 148 (reference to an element): an element reference; the element is made
// (holding 0) when it was never stored.
void arrElemRef(FnCall&) {
  if (calcTop->type != CV_VARREF) return langUp.message(ARR_MSG_NOT_REF);
  VarRef ref = calcRefSlot;
  VarCell* cell = static_cast<VarCell*>(varResolve(&ref, 0));
  if (!cell) {
    VarArrayDesc* d = static_cast<VarArrayDesc*>(varResolve(&ref, 2));
    if (!d || d->dims < 1 || d->dims > 3) {
      langUp.message(ARR_MSG_NOT_ARRAY);
      return calcCellZero();
    }
    const uint16_t subs[3] = {ref.sub1, ref.sub2, ref.sub3};
    int idx[3] = {0, 0, 0};
    for (int k = 0; k < d->dims; ++k) {
      if (subs[k] < 1 || subs[k] > d->size[k]) {
        langUp.message(ARR_MSG_RANGE);
        return calcCellZero();
      }
      idx[k] = subs[k] - 1;
    }
    cell = arrElementAt(d, idx, true);
    if (!cell) return calcSetError(CE_VARMEM);
  }
  calcTop->type = CV_HANDLE11;
  calcTop->v.obj = cell;
}

// 150 (reference to an array): a handle of the whole array.
void arrHandleOf(FnCall&) {
  VarArrayDesc* d = nullptr;
  if (calcTop->type == CV_VARREF) {
    VarRef ref = calcRefSlot;
    d = static_cast<VarArrayDesc*>(varResolve(&ref, 2));
  }
  if (!d || d->dims < 1 || d->dims > 3) {
    langUp.message(ARR_MSG_NO_ARRAY);
    calcCellZero();
    return calcSetError(CE_DOMAIN);
  }
  calcTop->type = CV_HANDLE12;
  calcTop->v.obj = d;
}

// 149 (handle, subscripts ... | element reference): the element's value, 0
// for one never stored (which stays unstored).
// 151 (handle, subscripts ..., value | element reference, value): stores the
// value into the element (made when needed); 1, or 0 without memory.
void arrGetSet(FnCall& c) {
  bool set = c.code == 256 + 151;
  CalcValue* first = calcTop - c.count + 1;
  VarCell saved{};
  if (set) {
    if (calcTop->type == CV_VOID) {
      calcPop();
    } else if (!varStore(&saved)) {
      int err = calcTop->v.err;
      while (calcTop > first) calcPop();
      calcCellZero();
      return calcSetError(err);
    } else {
      calcPop();
    }
  }
  int nsubs = static_cast<int>(calcTop - first);
  VarCell* e = nullptr;
  if (nsubs > 0) {
    ArrIndex x;
    if (!arrSubscripts(first, nsubs, &x)) return varCellRelease(&saved);
    VarArrayDesc* d = arrHandle(first);
    if (!d) {
      varCellRelease(&saved);
      return arrFail(first, ARR_MSG_NOT_HANDLE);
    }
    switch (arrCheckIndexes(d, x)) {
      case 1: varCellRelease(&saved); return arrFail(first, ARR_MSG_RANGE);
      case 2: varCellRelease(&saved); return arrFail(first, ARR_MSG_COUNT);
      default: break;
    }
    e = arrElementAt(d, x.idx, set);
    if (set && !e) {
      varCellRelease(&saved);
      return calcCellZero();
    }
  } else {
    if (first->type != CV_HANDLE11) {
      varCellRelease(&saved);
      return arrFail(first, ARR_MSG_NOT_ELEMENT);
    }
    e = static_cast<VarCell*>(first->v.obj);
  }
  if (!set) {
    if (!e) return calcCellZero();
    varFetch(e, 0);
    return;
  }
  if (e) {
    varCellRelease(e);
    *e = saved;  // the element takes over what the copy owns
  }
  calcCellRelease();
  calcSetNumber(1.0);
}

// 157 (handle, n): the size of dimension n; -1 when the array has no such dimension.
void arrSize(FnCall&) {
  if (calcTop->type != CV_NUMBER) {
    langUp.message(ARR_MSG_RANGE);
    calcPop();
    return calcCellZero();
  }
  double n = std::trunc(calcTop->v.num);
  calcPop();
  VarArrayDesc* d = arrHandle(calcTop);
  if (!d) {
    langUp.message(ARR_MSG_NOT_HANDLE);
    return calcCellZero();
  }
  if (n < 1 || n > d->dims) {
    langUp.message(ARR_MSG_SIZE);
    calcCellZero();
    return calcSetNumber(-1.0);
  }
  calcCellZero();
  calcSetNumber(d->size[static_cast<int>(n) - 1]);
}

// ---- resizing --------------------------------------------------------------------

// The tables of the new tree wherever the old one holds something within the
// kept part: 1, or 0 when memory ran out (what was made stays in the new tree).
int arrGrowTables(void** oldTab, void** newTab, int depth, int dims, const uint16_t* keep,
                  const uint16_t* newSize) {
  if (depth == dims - 1) return 1;
  for (int i = 0; i < keep[depth]; ++i) {
    if (!oldTab[i]) continue;
    void** t = static_cast<void**>(std::calloc(newSize[depth + 1], sizeof(void*)));
    if (!t) return 0;
    newTab[i] = t;
    if (!arrGrowTables(static_cast<void**>(oldTab[i]), t, depth + 1, dims, keep, newSize)) return 0;
  }
  return 1;
}

// Moves the kept elements' pointers from the old tree into the new one.
void arrMoveElements(void** oldTab, void** newTab, int depth, int dims, const uint16_t* keep) {
  for (int i = 0; i < keep[depth]; ++i) {
    if (!oldTab[i]) continue;
    if (depth == dims - 1) {
      newTab[i] = oldTab[i];
      oldTab[i] = nullptr;
    } else {
      arrMoveElements(static_cast<void**>(oldTab[i]), static_cast<void**>(newTab[i]), depth + 1, dims, keep);
    }
  }
}

// 186 (handle, one new size per dimension): the array takes the new sizes and
// keeps the elements that still fit; 1, or 0 on failure.
void arrResize(FnCall& c) {
  CalcValue* first = calcTop - c.count + 1;
  int n = c.count - 1;
  uint16_t newSize[3] = {0, 0, 0};
  for (int k = n - 1; k >= 0; --k) {
    const CalcValue* s = first + 1 + k;
    if (s->type != CV_NUMBER) return arrFail(first, ARR_MSG_RANGE);
    double v = std::trunc(s->v.num);
    if (v < 1 || v > 65535) return arrFail(first, ARR_MSG_SIZE);
    if (k < 3) newSize[k] = static_cast<uint16_t>(v);
  }
  while (calcTop > first) calcPop();
  VarArrayDesc* d = arrHandle(first);
  if (!d || d->dims < 1 || d->dims > 3) return langUp.message(ARR_MSG_NO_ARRAY);
  if (n != d->dims) return arrFail(first, ARR_MSG_COUNT);
  void** root = static_cast<void**>(std::calloc(newSize[0], sizeof(void*)));
  if (!root) return arrFail(first, ARR_MSG_MEMORY);
  uint16_t keep[3];
  for (int k = 0; k < 3; ++k) keep[k] = d->size[k] < newSize[k] ? d->size[k] : newSize[k];
  if (d->root && !arrGrowTables(d->root, root, 0, d->dims, keep, newSize)) {
    varFreeArrayTree(root, 0, d->dims, newSize);  // holds tables only: the old tree is untouched
    return arrFail(first, ARR_MSG_MEMORY);
  }
  if (d->root) arrMoveElements(d->root, root, 0, d->dims, keep);
  varFreeArrayTree(d->root, 0, d->dims, d->size);
  d->root = root;
  for (int k = 0; k < 3; ++k) d->size[k] = k < d->dims ? newSize[k] : 0;
  calcCellZero();
  calcSetNumber(1.0);
}

// ---- sorting ---------------------------------------------------------------------

// A sort key: what the element at one position of the sorted dimension holds
// (an element never stored sorts as the number 0, as it reads).
struct ArrKey {
  uint32_t type;
  double num;
  const char* text;
  size_t len;
};

ArrKey arrKeyOf(const VarCell* e) {
  ArrKey k{CV_NUMBER, 0.0, nullptr, 0};
  if (!e) return k;
  k.type = arrCellType(e);
  if (k.type == CV_NUMBER) k.num = e->u.num;
  if (k.type == CV_STRING) k.text = arrCellText(e, &k.len);
  return k;
}

int arrKeyCompare(const ArrKey& a, const ArrKey& b, bool byteOrder, bool* odd) {
  if (a.type != b.type) return a.type < b.type ? -1 : 1;
  switch (a.type) {
    case CV_NUMBER: return a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
    case CV_STRING:
      if (byteOrder) {
        int r = std::memcmp(a.text, b.text, a.len < b.len ? a.len : b.len);
        return r ? r : (a.len < b.len ? -1 : a.len > b.len ? 1 : 0);
      }
      return dictcomp(a.text, b.text);
    case CV_NA: case CV_ERROR: case CV_BLANK: return 0;
    default: *odd = true; return 0;
  }
}

// Reorders the entries of every table at depth k: entry i takes old entry perm[i].
void arrPermute(void** tab, int depth, int k, const VarArrayDesc* d, const std::vector<int>& perm,
                std::vector<void*>& tmp) {
  // No table lies deeper than an array's last dimension.
  if (!tab || depth >= static_cast<int>(sizeof d->size / sizeof d->size[0])) return;
  if (depth < k) {
    for (int i = 0; i < d->size[depth]; ++i) arrPermute(static_cast<void**>(tab[i]), depth + 1, k, d, perm, tmp);
    return;
  }
  for (size_t i = 0; i < perm.size(); ++i) tmp[i] = tab[perm[i]];
  std::memcpy(tab, tmp.data(), perm.size() * sizeof(void*));
}

// Sorts positions 0 .. size - 1 of dimension k by the keys at the other
// indexes of x: a merge sort of the positions (no recursion, n log n whatever
// the keys), then every row moved whole. Equal keys keep their order.
int arrSortDim(VarArrayDesc* d, ArrIndex x, int k, int dir) {
  int n = d->size[k];
  std::vector<ArrKey> keys(n);
  for (int p = 0; p < n; ++p) {
    x.idx[k] = p;
    keys[p] = arrKeyOf(arrElementAt(d, x.idx, false));
  }
  bool byteOrder = sysVarNumber(ARR_TEXT_ORDER_VAR) != 0, odd = false;
  std::vector<int> a(n), b(n);
  for (int p = 0; p < n; ++p) a[p] = p;
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      int mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
      int i = lo, j = mid, o = lo;
      while (i < mid && j < hi)
        b[o++] = dir * arrKeyCompare(keys[a[j]], keys[a[i]], byteOrder, &odd) < 0 ? a[j++] : a[i++];
      while (i < mid) b[o++] = a[i++];
      while (j < hi) b[o++] = a[j++];
    }
    a.swap(b);
  }
  if (odd) langUp.message(ARR_MSG_INCOMPARABLE);
  std::vector<void*> tmp(n);
  arrPermute(d->root, 0, k, d, a, tmp);
  return 1;
}

// The argument forms of sort (base 2: handle, direction) and search (base 3:
// handle, value, start): the base count works along the one dimension of a
// 1-D array, base + 2 and base + 3 add the dimension number and the other
// dimensions' indexes. Leaves the direction or start on top, a number: the
// dimension to work along, or -1 after arrFail.
int arrDimArgs(CalcValue* first, int count, int base, ArrIndex* x) {
  int k = 0;
  if (count == base) {
    x->dims = 1;
  } else if (count == base + 2 || count == base + 3) {
    k = arrExtraArgs(x, count - base);
    if (k < 0) {
      arrFail(first, ARR_MSG_RANGE);
      return -1;
    }
  } else {
    arrFail(first, ARR_MSG_COUNT);
    return -1;
  }
  if (calcTop->type != CV_NUMBER) {
    arrFail(first, ARR_MSG_RANGE);
    return -1;
  }
  return k;
}

// 147 (handle, direction [, dimension, other indexes]): sorts along one
// dimension, ascending (1) or descending (-1); 1, or 0 on failure.
void arrSort(FnCall& c) {
  CalcValue* first = calcTop - c.count + 1;
  ArrIndex x;
  int k = arrDimArgs(first, c.count, 2, &x);
  if (k < 0) return;
  double dir = std::trunc(calcTop->v.num);
  VarArrayDesc* d = arrHandle(first);
  if ((dir != 1 && dir != -1) || !d) return arrFail(first, ARR_MSG_DIRECTION);
  calcPop();
  x.idx[k] = 0;
  switch (arrCheckIndexes(d, x)) {
    case 1: return arrFail(first, ARR_MSG_RANGE);
    case 2: return arrFail(first, ARR_MSG_COUNT);
    default: break;
  }
  arrSortDim(d, x, k, static_cast<int>(dir));
  calcCellZero();
  calcSetNumber(1.0);
}

// ---- searching -------------------------------------------------------------------

// 145 (handle, value, start [, dimension, other indexes]): the 1-based position
// of the value along one dimension, 0 when absent. Start 0 asks for a binary
// search of an array sorted ascending; otherwise the search runs on from start.
void arrFind(FnCall& c) {
  CalcValue* first = calcTop - c.count + 1;
  ArrIndex x;
  int k = arrDimArgs(first, c.count, 3, &x);
  if (k < 0) return;
  double start = std::trunc(calcTop->v.num);
  bool binary = start == 0;
  if (binary) start = 1;
  x.idx[k] = start > -70000 && start < 70000 ? static_cast<int>(start) - 1 : -1;
  calcPop();
  VarArrayDesc* d = arrHandle(first);
  if (!d) return arrFail(first, ARR_MSG_NOT_HANDLE);
  switch (arrCheckIndexes(d, x)) {
    case 1: return arrFail(first, ARR_MSG_RANGE);
    case 2: return arrFail(first, ARR_MSG_COUNT);
    default: break;
  }
  const CalcValue* v = calcTop;
  bool odd = false;
  int found = 0;
  if (binary) {
    int lo = 0, hi = d->size[k] - 1;
    while (lo <= hi) {
      int mid = lo + (hi - lo) / 2;
      x.idx[k] = mid;
      int r = arrCompare(v, arrElementAt(d, x.idx, false), &odd);
      if (r < 0) {
        hi = mid - 1;
      } else {
        lo = mid + 1;
        if (r == 0) {
          found = mid + 1;
          break;
        }
      }
    }
  } else {
    for (int p = x.idx[k]; p < d->size[k]; ++p) {
      x.idx[k] = p;
      if (arrCompare(v, arrElementAt(d, x.idx, false), &odd) == 0) {
        found = p + 1;
        break;
      }
    }
  }
  if (odd) langUp.message(ARR_MSG_INCOMPARABLE);
  calcPop();
  calcCellZero();
  calcSetNumber(found);
}

}  // namespace

void fnRegisterArrays() {
  static const FnEntry rows[] = {
      {256 + 145, FN_COUNT, FN_ARGS_COUNT, arrFind},    // position of a value
      {256 + 147, FN_COUNT, FN_ARGS_COUNT, arrSort},    // sort along a dimension
      {256 + 148, 0, 1, arrElemRef},                    // element reference
      {256 + 149, FN_COUNT, FN_ARGS_COUNT, arrGetSet},  // read an element
      {256 + 150, 0, 1, arrHandleOf},                   // array handle
      {256 + 151, FN_COUNT, FN_ARGS_COUNT, arrGetSet},  // store into an element
      {256 + 157, 0, 2, arrSize},                       // size of a dimension
      {256 + 186, FN_COUNT, FN_ARGS_COUNT, arrResize},  // resize, contents kept
  };
  fnRegister(rows, std::size(rows));
}
