#!/usr/bin/env python3
"""Cuts the sequence of a FASTA file into records at seeded random points.

    cut_records.py INPUT.fa COUNT SEED > OUTPUT.fa

The records (named piece_1, piece_2, ...) follow each other along the input
and their lengths vary widely, as in a draft assembly: COUNT - 1 cut points
drawn uniformly, so that a few records are short and a few long.
"""
import random
import sys


def main():
    path, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path) as f:
        sequence = "".join(line.strip() for line in f if not line.startswith(">"))
    rng = random.Random(seed)
    cuts = sorted(rng.sample(range(1, len(sequence)), count - 1))
    bounds = [0] + cuts + [len(sequence)]
    out = sys.stdout
    for k in range(count):
        piece = sequence[bounds[k]:bounds[k + 1]]
        out.write(">piece_%d\n" % (k + 1))
        for i in range(0, len(piece), 80):
            out.write(piece[i:i + 80] + "\n")


if __name__ == "__main__":
    main()
