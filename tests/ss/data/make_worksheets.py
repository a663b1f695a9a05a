#!/usr/bin/env python3
"""Writes the worksheet-file fixtures of tests/ss beside this script, byte by
byte from the format's tables (no program code involved):

  plain.ws      the current kind: a document header of module 1 and kind 1,
                then WS_HEADER, WS_WIDTHS (4 entries), WS_NAMES (2 entries),
                two slot entries, one shape, row 1 with 1.5, "abc", =R1C1*2
                and ="a"|"b" (its text "ab" in a WS_STRING), row 3 with a
                height and no cells, WS_END.
  old.ws        the old kind ("version 2.1"): width runs (the last reaching
                beyond 999), a number, a text and a formula in row 1, whose
                alignments and formats are the old ones.
  old_locked.ws old.ws with a password marked in its password block.

Run it again after changing it: python3 tests/ss/data/make_worksheets.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

WS_END, WS_SLOT, WS_NUMBER, WS_TEXT, WS_FORMULA, WS_STRING = 0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000
WS_WIDTHS, WS_NAMES, WS_HEADER, WS_ROW, WS_SHAPE = 0x6000, 0x7000, 0x8000, 0x9000, 0xA000


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


def stream(records):
    """records: (kind, body without the head word). Each head word carries the
    kind and the length of the NEXT record; the end record's is 0."""
    out = b''
    for i, (kind, body) in enumerate(records):
        nxt = len(records[i + 1][1]) + 2 if i + 1 < len(records) else 0
        out += u16(kind | nxt) + body
    return out


def doc_header():
    """The common document header: module 1 (worksheet), kind 1, no password,
    a created and a written stamp, the checksum making the area's words sum to 0."""
    stamp = struct.pack('<ii', 45000, 360000)
    area = bytes([1, 8]) + stamp + bytes([2, 8]) + stamp
    s = sum(struct.unpack('<%dH' % (len(area) // 2), area)) & 0xFFFF
    check = (0x10000 - s) & 0xFFFF
    fixed = bytes([0x4B, 4, 1, 1]) + struct.pack('<HHH', len(area), 0, check) + bytes(22)
    return fixed + area


# ---- The current kind -----------------------------------------------------------

def sheet_image(fields, longs, doubles):
    return struct.pack('<90h', *fields) + struct.pack('<4i', *longs) + struct.pack('<2d', *doubles)


def plain():
    f = [0] * 90
    view = [0, 0, 0, 0, 1, 1, 1, 1, 0x07, 0x70, 0x1F, 0x70, 0x1E, 0x2F, 0x4F, 0x1F, 0x1F, 1, 1, 4, 0, 1]
    f[0:22] = view
    f[22] = 9        # default width
    f[23] = 4        # width entries
    f[25] = 12       # row height
    f[30] = 1        # iterations
    f[31] = 0        # highest block
    f[32] = 2        # names
    f[38] = 1        # automatic recalculation
    f[40] = 1        # formulas to be re-linked
    f[47:57] = [0, 0, 0, 0, 6120, 7920, 720, 720, 720, 720]
    f[68] = -1       # no restart position
    f[70] = -1
    f[76] = 1        # paper matched
    image = sheet_image(f, [0, 0, 4, 2], [0.0, 0.001])
    flags = bytes([1]) + bytes(79)
    header = u16(0) + image + flags + bytes([1, 0, 0, 0])
    assert len(header) + 2 == 300

    widths = struct.pack('<4h', 0, 12, 5, 20)
    name2 = u16(12) + bytes.fromhex('1d 01 00 02 00 01 00 02 00 00') + b'total\0'
    name1 = u16(7) + bytes.fromhex('19 01 00 01 00') + b'first\0'

    def font(style, words, name):
        return u16(style) + struct.pack('<8H', *words) + name.ljust(32, b'\0')

    slot0 = font(0, [120, 289, 1, 0, 0, 0, 0, 0], b'Sans')
    slot5 = font(2, [100, 1313, 2, 3, 0, 0, 0, 120], b'Serif')
    shape = bytes(2 + 8) + struct.pack('<11i', 2, 3, 1, 2, 2, 0, 0, 2, 0, 0, 0)

    number = u16(1) + u16(0x40) + u16(0) + struct.pack('<d', 1.5) + u16(0xFFFF)
    text = u16(2) + u16(0x20) + u16(0xFFFF) + b'abc\0'
    product = bytes.fromhex('19 01 00 01 30 10 00')
    formula = u16(3) + u16(0x80) + u16(1) + struct.pack('<d', 3.0) + u16(len(product)) + bytes(3) + product
    joined = bytes.fromhex('14 61 00 14 62 00 0c 00')
    string_formula = u16(4) + u16(0x80) + u16(2) + bytes(8) + u16(len(joined)) + bytes(3) + joined

    records = [
        (WS_HEADER, header),
        (WS_WIDTHS, widths),
        (WS_NAMES, u16(2)),
        (WS_NAMES, u16(2) + name2),
        (WS_NAMES, u16(1) + name1),
        (WS_SLOT, u16(0) + slot0),
        (WS_SLOT, u16(5) + slot5),
        (WS_SHAPE, shape),
        (WS_ROW, u16(0x8001) + u16(1) + u16(4) + u16(0) + u16(0)),
        (WS_NUMBER, number),
        (WS_TEXT, text),
        (WS_FORMULA, formula),
        (WS_FORMULA, string_formula),
        (WS_STRING, u16(0) + b'ab\0'),
        (WS_ROW, u16(0x8003) + u16(1) + u16(0) + u16(20) + u16(0)),
        (WS_END, u16(0)),
    ]
    return doc_header() + stream(records)


# ---- The old kind ---------------------------------------------------------------

V21_PLACE = [(10 * i + 7) % 27 for i in range(27)]  # the program's own order of the password block


def old(locked):
    rec = bytearray(296)  # the header record after its head word (298 bytes in all)

    def put(offset, data):  # offsets within the record, head word included
        rec[offset - 2:offset - 2 + len(data)] = data

    key = 0
    put(2, struct.pack('<6h', 0, 0, 0, 0, 1, key))          # fields 26-31 (31: highest block, the key)
    put(16, struct.pack('<3H', 0x04, 0x00, 0x0011))          # fields 43-45
    put(22, struct.pack('<7h', 0, 0, 0, 1, 0, 0, 0))         # fields 35-41
    put(36, struct.pack('<2i', 3, 1))                        # cells, formulas
    put(44, struct.pack('<d', 0.001))
    put(80, struct.pack('<9h', 0, 0, 0, 0, 1, 1, 1, 1, 0x07))  # fields 0-8
    put(98, struct.pack('<h', 0x70))                         # field 11
    put(100, struct.pack('<h', 0x4F))                        # field 14
    put(102, struct.pack('<h', 0x1E))                        # field 12
    put(104, struct.pack('<2h', 0x1F, 0x1F))                 # fields 15, 16
    put(108, struct.pack('<h', 0x1F))                        # field 10
    put(110, struct.pack('<4h', 1, 1, 4, 0))                 # fields 17-20
    put(118, bytes([1]))                                     # block 0 in use
    if locked:
        block = bytearray(27)
        block[0] = 2  # entry 1 marks a password
        scrambled = bytearray(27)
        for i in range(27):
            scrambled[V21_PLACE[i]] = (block[i] - key) & 0xFF
        for i in range(27):
            if 56 + i >= 80:
                assert scrambled[i] == rec[56 + i - 2]  # the last bytes overlap fields 0 and 1
        put(56, bytes(scrambled[:24]))

    number = u16(1) + u16(0x44) + u16(0x0800 | 0x0200 | 0x3000 | 1) + struct.pack('<d', 2.5) + u16(0)
    text = u16(2) + u16(0x28) + b'old\0'
    product = bytes.fromhex('19 01 00 01 30 10 00')
    formula = u16(3) + u16(0x80) + u16(0x0011) + struct.pack('<d', 0.0) + u16(len(product)) + bytes(3) + product
    records = [
        (WS_HEADER, bytes(rec)),
        (WS_WIDTHS, u16(2) + u16(12)),
        (WS_WIDTHS, u16(1200) + u16(7)),
        (WS_NAMES, u16(0)),
        (WS_ROW, u16(0x8001) + u16(1) + u16(3)),
        (WS_NUMBER, number),
        (WS_TEXT, text),
        (WS_FORMULA, formula),
        (WS_END, u16(0)),
    ]
    return b'version 2.1\r\n\0' + stream(records)


def main():
    for name, data in (('plain.ws', plain()), ('old.ws', old(False)), ('old_locked.ws', old(True))):
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
