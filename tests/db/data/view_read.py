#!/usr/bin/env python3
# Reads a view file with nothing but the stored layout: the document header
# (32-byte fixed part: signature, version, module, kind, then the item area's
# length in a 16-bit word at offset 4), then the record stream: a 16-bit
# length L, a tag byte and L - 1 bytes of the tag's fields, until L is 0.
# All values little-endian; a counted string is a 16-bit count n and n bytes
# (with the terminating zero when n > 0). Prints one line per record:
#   doc <signature> <version> <module> <kind> <stream offset>
#   rec <tag> <L>
# followed by the record's fields as the lines below describe them.
import struct
import sys

data = open(sys.argv[1], 'rb').read()
sig, ver, module, kind, area = struct.unpack_from('<4BH', data, 0)
pos = 32 + area
print('doc', hex(sig), ver, module, kind, pos)


class Rec:
    def __init__(self, body):
        self.b = body
        self.p = 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.b, self.p)
        self.p += struct.calcsize('<' + fmt)
        return v if len(v) > 1 else v[0]

    def text(self):
        n = self.take('H')
        raw = self.b[self.p:self.p + n]
        self.p += n
        if n and raw[-1:] != b'\0':
            raise SystemExit('counted string without its zero')
        return raw[:-1].decode('cp1252') if n else ''

    def raw(self, n):
        v = self.b[self.p:self.p + n]
        self.p += n
        return v

    def rest(self):
        return len(self.b) - self.p


version = 0
while True:
    (length,) = struct.unpack_from('<H', data, pos)
    pos += 2
    if length == 0:
        print('end', len(data) - pos)
        break
    body = data[pos:pos + length]
    pos += length
    r = Rec(body)
    tag = r.take('B')
    print('rec', tag, length)
    if tag == 10:
        (nfiles, version, created, changed, c0, c1, c2, c3, flags, spare, calcfirst) = r.take('BhddHHHHHBh')
        check = r.raw(16)
        items, texts, tables, rows, cols, npos = r.take('hhBhhh')
        print('header', nfiles, version, repr(created), repr(changed), c0, c1, c2, c3, flags, spare, calcfirst,
              items, texts, tables, rows, cols, npos, check.hex())
    elif tag == 11:
        name = r.text()
        prot = r.take('B')
        check = r.raw(16)
        fields = ['file', name, prot, check.hex()]
        if version >= 103:
            datafile, keyfile, server = r.text(), r.text(), r.text()
            login = r.take('h')
            fields += [datafile or '-', keyfile or '-', server or '-', login]
            if login == 1:
                user, password = r.text(), r.text()
                fields += [user or '-', password or '-']
            storage = r.take('h')
            fields.append(storage)
            if storage == 4:
                fields.append(r.text())
            fields.append(r.take('h'))
        print(*fields)
    elif tag == 19:
        while r.rest():
            flags = r.take('H')
            line = ['relation', flags]
            if flags & 1:
                links = []
                while True:
                    item = r.take('h')
                    if item == -1:
                        break
                    links.append(item)
                line += [','.join(map(str, links)) or '-', r.take('h'), r.text()]
            print(*line)
    elif tag == 18:
        n = r.take('B')
        for _ in range(n):
            top, left, bottom, right, index, word = r.take('hhhhhH')
            print('pos', top, left, bottom, right, index, word & 0xFF, word >> 8)
    elif tag == 12:
        (vpos, colour, curcolour, slot, label, flags, fieldno, width, offfield, offformat, offmask, offhelp,
         offvalid, validlen, n) = r.take('hBBBHHhhBBhhhhH')
        block = r.raw(n)
        calc = r.take('B')
        conds = reserved = '-'
        if calc == 1:
            conds, reserved = r.take('BB')
        print('item', vpos, colour, curcolour, slot, label, flags, fieldno, width, offfield, offformat, offmask,
              offhelp, offvalid, validlen, n, block.hex(), calc, conds, reserved)
    elif tag == 14:
        words = r.take('10H')
        source = r.text()
        if words[0] & 0x30:
            code = r.text().encode('cp1252').hex()
        else:
            code = r.raw(words[4]).hex()
        print('expr', ','.join(map(str, words)), source or '-', code or '-')
    elif tag == 13:
        ckind, codelen = r.take('hh')
        if ckind == 1:
            arg = r.text()
        elif ckind == 2:
            arg = r.take('h')
        else:
            arg = r.take('H')
        print('cond', ckind, codelen, arg, r.raw(codelen).hex() or '-')
    elif tag == 15:
        colour, word = r.take('HH')
        text = r.text()
        flags = r.take('H')
        print('text', colour, word, len(text), text[:40] or '-', flags)
    elif tag == 16:
        name = r.raw(16).split(b'\0')[0].decode('cp1252')
        one, keep = r.take('ii')
        words = r.take('17h')
        print('table', name, one, keep, ','.join(map(str, words)))
    else:
        print('skipped', tag)
    if r.rest() and tag in (10, 11, 12, 13, 14, 15, 16, 18):
        raise SystemExit('record %d has %d bytes left over' % (tag, r.rest()))
