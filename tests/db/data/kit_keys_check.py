# Checks a local kit file pair (two SQLite databases) as an outside reader:
# each file's integrity, the record count, the counter row against the
# largest serial, and for every user index: its key count, the keys naming
# no record ("stray") and the keys that do not hold the value of the record
# they name ("wrong"), the key being made again from the record image by the
# stored index description. Then one line a record: serial, then the named
# fields' values (texts as stored, numbers with %g).
#   python3 kit_keys_check.py DATA INDEX [FIELD...]
import sqlite3, struct, sys

data, index = sys.argv[1], sys.argv[2]
names = sys.argv[3:]
d = sqlite3.connect(data)
i = sqlite3.connect(index)
print('integrity data', d.execute('pragma integrity_check').fetchone()[0])
print('integrity index', i.execute('pragma integrity_check').fetchone()[0])

fields = d.execute('select name, offset, type, length from kit_fields order by pos').fetchall()
records = dict(d.execute('select serial, image from kit_records').fetchall())
print('records', len(records))
counter = d.execute('select serial from kit_meta').fetchone()[0]
print('counter', counter, 'largest', max(records) if records else 0)


def field_place(f, image):
    # Texts of type 146 follow each other, each ended by a zero byte.
    name, off, typ, length = fields[f]
    if typ != 146:
        return off if off + length <= len(image) else -1
    at = off
    for j in range(f):
        if fields[j][2] != 146:
            continue
        z = image.find(b'\0', at)
        if z < 0:
            return -1
        at = z + 1
    return at if at < len(image) else -1


def segment(value, typ, mode):
    value = bytearray(value)
    if typ == 103 and len(value) >= 8:
        bits = struct.unpack('<Q', bytes(value[:8]))[0]
        bits = (~bits & 0xFFFFFFFFFFFFFFFF) if bits >> 63 else bits | (1 << 63)
        value[:8] = struct.pack('>Q', bits)
    if mode & 0x10:
        value = bytearray(b ^ 0xFF for b in value)
    return bytes(value)


def image_key(segs, dups, image, serial):
    key = b''
    for field, length, mode in segs:
        part = bytearray(length)
        typ = fields[field][2]
        p = field_place(field, image)
        if p >= 0:
            raw = image[p:p + length]
            if typ in (144, 146) and b'\0' in raw:
                raw = raw[:raw.index(b'\0')]
            part[:len(raw)] = raw
        key += segment(part, typ, mode)
    if dups:
        key += struct.pack('>I', serial) + b'\0\0\0\0'
    return key


for num, keylen, dups, segs in d.execute('select num, keylen, dups, segs from kit_indexes where num > 0 order by num'):
    segs = [struct.unpack_from('<hhh', segs, 6 * k) for k in range(len(segs) // 6)]
    keys = i.execute('select key, serial from k%d' % num).fetchall()
    stray = wrong = 0
    for key, serial in keys:
        if serial not in records:
            stray += 1
        elif image_key(segs, dups, records[serial], serial) != bytes(key):
            wrong += 1
    print('index', num, 'keys', len(keys), 'stray', stray, 'wrong', wrong)

for serial in sorted(records):
    image = records[serial]
    out = [str(serial)]
    for n in names:
        f = [k for k, x in enumerate(fields) if x[0] == n][0]
        _, off, typ, length = fields[f]
        if typ == 103:
            out.append('%g' % struct.unpack_from('<d', image, off)[0])
        else:
            out.append(image[off:off + length].rstrip(b'\0').decode())
    print('record', ' '.join(out))
