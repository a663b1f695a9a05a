# Reads a local kit data file (an SQLite database) as an outside reader would:
# prints the user fields' names, then one line a record in serial order with
# the named fields' values ("-" for an empty one, "*" before a deleted
# record), from the record image, its "kldel" byte and the state bytes that
# follow the "kldta" field.
import sqlite3, struct, sys

db = sqlite3.connect(sys.argv[1])
fields = db.execute('select name, offset, type, length from kit_fields order by pos').fetchall()
at = {f[0]: f for f in fields}
print(' '.join(f[0] for f in fields if not f[0].startswith('kl')))
names = sys.argv[2:]
for (image,) in db.execute('select image from kit_records order by serial'):
    states = image[at['kldta'][1]:]
    out = []
    for i, n in enumerate(names):
        _, off, typ, length = at[n]
        if states[i] == 9: out.append('-')
        elif states[i] == 1: out.append(image[off:off + length].rstrip(b'\0').decode())
        else: out.append('%g' % struct.unpack_from('<d', image, off)[0])
    print(('*' if image[at['kldel'][1]] else '') + ' '.join(out))
