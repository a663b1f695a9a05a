#!/usr/bin/env python3
# Writes the container fixtures of res_test.cpp into this folder:
#   res_good.qrf      signature, header "fixture header", items described below
#   res_short.qrf     the first 103 bytes of res_good.qrf
#   res_noindex.qrf   the first 1303 bytes (index one byte short)
# Run it from anywhere; the files it writes are committed.
import os, struct

here = os.path.dirname(os.path.abspath(__file__))
index = [(0, 0, 0)] * 100
data = bytearray()
def put(item, size, count, payload, offset=None):
    global data
    at = 1304 + len(data) if offset is None else offset
    if offset is None:
        data += payload
    index[item] = (at, size, count)

put(0, 4, 3, bytes(range(1, 13)))              # 3 elements of 4 bytes: 1..12
put(99, 2, 2, b'\x34\x12\x78\x56')             # last item number
put(8, 0, 5, b'', offset=1304)                 # element size 0
put(6, 4, 2, b'', offset=100000)               # offset past the end of the file
put(7, 0x10000, 0x10000, b'', offset=1304)     # 4 GiB declared: larger than the file
put(9, 1, 0xFFFFFFFF, b'', offset=1304)        # count overflows what the file holds
put(5, 8, 4, bytes(range(100, 120)))           # 4 x 8 declared, 20 bytes present: cut short
# item 5 is last in the file, so the file ends inside its third element.

out = bytearray(struct.pack('<I', 0x4B040501))
out += b'fixture header'.ljust(100, b'\0')
for off, size, count in index:
    out += struct.pack('<III', off, size, count)
out += data
open(os.path.join(here, 'res_good.qrf'), 'wb').write(out)
open(os.path.join(here, 'res_short.qrf'), 'wb').write(out[:103])
open(os.path.join(here, 'res_noindex.qrf'), 'wb').write(out[:1303])
