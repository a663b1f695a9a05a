#!/usr/bin/env python3
# Writes a database of the version-3 layout with nothing but struct: the
# 2-byte header length L = 22 + 4n, the header block (unused 4 bytes, end of
# the formulas, end of the keys, bit 31 fixed records | offset of record 1,
# field count n, open count, 4n zero bytes), n field definitions as counted
# strings of 33 bytes (name 21, length, type, attribute, 8 zero bytes), no
# formulas or keys, 2 bytes, the 32-byte information block (record count at
# 16, the password bit-inverted at 28), then the records: a 2-byte head
# (length, bit 15 deleted) and the fields, each at its length (fixed) or
# ended by a zero byte (variable, whose positions go to the ".pix" file as
# entry r at 4r, in blocks of 512 bytes).
# Arguments: stem, "fixed" or "var", record count; fields 10, 20 and 5 wide
# of types 2, 2 and 3; record r holds "c<r>", "name <r>", "<r>"; every
# seventh is deleted. Prints the offset of record 1.
import struct
import sys

stem, kind, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
fixed = kind == 'fixed'
fields = [(b'CODE', 10, 2), (b'NAME', 20, 2), (b'QTY', 5, 3)]
n = len(fields)

defs = b''
for name, length, ftype in fields:
    d = name.ljust(21, b'\0') + struct.pack('<hBB', length, ftype, 0) + bytes(8)
    defs += struct.pack('<h', len(d)) + d
header_len = 22 + 4 * n
formula_end = 2 + header_len + len(defs)
key_end = formula_end
first = key_end + 2 + 32
info = bytes(16) + struct.pack('<i', count) + bytes(8) + bytes([0xFF] * 4)

records = b''
positions = [0]
for r in range(1, count + 1):
    values = [b'c%d' % r, b'name %d' % r, b'%d' % r]
    if fixed:
        data = b''.join(v.ljust(f[1], b'\0') for v, f in zip(values, fields))
        length = 2 + len(data)
    else:
        data = b''.join(v + b'\0' for v in values)
        length = len(data)
    positions.append(first + len(records))
    records += struct.pack('<H', length | (0x8000 if r % 7 == 0 else 0)) + data

flag = (0x80000000 | first) if fixed else 0
head = struct.pack('<hiiiIhi', header_len, 0, formula_end, key_end, flag, n, 0) + bytes(4 * n)
with open(stem + '.db', 'wb') as f:
    f.write(head + defs + bytes(2) + info + records)
if not fixed:
    pix = b''.join(struct.pack('<i', p) for p in positions)
    pix += bytes(-len(pix) % 512)
    with open(stem + '.pix', 'wb') as f:
        f.write(pix)
print(first)
