"""The pieces of a binary metafile the tests' python writers share: an
element is a 16-bit head (class << 12 | id << 5 | length, a long length in a
second word), big-endian parameters, padded to an even length.
"""
import struct


def elem(cls, ident, params=b''):
    n = len(params)
    head = struct.pack('>H', cls << 12 | ident << 5 | min(n, 31))
    if n >= 31:
        head += struct.pack('>H', n)
    return head + params + (b'\0' if n % 2 else b'')


def text(s):
    return bytes([len(s)]) + s.encode()
