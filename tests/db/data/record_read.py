#!/usr/bin/env python3
# Reads the records of an own database with nothing but the stored layout:
# the 40-byte header at 2048 (record count, data start), the 28-byte field
# definitions at 2104, and for record r its slot position P (fixed records:
# data start + (r - 1) x record length; else the 32-bit entry r of the
# position file). At P + 1: flags (1 byte), L (signed 16), then L bytes: one
# state byte per field and the fields in field order: numbers 8 bytes (a
# double), texts their characters and a zero (variable) or exactly their
# length (fixed). Prints one line per record: r, P, flags, L, the states,
# then each field's value ("-" for a field whose state is 9).
# Arguments: data file, position file (or "-"), record length of fixed files
# (by default the head, the state bytes and the fields' lengths).
import struct
import sys

data = open(sys.argv[1], 'rb').read()
pos = open(sys.argv[2], 'rb').read() if sys.argv[2] != '-' else b''
(version, stamp, rec_count, data_start, auto_number, data_end, field_count, fixed,
 def_changed, protection, reserved) = struct.unpack_from('<2d4i2h2Bh', data, 2048)
fields = []
for i in range(field_count):
    length, offset, ftype, flags, name = struct.unpack_from('<hH2B22s', data, 2104 + 28 * i)
    fields.append((ftype, length))
print('header', rec_count, data_start, auto_number, data_end)
# A fixed record's slot: the 4-byte head, a state byte a field, the fields.
rec_length = int(sys.argv[3]) if len(sys.argv) > 3 else 4 + field_count + sum(l for _, l in fields)
for r in range(1, rec_count + 1):
    if fixed:
        p = data_start + (r - 1) * rec_length
    else:
        (p,) = struct.unpack_from('<I', pos, 4 * r)
    flags, length = struct.unpack_from('<Bh', data, p + 1)
    body = data[p + 4:p + 4 + length]
    states = list(body[:field_count])
    at = field_count
    values = []
    for (ftype, flen), state in zip(fields, states):
        if ftype >= 3:
            (v,) = struct.unpack_from('<d', body, at)
            at += 8
            values.append('-' if state == 9 else repr(v))
        else:
            if fixed:
                raw = body[at:at + flen]
                at += flen
                text = raw.split(b'\0')[0]
            else:
                end = body.index(b'\0', at)
                text = body[at:end]
                at = end + 1
            values.append('-' if state == 9 else text.decode('cp1252'))
    print(r, p, flags, length, ','.join(map(str, states)), '|'.join(values))
