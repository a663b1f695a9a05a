// Block I/O through a document cipher, shared by the definition block of own
// data files and the key files: each block is enciphered on its own (the
// chain restarts), so blocks can be read and written in any order. The
// file's position does not move.
#pragma once
#include "core/cipher.h"
#include "core/file.h"

// Runs the cipher over n bytes of buf in place in mode (CIPHER_BLOCK_*) when
// it is active (method not 0); 0 when it is active without a routine.
int ctCipherRun(CipherCtx* cipher, uint8_t* buf, long n, uint8_t mode);
// Writes n bytes of buf at pos, enciphered when the cipher is active; buf
// holds plain text again afterwards. 1 when all were written.
int ctBlockWrite(CipherCtx* cipher, long pos, long n, uint8_t* buf, FileRec* f);
// Reads n bytes at pos into buf and deciphers them; 1 when all were read.
int ctBlockRead(CipherCtx* cipher, long pos, long n, uint8_t* buf, FileRec* f);
