#!/usr/bin/env python3
"""Reads one tool's alignments and prints: count, covered query fraction at
E <= 1e-5, and (with --truth) planted copies found at E <= 10.

Input formats: "tab" (12 BLAST-like columns: lumo -d 2 and blastn -outfmt 6)
and "lastz" (general:name2,zstart2,end2,size2,strand2,name1,zstart1,end1;
seq2 is the query, every alignment counts as significant).
"""
import argparse
import sys


def fasta_lengths(path):
    lengths, name = {}, None
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                name = line[1:].split()[0]
                lengths[name] = 0
            elif name is not None:
                lengths[name] += len(line.strip())
    return lengths


def read_alignments(path, fmt):
    """Yields (query, qs, qe, subject, ss, se, strand, evalue), 0-based half-open, forward query."""
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            c = line.rstrip("\n").split("\t")
            if fmt == "tab":
                q, s = c[0].split()[0], c[1].split()[0]
                qs, qe, ss, se = int(c[6]), int(c[7]), int(c[8]), int(c[9])
                ev = float(c[10])
                strand = "+" if (ss <= se) == (qs <= qe) else "-"
                yield q, min(qs, qe) - 1, max(qs, qe), s, min(ss, se) - 1, max(ss, se), strand, ev
            else:
                q, zs, e, size, strand, s, zs1, e1 = c[0], int(c[1]), int(c[2]), int(c[3]), c[4], c[5], int(c[6]), int(c[7])
                if strand == "-":
                    zs, e = size - e, size - zs
                yield q, zs, e, s, zs1, e1, strand, 0.0


def covered(intervals):
    total, end = 0, -1
    for a, b in sorted(intervals):
        if b <= end:
            continue
        total += b - max(a, end)
        end = b
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("alignments")
    ap.add_argument("format", choices=["tab", "lastz"])
    ap.add_argument("query_fasta")
    ap.add_argument("--truth")
    a = ap.parse_args()
    lengths = fasta_lengths(a.query_fasta)
    alns = list(read_alignments(a.alignments, a.format))
    per_query = {}
    for q, qs, qe, s, ss, se, strand, ev in alns:
        if ev <= 1e-5:
            per_query.setdefault(q, []).append((qs, qe))
    cov = sum(covered(v) for v in per_query.values()) / max(1, sum(lengths.values()))
    out = ["alignments=%d" % len(alns), "coverage=%.4f" % cov]
    if a.truth:
        found = total = 0
        with open(a.truth) as f:
            for line in f:
                qs, qe, ss, se, strand = line.split()
                qs, qe, ss, se = int(qs), int(qe), int(ss), int(se)
                total += 1
                need = (qe - qs) / 3.0
                for _, aqs, aqe, _, ass, ase, astrand, ev in alns:
                    if ev <= 10 and astrand == strand and \
                            min(qe, aqe) - max(qs, aqs) >= need and min(se, ase) - max(ss, ass) >= need / 2:
                        found += 1
                        break
        out.append("planted_found=%d/%d" % (found, total))
    print(" ".join(out))


if __name__ == "__main__":
    sys.exit(main())
