# Checks a local kit file pair (two SQLite databases) as an outside reader:
# each file's integrity, the record count, the counter row against the
# largest serial, and for every user index: its key count, the keys naming
# no record ("stray") and the keys that do not hold the value of the record
# they name ("wrong"), the key being made again from the record image by the
# stored index description. Then, for every index with a marked number
# segment, the marks its keys carry and how many keys of an empty value
# have the bytes of the key of 0 ("clash", which must be 0). Then one line a
# record: serial, then the named fields' values (texts as stored, numbers
# with %g).
#   python3 kit_keys_check.py DATA INDEX [FIELD...]
#
# A description is its segments (field, length, mode; 16 bits each,
# little-endian); when the first segment's mode has 0x40 (marked), each
# segment also holds the place of its value's kind byte in the record image.
# A marked number segment of an empty (kind 9), not available (2) or error
# (3) value keys as 00 00 00 00 00 00 R C: R 3 empty, 1 not available, 2 an
# error whose code C is the value's first byte; every number keys above it.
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

MARKED = 0x40
MARK_RANK = {2: 1, 3: 2, 9: 3}          # kind byte: the mark's rank
RANK_NAME = {1: 'na', 2: 'error', 3: 'empty'}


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


def number_form(value, marked):
    bits = struct.unpack('<Q', bytes(value[:8]))[0]
    if marked:
        if bits == 1 << 63:
            bits = 0                                  # -0 keys as 0
        elif bits & 0x7FF0000000000000 == 0x7FF0000000000000 and bits & 0xFFFFFFFFFFFFF:
            bits = 0x7FF8000000000000                 # every NaN as one
    bits = (~bits & 0xFFFFFFFFFFFFFFFF) if bits >> 63 else bits | (1 << 63)
    return struct.pack('>Q', bits)


def segment(value, typ, mode, mark=None):
    value = bytearray(value)
    if typ == 103 and len(value) >= 8:
        if mark is not None:
            value[:8] = struct.pack('>Q', mark)
        else:
            value[:8] = number_form(value, mode & MARKED)
    if mode & 0x10:
        value = bytearray(b ^ 0xFF for b in value)
    return bytes(value)


def image_key(segs, dups, image, serial):
    key = b''
    for field, length, mode, kind in segs:
        part = bytearray(length)
        typ = fields[field][2]
        p = field_place(field, image)
        mark = None
        if mode & MARKED and typ == 103 and length >= 8 and 0 < kind < len(image) and image[kind] in MARK_RANK:
            rank = MARK_RANK[image[kind]]
            mark = (rank << 8) | (image[p] if rank == 2 and p >= 0 else 0)
        elif p >= 0:
            raw = image[p:p + length]
            if typ in (144, 146) and b'\0' in raw:
                raw = raw[:raw.index(b'\0')]
            part[:len(raw)] = raw
        key += segment(part, typ, mode, mark)
    if dups:
        key += struct.pack('>I', serial) + b'\0\0\0\0'
    return key


def mark_of(part, mode):
    # The mark a key's number segment carries, None for a number.
    if mode & 0x10:
        part = bytes(b ^ 0xFF for b in part)
    if part[:6] == b'\0' * 6 and part[6] in RANK_NAME:
        return RANK_NAME[part[6]]
    return None


def descriptions(blob):
    if len(blob) >= 6 and struct.unpack_from('<h', blob, 4)[0] & MARKED:
        return [struct.unpack_from('<hhhh', blob, 8 * k) for k in range(len(blob) // 8)]
    return [struct.unpack_from('<hhh', blob, 6 * k) + (0,) for k in range(len(blob) // 6)]


marks = []
for num, keylen, dups, blob in d.execute('select num, keylen, dups, segs from kit_indexes where num > 0 order by num'):
    segs = descriptions(blob)
    keys = i.execute('select key, serial from k%d' % num).fetchall()
    stray = wrong = 0
    for key, serial in keys:
        if serial not in records:
            stray += 1
        elif image_key(segs, dups, records[serial], serial) != bytes(key):
            wrong += 1
    print('index', num, 'keys', len(keys), 'stray', stray, 'wrong', wrong)
    # The first segment, when it is a marked number: the marks of its keys,
    # and the keys of empty values whose bytes are those of the key of 0.
    field, length, mode, kind = segs[0]
    if fields[field][2] == 103 and mode & MARKED and length >= 8:
        zero = segment(bytearray(8), 103, mode)
        count = {'empty': 0, 'na': 0, 'error': 0}
        clash = zeros = 0
        for key, serial in keys:
            part = bytes(key[:8])
            m = mark_of(part, mode)
            if m:
                count[m] += 1
            if part == zero:
                zeros += 1
                image = records.get(serial)
                if image is not None and 0 < kind < len(image) and image[kind] == 9:
                    clash += 1
        marks.append('marks %d empty %d na %d error %d zero %d clash %d' %
                     (num, count['empty'], count['na'], count['error'], zeros, clash))
for line in marks:
    print(line)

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
