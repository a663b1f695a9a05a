#!/usr/bin/env python3
# Walks the leaf chain of one index of a key file, knowing nothing but the
# stored layout: 64-byte header records per member at 64 x member (version,
# node size at 2, duplicates flag at 18, root at 40, key length at 58), nodes
# with a 14-byte head (right sibling, left sibling, count, bytes used, leaf
# flag, member) and fixed-size elements: in a leaf of a unique index the
# record position then the key, in a leaf with duplicates the key ending in
# the position, in interior nodes the child position then the key.
# Prints "text position" per key in chain order (the key's first segment as
# text up to its terminator). With "number" the first segment is a number:
# its 8 bytes a little-endian double, or a marked value (first byte 255, the
# 16-bit word at 6 holding the bits 0x7F03), printed "-".
# Usage: keyfile_read.py FILE MEMBER [number]
import struct
import sys

data = open(sys.argv[1], 'rb').read()
member = int(sys.argv[2])
numbers = len(sys.argv) > 3 and sys.argv[3] == 'number'
rec = 64 * member
version, node_size = struct.unpack_from('<hH', data, rec)
dups = data[rec + 18]
root, = struct.unpack_from('<I', data, rec + 40)
key_length, = struct.unpack_from('<h', data, rec + 58)
assert version == 97, version


def node(pos):
    right, left, count, used, leaf, mem = struct.unpack_from('<IIhHBB', data, pos)
    assert mem == member and used <= node_size - 14
    return right, left, count, leaf


pos = root
while pos:
    right, left, count, leaf = node(pos)
    if leaf:
        break
    pos, = struct.unpack_from('<I', data, pos + 14)  # the child of element 1
size = key_length if dups else key_length + 4
seen = 0
while pos:
    right, left, count, leaf = node(pos)
    assert leaf == 1
    for n in range(count):
        at = pos + 14 + n * size
        if dups:
            key = data[at:at + key_length]
            position, = struct.unpack_from('<i', key, key_length - 4)
        else:
            position, = struct.unpack_from('<i', data, at)
            key = data[at + 4:at + 4 + key_length]
        if numbers:
            marked = key[0] == 255 and struct.unpack_from('<H', key, 6)[0] & 0x7F03 == 0x7F03
            print('-' if marked else repr(struct.unpack_from('<d', key, 0)[0]), position)
        else:
            print(key.split(b'\0')[0].decode('cp1252'), position)
    seen += 1
    assert seen < 1000000, 'the chain loops'
    pos = right
