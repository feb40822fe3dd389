#!/usr/bin/python3
"""Real clients read lumo's reports: Biopython's SearchIO ("blast-tab" for -d 2,
"blat-psl" for -d 5) and bedtools sort and merge (BED, -d 4).

Usage: clients_test.py LUMO
A 3-chunk first file and a 2-chunk second file with planted forward and
reverse-complement copies (substitutions and indels) are compared on both
strands. Every report line must reach the client whole, the planted copies must
be found, PSL block lists must hold the aligned bases that the line counts, and
bedtools must sort and merge the BED lines as a plain interval merge does.
Exit 77 (skipped) when Biopython or bedtools is missing.

Two lines of lumo's formats need a pass before a client takes them (both are
part of the formats): the "# Fields:" header of -d 2 (SearchIO's blast-tab
refuses '#' lines, and with comments=True it expects BLAST's full comment block
and returns nothing), and the "track" lines of -d 5 that SearchIO's blat-psl
refuses after the first alignment.
"""
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import warnings

SKIP = 77
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def revcomp(s):
    return s[::-1].translate(COMPLEMENT)


def mutate(rng, s, rate):
    """Substitutions at `rate`, two deleted bases and three inserted bases."""
    out = [rng.choice([b for b in "ACGT" if b != c]) if rng.random() < rate else c for c in s]
    third = len(out) // 3
    del out[third:third + 2]
    out[2 * third:2 * third] = list("GAT")
    return "".join(out)


def random_seq(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def write_fasta(path, records):
    with open(path, "w") as f:
        for name, seq in records:
            f.write(">" + name + "\n")
            for i in range(0, len(seq), 60):
                f.write(seq[i:i + 60] + "\n")


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, ok, message):
        if not ok:
            self.failures.append(message)
        return ok


def data_lines(text, skip_prefixes):
    return [l for l in text.splitlines() if l and not l.startswith(skip_prefixes)]


def near(a, b, tolerance=60):
    return abs(a - b) <= tolerance


# Planted copies: (strand, query chunk, query range, subject chunk, subject range), 0-based half-open.
def build_inputs(rng):
    a = {"qa": random_seq(rng, 8000), "qb": random_seq(rng, 12000), "qc": random_seq(rng, 6000)}
    b = {"sa": random_seq(rng, 10000), "sb": random_seq(rng, 9000)}
    planted = []

    def plant(strand, qn, q0, q1, sn, s0):
        piece = a[qn][q0:q1] if strand == "+" else revcomp(a[qn][q0:q1])
        copy = mutate(rng, piece, 0.02)
        b[sn] = b[sn][:s0] + copy + b[sn][s0 + (q1 - q0):]
        planted.append((strand, qn, (q0, q1), sn, (s0, s0 + (q1 - q0))))

    # In increasing order within a subject chunk, so that the lengths changed
    # by the indels leave the recorded places of later copies exact.
    plant("+", "qa", 100, 2100, "sa", 500)
    plant("-", "qc", 1000, 4000, "sa", 5000)
    plant("+", "qb", 2000, 6000, "sb", 500)
    plant("-", "qa", 5000, 7000, "sb", 6000)
    return a, b, planted


def run_lumo(lumo, fa1, fa2, mode):
    proc = subprocess.run([lumo, fa1, fa2, "-d", str(mode)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    if proc.returncode != 0:
        raise RuntimeError("lumo -d %d exited %d: %s" % (mode, proc.returncode, proc.stderr.decode()[-500:]))
    return proc.stdout.decode()


def check_tabular(c, text, planted, a, b):
    """-d 2 through SearchIO blast-tab: every field as printed, planted copies found."""
    from Bio import SearchIO
    rows = [l.split("\t") for l in data_lines(text, ("#",))]
    c.expect(text.startswith("# Fields: Query id, Subject id, % identity,"), "-d 2: header line missing")
    hsps = []
    try:
        for query in SearchIO.parse(io.StringIO("\n".join("\t".join(r) for r in rows) + "\n"), "blast-tab"):
            for hit in query:
                for hsp in hit:
                    hsps.append((query.id, hit.id, hsp))
    except Exception as e:  # the client refused a line
        c.expect(False, "blast-tab refused the report: %s: %s" % (type(e).__name__, e))
        return None
    if not c.expect(len(hsps) == len(rows), "blast-tab: %d HSPs for %d lines" % (len(hsps), len(rows))):
        return None
    # SearchIO groups by query and hit; look each line up by its own fields.
    by_key = {}
    for qid, hid, hsp in hsps:
        key = (qid, hid, hsp.query_start, hsp.query_end, hsp.hit_start, hsp.hit_end, hsp.hit_strand)
        by_key.setdefault(key, []).append(hsp)
    for r in rows:
        qs, qe, s1, s2 = int(r[6]), int(r[7]), int(r[8]), int(r[9])
        strand = -1 if s1 > s2 else 1
        key = (r[0], r[1], qs - 1, qe, min(s1, s2) - 1, max(s1, s2), strand)
        found = by_key.get(key)
        if not c.expect(found, "blast-tab: line not read as printed: " + "\t".join(r)):
            continue
        hsp = found[0]
        c.expect(abs(hsp.ident_pct - float(r[2])) < 1e-9 and hsp.aln_span == int(r[3]) and
                 hsp.mismatch_num == int(r[4]) and hsp.gapopen_num == int(r[5]) and
                 hsp.evalue == float(r[10]) and hsp.bitscore == float(r[11]),
                 "blast-tab: statistics differ for line " + "\t".join(r))
        c.expect(qe <= len(a[r[0]]) and max(s1, s2) <= len(b[r[1]]), "-d 2: position beyond chunk: " + "\t".join(r))
    for strand, qn, (q0, q1), sn, (s0, s1) in planted:
        want = 1 if strand == "+" else -1
        c.expect(any(qid == qn and hid == sn and hsp.hit_strand == want and near(hsp.query_start, q0) and
                     near(hsp.query_end, q1) and near(hsp.hit_start, s0) and near(hsp.hit_end, s1)
                     for qid, hid, hsp in hsps),
                 "blast-tab: planted %s copy %s[%d:%d] -> %s[%d:%d] not found" % (strand, qn, q0, q1, sn, s0, s1))
    return rows


def check_psl(c, text, a, b, tabular_rows):
    """-d 5 through SearchIO blat-psl: blocks intact, counts match the sequences."""
    from Bio import SearchIO
    lines = data_lines(text, ("track",))
    records = []
    try:
        for query in SearchIO.parse(io.StringIO("\n".join(lines) + "\n"), "blat-psl"):
            for hit in query:
                for hsp in hit:
                    records.append((query.id, query.seq_len, hit.id, hit.seq_len, hsp))
    except Exception as e:  # the client refused a line
        c.expect(False, "blat-psl refused the report: %s: %s" % (type(e).__name__, e))
        return
    if not c.expect(len(records) == len(lines), "blat-psl: %d HSPs for %d lines" % (len(records), len(lines))):
        return
    by_key = {(q, h.query_start, h.query_end, hid, h.hit_start, h.hit_end): (ql, hl, h)
              for q, ql, hid, hl, h in records}
    for line in lines:
        f = line.split("\t")
        c.expect(len(f) == 21, "PSL: %d columns: %s" % (len(f), line))
        matches, mismatches = int(f[0]), int(f[1])
        qnum, qbases, tnum, tbases = int(f[4]), int(f[5]), int(f[6]), int(f[7])
        strand, qname, qsize, qstart, qend = f[8], f[9], int(f[10]), int(f[11]), int(f[12])
        tname, tsize, tstart, tend = f[13], int(f[14]), int(f[15]), int(f[16])
        count = int(f[17])
        sizes = [int(x) for x in f[18].rstrip(",").split(",")]
        qstarts = [int(x) for x in f[19].rstrip(",").split(",")]
        tstarts = [int(x) for x in f[20].rstrip(",").split(",")]
        rec = by_key.get((qname, qstart, qend, tname, tstart, tend))
        if not c.expect(rec, "blat-psl: line not read as printed: " + line):
            continue
        qlen, tlen, hsp = rec
        c.expect(qlen == qsize == len(a[qname]) and tlen == tsize == len(b[tname]), "PSL: sizes wrong: " + line)
        c.expect(count == len(sizes) == len(qstarts) == len(tstarts) == len(hsp.fragments),
                 "PSL: block count %d, lists %d/%d/%d, SearchIO %d fragments: %s" %
                 (count, len(sizes), len(qstarts), len(tstarts), len(hsp.fragments), line))
        if len(hsp.fragments) != count:
            continue
        # SearchIO gives the fragments in block order, in forward query coordinates.
        frags = list(hsp.fragments)
        for i, frag in enumerate(frags):
            q0 = qstarts[i] if strand == "+" else qsize - qstarts[i] - sizes[i]
            c.expect((frag.query_start, frag.query_end, frag.hit_start, frag.hit_end) ==
                     (q0, q0 + sizes[i], tstarts[i], tstarts[i] + sizes[i]),
                     "blat-psl: block %d read differently: %s" % (i, line))
        # The blocks cover the alignment from end to end, with the counted gaps between them.
        qfrom = qstart if strand == "+" else qsize - qend
        qto = qend if strand == "+" else qsize - qstart
        c.expect(qstarts[0] == qfrom and qstarts[-1] + sizes[-1] == qto and tstarts[0] == tstart and
                 tstarts[-1] + sizes[-1] == tend, "PSL: blocks do not span the alignment: " + line)
        qgaps = [qstarts[i + 1] - qstarts[i] - sizes[i] for i in range(count - 1)]
        tgaps = [tstarts[i + 1] - tstarts[i] - sizes[i] for i in range(count - 1)]
        c.expect(min(qgaps + [0]) >= 0 and min(tgaps + [0]) >= 0, "PSL: blocks overlap: " + line)
        c.expect(sum(1 for g in qgaps if g > 0) == qnum and sum(qgaps) == qbases and
                 sum(1 for g in tgaps if g > 0) == tnum and sum(tgaps) == tbases,
                 "PSL: gap counts differ from the block lists: " + line)
        # Aligned bases of the blocks against the sequences: matches and mismatches as counted.
        qseq = a[qname] if strand == "+" else revcomp(a[qname])
        same = diff = 0
        for size, q0, t0 in zip(sizes, qstarts, tstarts):
            for x, y in zip(qseq[q0:q0 + size], b[tname][t0:t0 + size]):
                if x == y:
                    same += 1
                else:
                    diff += 1
        c.expect((same, diff) == (matches, mismatches),
                 "PSL: blocks hold %d matches, %d mismatches: %s" % (same, diff, line))
    # Same alignments in the same order as the tabular report.
    if tabular_rows is not None and len(tabular_rows) == len(lines):
        for r, line in zip(tabular_rows, lines):
            f = line.split("\t")
            s1, s2 = int(r[8]), int(r[9])
            c.expect((r[0], int(r[6]) - 1, int(r[7]), r[1], min(s1, s2) - 1, max(s1, s2)) ==
                     (f[9], int(f[11]), int(f[12]), f[13], int(f[15]), int(f[16])) and
                     (s1 > s2) == (f[8] == "-"),
                     "PSL and tabular reports differ: %s / %s" % ("\t".join(r), line))
    else:
        c.expect(False, "PSL and tabular reports have different line counts")


def merge_intervals(intervals):
    merged = []
    for chrom, start, end in sorted(intervals):
        if merged and merged[-1][0] == chrom and start <= merged[-1][2]:
            merged[-1][2] = max(merged[-1][2], end)
        else:
            merged.append([chrom, start, end])
    return [tuple(m) for m in merged]


def check_bed(c, text, workdir, tabular_rows, planted):
    """-d 4 through bedtools sort and merge."""
    path = os.path.join(workdir, "report.bed")
    with open(path, "w") as f:
        f.write(text)
    rows = [l.split("\t") for l in data_lines(text, ("#", "track"))]
    proc = subprocess.run(["bedtools", "sort", "-i", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not c.expect(proc.returncode == 0 and not proc.stderr, "bedtools sort: %s" % proc.stderr.decode()):
        return
    sorted_text = proc.stdout.decode()
    sorted_rows = [l.split("\t") for l in sorted_text.splitlines() if l]
    c.expect(sorted(map(tuple, sorted_rows)) == sorted(map(tuple, rows)),
             "bedtools sort: lines lost or changed")
    keys = [(r[0], int(r[1])) for r in sorted_rows]
    c.expect(keys == sorted(keys), "bedtools sort: output not in order")
    proc = subprocess.run(["bedtools", "merge", "-i", "-"], input=sorted_text.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not c.expect(proc.returncode == 0 and not proc.stderr, "bedtools merge: %s" % proc.stderr.decode()):
        return
    merged = [(l.split("\t")[0], int(l.split("\t")[1]), int(l.split("\t")[2]))
              for l in proc.stdout.decode().splitlines() if l]
    c.expect(merged == merge_intervals([(r[0], int(r[1]), int(r[2])) for r in rows]),
             "bedtools merge differs from a plain merge of the BED intervals")
    for strand, qn, (q0, q1), _, _ in planted:
        c.expect(any(m[0] == qn and m[1] <= q0 + 60 and m[2] >= q1 - 60 for m in merged),
                 "bedtools merge: planted %s region %s[%d:%d] not covered" % (strand, qn, q0, q1))
    if tabular_rows is not None and len(tabular_rows) == len(rows):
        for r, bed in zip(tabular_rows, rows):
            s1, s2 = int(r[8]), int(r[9])
            c.expect((r[0], int(r[6]) - 1, int(r[7]), "-" if s1 > s2 else "+", min(s1, s2) - 1, max(s1, s2)) ==
                     (bed[0], int(bed[1]), int(bed[2]), bed[3], int(bed[4]), int(bed[5])),
                     "BED and tabular reports differ: %s / %s" % ("\t".join(r), "\t".join(bed)))
    else:
        c.expect(False, "BED and tabular reports have different line counts")


def main():
    if len(sys.argv) != 2:
        print("usage: clients_test.py LUMO")
        return 2
    try:
        import Bio.SearchIO  # noqa: F401
    except ImportError:
        print("SKIPPED: Biopython is not installed (Debian package python3-biopython)")
        return SKIP
    if not shutil.which("bedtools"):
        print("SKIPPED: bedtools is not installed (Debian package bedtools)")
        return SKIP
    warnings.simplefilter("ignore")
    lumo = sys.argv[1]
    a, b, planted = build_inputs(random.Random(97531))
    c = Checks()
    with tempfile.TemporaryDirectory(prefix="lumo_clients_") as workdir:
        fa1, fa2 = os.path.join(workdir, "first.fa"), os.path.join(workdir, "second.fa")
        write_fasta(fa1, list(a.items()))
        write_fasta(fa2, list(b.items()))
        tabular_rows = check_tabular(c, run_lumo(lumo, fa1, fa2, 2), planted, a, b)
        check_psl(c, run_lumo(lumo, fa1, fa2, 5), a, b, tabular_rows)
        check_bed(c, run_lumo(lumo, fa1, fa2, 4), workdir, tabular_rows, planted)
    for f in c.failures:
        print("FAIL " + f)
    print("report clients: %s" % ("ok" if not c.failures else "%d failures" % len(c.failures)))
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
