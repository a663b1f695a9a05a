#!/usr/bin/env python3
# Reads an own database data file with nothing but the stored layout:
# document header (32-byte fixed part) at 0, the 40-byte header at 2048, the
# 16-byte check block at 2088, 28-byte field definitions at 2104, then
# min(n, 15) key slots of 70 bytes. Prints one "key value" line per item.
import struct
import sys

data = open(sys.argv[1], 'rb').read()
sig, ver, module, kind = struct.unpack_from('<4B', data, 0)
print('doc', hex(sig), ver, module, kind)
(version, stamp, rec_count, data_start, auto_number, data_end, field_count, fixed,
 def_changed, protection, reserved) = struct.unpack_from('<2d4i2h2Bh', data, 2048)
print('header', version, rec_count, data_start, auto_number, data_end, field_count, fixed, protection)
for i in range(field_count):
    length, offset, ftype, flags, name = struct.unpack_from('<hH2B22s', data, 2104 + 28 * i)
    print('field', name.split(b'\0')[0].decode('cp1252'), ftype, offset, length, flags)
base = 2104 + 28 * field_count
for i in range(min(field_count, 15)):
    at = base + 70 * i
    seg_count, dups, member = struct.unpack_from('<3h', data, at)
    fields = struct.unpack_from('<16h', data, at + 6)
    lengths = struct.unpack_from('<16B', data, at + 38)
    if fields[0] < 0:
        print('slot', i, 'empty')
    else:
        print('slot', i, seg_count, dups, member,
              ' '.join('%d:%d' % (fields[s], lengths[s]) for s in range(seg_count)))
