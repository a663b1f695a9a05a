// The database's unparse is the expression core's shared unparser over the
// opcode descriptor table, without worksheet references.
#include "db/commands/dbunparse.h"

#include "ss/core/unparse.h"

char dbUnparseBuf[DB_UNPARSE_MAX + 1];
int dbUnparseLastOp;

int dbUnparseExpr(const uint8_t* code, size_t len) {
  const int r = exprUnparseTo(code, len, dbUnparseBuf, sizeof dbUnparseBuf);
  dbUnparseLastOp = exprUnparseLastOp;
  return r;
}
