#!/usr/bin/env python3
"""Simulated homology set with a fixed seed.

Writes <out>/sim_query.fa (random sequence), <out>/sim_subject.fa (random
sequence with planted copies of query regions) and <out>/sim_truth.tsv (one
line per planted copy: query start, query end, subject start, subject end,
strand; 0-based, end exclusive). Each copy carries substitutions at the given
rate (two thirds of them transitions) and indels at the given rate (half
insertions, half deletions); half the copies are reverse complemented.
"""
import argparse
import os
import random

TRANSITION = {"A": "G", "G": "A", "C": "T", "T": "C"}
TRANSVERSIONS = {"A": "CT", "G": "CT", "C": "AG", "T": "AG"}
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def mutate(rng, seq, sub_rate, indel_rate):
    out = []
    for base in seq:
        r = rng.random()
        if r < indel_rate / 2:  # deletion of this base
            continue
        if r < indel_rate:  # insertion before this base
            out.append(rng.choice("ACGT"))
        if rng.random() < sub_rate:
            if rng.random() < 2.0 / 3.0:
                base = TRANSITION[base]
            else:
                base = rng.choice(TRANSVERSIONS[base])
        out.append(base)
    return "".join(out)


def write_fasta(path, name, seq):
    with open(path, "w") as f:
        f.write(">%s\n" % name)
        for i in range(0, len(seq), 70):
            f.write(seq[i:i + 70] + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=20261222)
    ap.add_argument("--query-length", type=int, default=200000)
    ap.add_argument("--subject-length", type=int, default=1000000)
    ap.add_argument("--copies", type=int, default=60)
    ap.add_argument("--min-length", type=int, default=300)
    ap.add_argument("--max-length", type=int, default=1500)
    ap.add_argument("--substitutions", type=float, default=0.25)
    ap.add_argument("--indels", type=float, default=0.08)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    os.makedirs(a.out, exist_ok=True)
    query = "".join(rng.choice("ACGT") for _ in range(a.query_length))
    subject = [rng.choice("ACGT") for _ in range(a.subject_length)]
    # Planted copies go into disjoint slots of the subject, in order.
    slot = a.subject_length // a.copies
    truth = []
    pieces = []
    cursor = 0
    for i in range(a.copies):
        length = rng.randint(a.min_length, a.max_length)
        qs = rng.randrange(0, a.query_length - length)
        copy = mutate(rng, query[qs:qs + length], a.substitutions, a.indels)
        strand = "+" if i % 2 == 0 else "-"
        if strand == "-":
            copy = copy.translate(COMPLEMENT)[::-1]
        start = i * slot + rng.randrange(0, max(1, slot - len(copy)))
        pieces.append("".join(subject[cursor:start]))
        ss = sum(len(p) for p in pieces)
        pieces.append(copy)
        cursor = start + len(copy)
        truth.append((qs, qs + length, ss, ss + len(copy), strand))
    pieces.append("".join(subject[cursor:]))
    write_fasta(os.path.join(a.out, "sim_query.fa"), "sim_query", query)
    write_fasta(os.path.join(a.out, "sim_subject.fa"), "sim_subject", "".join(pieces))
    with open(os.path.join(a.out, "sim_truth.tsv"), "w") as f:
        for t in truth:
            f.write("%d\t%d\t%d\t%d\t%s\n" % t)


if __name__ == "__main__":
    main()
