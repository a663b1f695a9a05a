// The checks of a relation against the open views: each side's view, link
// fields and link key, the detail key's leading fields, the link types, the
// output fields and name; and the names of the output columns.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/transfer/dbrel.h"
#include "db/views/vwaccess.h"
#include "lang/expr/parse.h"
#include "supervisor/keys/msgshow.h"

// Checks the relation in relDef against the open views and names its output columns. relCheck
// shows a message for each problem it meets, but goes on unless that problem's bit is set in
// stops; a selection order on the detail always ends it. On the way it refills relDef's views,
// handles, references and link keys from the stored names and texts, so it must run before the
// column functions, which read them. relCursorKey is set with each of relCheck's messages, so it
// keeps the last one's number.
int relCursorKey;

namespace {

void relShowName(int number, const char* name) {
  if (number == RELM_NOT_OPEN && (!name || !name[0])) number = RELM_NO_NAME;
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  if (std::strstr(format, "%s"))
    msgErrorf(format, name ? name : "");
  else
    msgError(number);
}

// Parses a field list over count views into a new array; the count, 0 when
// nothing resolves.
int parseList(const char* text, DbView** views, int count, DbFieldRef** out) {
  // The old array goes first, so a repeated check does not pile up arrays, and a text that names
  // no field leaves no old references in use.
  memFree(out);
  if (!text || !dbScanFieldName(text)) return 0;
  return dbParseFieldList(views, out, count, 0, 1, 0);
}

// The references as the key helpers take them.
void asItems(const DbFieldRef* refs, int n, DbFieldRefItem* out) {
  for (int i = 0; i < n; ++i) out[i] = {refs[i].view, refs[i].item};
}

// Gives the labels array room for n columns, keeping the labels that fit.
void resizeLabels(int n) {
  DbRelDef& d = relDef;
  // An equal count is not enough: a count whose array is missing still gets one here.
  if (n == d.rd_ncolumns && (d.rd_labels || n == 0)) return;
  char** labels = n > 0 ? static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(n))) : nullptr;
  // Labels move by position, pointer and all. Going from 5 columns to 3 hands over labels 0 to 2
  // and frees 3 and 4; if the new array could not be had, all are freed and the count becomes 0.
  for (int i = 0; i < d.rd_ncolumns && d.rd_labels; ++i) {
    if (labels && i < n)
      labels[i] = d.rd_labels[i];
    else
      memFree(&d.rd_labels[i]);
  }
  memFree(&d.rd_labels);
  d.rd_labels = labels;
  d.rd_ncolumns = static_cast<int16_t>(labels ? n : 0);
}

}  // namespace

// Finds the key through the first link field alone; whether the other link fields fit it is left
// to relCheck. The context is zeroed first, so a failed search leaves no key from an earlier
// check.
int relLinkKey(int entry) {
  DbRelFile& s = relDef.rd_file[entry];
  std::memset(&s.rf_keyctx, 0, sizeof s.rf_keyctx);
  if (!s.rf_viewp || !s.rf_linkrefs || s.rf_nlinks < 1) return 0;
  DbHandle* h = nullptr;
  int field = -1;
  // The field must lie in the view's own first file: a column from a linked table gives no link
  // key.
  if (!dbItemFileField(s.rf_linkrefs[0].view, s.rf_linkrefs[0].item, &h, &field) || h != s.rf_db || field < 0)
    return 0;
  DbKeyCtxSave saved;
  dbKeyCtxSave(&saved);
  DbKeyDef* k = dbKeySelect(h, field);
  int found = 0;
  if (k) {
    s.rf_keyctx.keyDef = k;
    s.rf_keyctx.handle = h;
    s.rf_keyctx.partialCount = 0;
    found = 1;
  }
  dbKeyCtxRestore(&saved);
  return found;
}

// A result of 1 does not mean that nothing was wrong, only that no problem met a set bit: with
// stops 0 the relation can be opened for editing with its views closed.
int relCheck(int stops) {
  DbRelDef& d = relDef;
  for (int side = 0; side < 2; ++side) {
    DbRelFile& s = d.rd_file[side];
    s.rf_viewp = s.rf_view[0] ? vwFindByName(s.rf_view) : nullptr;
    if (s.rf_viewp) {
      s.rf_db = dbViewHandle(s.rf_viewp, 0);
      DbView* views[1] = {s.rf_viewp};
      s.rf_nlinks = static_cast<int16_t>(parseList(s.rf_linktext, views, 1, &s.rf_linkrefs));
      if (!s.rf_nlinks) {
        msgError(RELM_NO_FIELD);
        relCursorKey = side ? 4 : 2;
        if (stops & REL_STOP_FIELDS) return 0;
      }
    } else {
      // The references hold view pointers, so they are dropped together with the view.
      s.rf_db = nullptr;
      s.rf_nlinks = 0;
      memFree(&s.rf_linkrefs);
      relShowName(RELM_NOT_OPEN, s.rf_view);
      relCursorKey = side ? 3 : 1;
      if (stops & REL_STOP_VIEWS) return 0;
    }
  }
  DbRelFile& m = d.rd_file[0];
  DbRelFile& t = d.rd_file[1];
  // The run tells by the view pointer which side gives an output field, so one view on both sides
  // would make each field belong to both. The null test keeps two missing views from counting as
  // the same one.
  if (m.rf_viewp && m.rf_viewp == t.rf_viewp) {
    msgError(RELM_SAME_VIEW);
    relCursorKey = 3;
    if (stops & REL_STOP_VIEWS) return 0;
  }
  for (int side = 0; side < 2; ++side)
    if (d.rd_file[side].rf_viewp) relLinkKey(side);
  DbFieldRefItem items[DB_KEY_SEGMENTS * 16];
  const int maxItems = static_cast<int>(sizeof items / sizeof items[0]);
  if (t.rf_viewp && t.rf_nlinks) {
    const DbKeyDef* k = t.rf_keyctx.keyDef;
    int bad = 0;
    if (!k) {
      bad = RELM_NO_LINK_KEY;
    } else {
      asItems(t.rf_linkrefs, t.rf_nlinks < maxItems ? t.rf_nlinks : maxItems, items);
      // The key may have more segments than there are links, not fewer: 2 links fit a 3-segment
      // key, 4 do not. The count is tested first, so a list clipped above never reaches the match.
      if (t.rf_nlinks > k->segCount || dbKeyMatchFields(t.rf_nlinks, items, t.rf_db, k) != 0) bad = RELM_KEY_FIELDS;
    }
    if (bad) {
      msgError(bad);
      relCursorKey = 4;
      if (stops & REL_STOP_KEY) return 0;
    }
  }
  // The master's key serves a merge only when it orders the master exactly
  // as the detail's key orders the detail.
  if (m.rf_keyctx.keyDef) {
    const DbKeyDef* mk = m.rf_keyctx.keyDef;
    const DbKeyDef* tk = t.rf_keyctx.keyDef;
    // Equal link counts mean a single master group; a master with 4 links against 2 in the detail
    // therefore goes to the lookup.
    bool keep = tk && m.rf_nlinks == t.rf_nlinks && m.rf_nlinks <= mk->segCount && m.rf_nlinks <= tk->segCount &&
                m.rf_viewp->vw_order.kind != DB_ORDER_SELECTION;
    if (keep) {
      asItems(m.rf_linkrefs, m.rf_nlinks, items);
      keep = dbKeyMatchFields(m.rf_nlinks, items, m.rf_db, mk) == 0;
    }
    for (int i = 0; keep && i < m.rf_nlinks; ++i) {
      const DbFieldDef& mf = m.rf_db->fields[mk->segFields[i]];
      const DbFieldDef& tf = t.rf_db->fields[tk->segFields[i]];
      keep = mk->segLengths[i] == tk->segLengths[i] && mk->segDescending[i] == tk->segDescending[i] &&
             mf.type == tf.type;
    }
    // Clearing the key is what chooses the walk: relStart passes its presence on as mergeOk, and
    // without it each master group is looked up. It is no error, so no message is shown.
    if (!keep) m.rf_keyctx.keyDef = nullptr;
  }
  if (m.rf_viewp && t.rf_viewp && m.rf_nlinks && t.rf_nlinks && t.rf_keyctx.keyDef) {
    int bad = 0;
    // A master list that is not whole groups of the detail's would let the
    // last group run past its end.
    if (m.rf_nlinks % t.rf_nlinks != 0) bad = 1;
    // Every group is tested against the same detail key. With 2 detail links, 6 master links give
    // groups starting at 0, 2 and 4, while 5 leave a remainder and are refused.
    for (int g = 0; !bad && g < m.rf_nlinks / t.rf_nlinks; ++g) {
      asItems(m.rf_linkrefs + g * t.rf_nlinks, t.rf_nlinks, items);
      if (dbKeyCheckTypes(t.rf_nlinks, items, t.rf_db, t.rf_keyctx.keyDef) != 0) bad = 1;
    }
    if (bad) {
      msgError(RELM_TYPES);
      relCursorKey = 2;
      if (stops & REL_STOP_TYPES) return 0;
    }
  }
  // Reached without a view only when stops lets that pass; the output fields need both views, so
  // they and the labels stay as they were.
  if (!m.rf_viewp || !t.rf_viewp) return 1;
  DbView* views[2] = {m.rf_viewp, t.rf_viewp};
  d.rd_noutput = static_cast<int16_t>(parseList(d.rd_outtext, views, 2, &d.rd_outrefs));
  if (!d.rd_noutput) {
    msgError(RELM_NO_FIELD);
    relCursorKey = 11;
    if (stops & REL_STOP_FIELDS) return 0;
  }
  // The columns are the detail's links, then the output fields: 2 links and 5 fields make 7. A
  // check that does not stop on fields leaves the labels alone, as an unresolved list would
  // otherwise cut them off.
  if (stops & REL_STOP_FIELDS) resizeLabels(d.rd_noutput + t.rf_nlinks);
  FileRec probe{};
  probe.handle = -1;
  int bad = 0;
  if (!d.rd_outname || !d.rd_outname[0])
    bad = RELM_NO_OUTPUT;
  else if (!fileBuildName(d.rd_outname, 0, nullptr, &probe))
    bad = RELM_BAD_NAME;
  if (bad) {
    msgError(bad);
    relCursorKey = 6;
    if (stops & REL_STOP_OUTPUT) return 0;
  }
  if (t.rf_viewp->vw_order.kind == DB_ORDER_SELECTION) {
    msgError(RELM_SELECTION);
    relCursorKey = 4;
    return 0;
  }
  // Both sides get the detail's count, since a longer master list is matched one group at a time:
  // 4 master links against 2 give 2 here, not 4.
  m.rf_keyctx.partialCount = t.rf_nlinks;
  t.rf_keyctx.partialCount = t.rf_nlinks;
  return 1;
}

// With 2 links and 3 output fields, columns 0 and 1 are the detail's links, column 2 is output
// field 0, and column 5 gives the null reference. Link columns thus take type, size and default
// name from the detail, even where the run fills them with the master's values.
DbFieldRef relColumnRef(int i) {
  const DbRelDef& d = relDef;
  const DbRelFile& t = d.rd_file[1];
  if (i < t.rf_nlinks) return t.rf_linkrefs ? t.rf_linkrefs[i] : DbFieldRef{nullptr, -1};
  i -= t.rf_nlinks;
  if (i < d.rd_noutput && d.rd_outrefs) return d.rd_outrefs[i];
  return DbFieldRef{nullptr, -1};
}

// A label that is not empty wins over the item's name; a column with neither gets an empty name.
// out needs room for REL_COLUMN_NAME + 1 bytes.
const char* relColumnName(int i, char* out) {
  const char* name = nullptr;
  if (relDef.rd_labels && i < relDef.rd_ncolumns && relDef.rd_labels[i] && relDef.rd_labels[i][0])
    name = relDef.rd_labels[i];
  if (!name) {
    const DbFieldRef r = relColumnRef(i);
    name = r.view ? vwItemName(r.view, r.item) : nullptr;
  }
  // Item names are taken as they are; a field name holds at most 21.
  strCopyBounded(out, REL_COLUMN_NAME + 1, name ? name : "");
  return out;
}

// Names are compared without regard to case: City, Name, CITY gives marks 1, 0, 1 and first 0.
// marks, when given, needs a byte for each link and output column. Two columns with empty names
// count as duplicates too.
int relCheckNames(uint8_t* marks, int* first) {
  const int n = relDef.rd_file[1].rf_nlinks + relDef.rd_noutput;
  if (first) *first = -1;
  int unique = 1;
  char a[REL_COLUMN_NAME + 1], b[REL_COLUMN_NAME + 1];
  for (int i = 0; i < n; ++i) {
    if (marks) marks[i] = 0;
    relColumnName(i, a);
    // Starts at 0 rather than i + 1, so that the later column of a pair is marked as well.
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      if (strCompareNoCase(a, relColumnName(j, b)) == 0) {
        if (marks) marks[i] = 1;
        if (unique && first) *first = i;
        unique = 0;
        break;
      }
    }
  }
  if (!unique) msgError(RELM_DUPLICATE);
  return unique;
}
