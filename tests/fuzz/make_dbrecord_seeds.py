#!/usr/bin/env python3
"""Writes the seeds of the dbrecord fuzz target into corpus/dbrecord/: the
database of corpus/dbfile/four.db (fields NAME text 10, AMOUNT number, CODE
text 5, WHEN date) with three records, once with variable-length records and
a position file, once with fixed-length records. Each seed is a 32-bit length
n (low byte first), the n bytes of the position file, then the data file.
Run: python3 make_dbrecord_seeds.py  (from any folder).

Layout (tests/db/data/record_read.py reads it back): the 40-byte header at
2048 holds the record count, the data start and the data end; record r lies at
P (fixed: data start + (r - 1) x record length, else the 32-bit entry r of the
position file, which is kept in blocks of 512 bytes): P the lock byte, P + 1 flags, P + 2 L (16 bits), then L bytes:
one state byte per field (0 a value, 9 empty), then the fields in order:
numbers 8 bytes, texts their characters and a zero (fixed: their length).
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
base = bytearray(open(os.path.join(here, 'corpus', 'dbfile', 'four.db'), 'rb').read())
HEADER = '<2d4i2h2Bh'
(version, stamp, count, data_start, auto_number, data_end, field_count, fixed,
 changed, protection, reserved) = struct.unpack_from(HEADER, base, 2048)
fields = [(2, 10), (3, 8), (1, 5), (5, 8)]  # (type, length) of four.db's fields
records = [
    ('Alpha', 1.5, 'A1', 45000.0),
    ('', -2.25, 'BB', 0.0),                  # an empty text
    ('Gamma Delt', 1e300, 'C', 36526.0),     # a text of the field's full length
]


def image(values, fixed_length):
    states, body = bytearray(), bytearray()
    for (ftype, flen), v in zip(fields, values):
        empty = v == ''
        states.append(9 if empty else 0)
        if ftype >= 3:
            body += struct.pack('<d', v)
        elif fixed_length:
            body += v.encode('cp1252').ljust(flen, b'\0')
        else:
            body += v.encode('cp1252') + b'\0'
    return bytes(states + body)


def seed(fixed_length):
    data = bytearray(base[:data_start])
    positions = bytearray(512)  # one block of 128 entries
    rec_length = 4 + len(fields) + sum(l for _, l in fields)
    for r, values in enumerate(records, 1):
        img = image(values, fixed_length)
        place = len(data)
        struct.pack_into('<I', positions, 4 * r, place)
        data += bytes([0, 0]) + struct.pack('<h', len(img)) + img
        if fixed_length:
            assert len(img) + 4 == rec_length
    struct.pack_into(HEADER, data, 2048, version, stamp, len(records), data_start, auto_number, len(data),
                     field_count, 1 if fixed_length else 0, changed, protection, reserved)
    pos = b'' if fixed_length else bytes(positions)
    return struct.pack('<I', len(pos)) + pos + bytes(data)


out = os.path.join(here, 'corpus', 'dbrecord')
os.makedirs(out, exist_ok=True)
for name, fixed_length in (('variable', False), ('fixed', True)):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(seed(fixed_length))
