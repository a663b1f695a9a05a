// Block I/O through the document cipher. A cipher whose method is on but that
// has no routine of its own runs the built-in one; with neither, nothing is
// written or read as plain text by mistake: the call fails, as it does when
// the built-in cipher finds no table to run with.
#include "db/storage/ctblock.h"

#include "core/dochdr.h"
#include "db/storage/dbup.h"

int ctCipherRun(CipherCtx* c, uint8_t* buf, long n, uint8_t mode) {
  if (!c || !c->method || n <= 0) return 1;
  CipherFn run = c->routine ? c->routine : dbDoc.cipher;
  if (!run) return 0;
  // The count is 16 bits: run longer blocks in pieces with the chain kept.
  for (long done = 0; done < n;) {
    long part = n - done > 0xFFFF ? 0xFFFF : n - done;
    c->source = c->target = buf + done;
    c->count = static_cast<uint16_t>(part);
    c->mode = done == 0 ? mode : static_cast<uint8_t>(mode & ~(CIPHER_RESTART | CIPHER_RESTART_ONCE));
    run(c);
    if (run == enCipher && docCipherFailed) return 0;
    done += part;
  }
  return 1;
}

int ctBlockWrite(CipherCtx* c, long pos, long n, uint8_t* buf, FileRec* f) {
  if (!ctCipherRun(c, buf, n, CIPHER_BLOCK_ENCODE)) return 0;
  int r = filePwrite(pos, n, buf, f);
  ctCipherRun(c, buf, n, CIPHER_BLOCK_DECODE);
  return r;
}

int ctBlockRead(CipherCtx* c, long pos, long n, uint8_t* buf, FileRec* f) {
  int r = filePread(pos, n, buf, f);
  if (r && !ctCipherRun(c, buf, n, CIPHER_BLOCK_DECODE)) return 0;
  return r;
}
