#!/usr/bin/env python3
# Seeds for fuzz_terrain_tileidx: tile indexes with and without the PLTS
# header, 366 records with a child below the first equator patch and a cycle.
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
recs = [[-1, 0, 0, 0, 0, 0, 0, 0] for _ in range(366)]
recs[150] = [0, 0, 0, 0, 364, 0, 0, 0]
recs[364] = [1, 0, 0, 0, 0, 0, 0, 150]
recs[363] = [40000, 0, 0, 0, 0, 365, 0, 0]
body = struct.pack('<i', len(recs)) + b''.join(struct.pack('<8i', *r) for r in recs)
with open(os.path.join(out, 'plts'), 'wb') as f:
    f.write(b'PLTS\x00\x00\x00\x00' + body)
with open(os.path.join(out, 'plain'), 'wb') as f:
    f.write(body)
with open(os.path.join(out, 'short'), 'wb') as f:
    f.write(struct.pack('<i', 3) + struct.pack('<8i', 0, 0, 0, 0, 1, 2, 3, 4))

# A tree of real size: all 364 patches, each with two levels of children
# below it (7,644 records, 245 KB), every record with an image.
tree = [[i, 0, 0, 0, 0, 0, 0, 0] for i in range(364)]
level = list(range(364))
for depth in range(2):
    below = []
    for parent in level:
        for q in range(4):
            tree[parent][4 + q] = len(tree)
            below.append(len(tree))
            tree.append([len(tree), 0, 0, 0, 0, 0, 0, 0])
    level = below
with open(os.path.join(out, 'tree'), 'wb') as f:
    f.write(b'PLTS\x00\x00\x00\x00' + struct.pack('<i', len(tree)) + b''.join(struct.pack('<8i', *r) for r in tree))
