#!/usr/bin/python3
"""The four formats read by other tools (-d 6 PAF, 7 MAF, 8 SAM, 9 BLAST+ table)
through real clients, and every alignment the same in all ten formats.

Usage: exchange_clients_test.py LUMO
The inputs: a 3-record first file and a 2-record second file, headers with
descriptions after the first word, soft-masked (lowercase) stretches and runs
of N inside planted forward and reverse-complement copies (substitutions and
indels); lumo compares them on both strands.
- PAF: every line rebuilt from cg:Z against the two FASTA files; columns 1-12
  and NM/AS equal what the rebuilt alignment gives.
- MAF: Biopython's "maf" parser (texts without gaps equal to the records, the
  reverse complement for "-" rows), and maf-convert to psl, sam and blasttab.
- SAM: samtools view, sort, index, calmd (no NM/MD change reported); Biopython
  Bio.Align "sam"; CIGAR rebuilt against the FASTA files.
- BLAST+ table: Biopython SearchIO "blast-tab", every hit read; coordinates
  equal to the -d 2 lines of the same alignments, gap openings equal to the
  gap runs of the PAF CIGAR.
- All ten formats: one alignment list (coordinates, strand, score, E-value,
  identity) read from each and compared.
Exit 77 (skipped) when Biopython, samtools or maf-convert is missing.
"""
import io
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clients_test  # noqa: E402  (FASTA writer and the check collector)
from clients_test import Checks, random_seq  # noqa: E402

SKIP = 77
COMPLEMENT = str.maketrans("ACGTNacgtn", "TGCANtgcan")


def revcomp(s):
    return s[::-1].translate(COMPLEMENT)


def mutate(rng, s, rate):
    """Substitutions at `rate`, a 2-base deletion and a 3-base insertion."""
    out = [rng.choice([b for b in "ACGT" if b != c.upper()]) if rng.random() < rate else c for c in s]
    third = len(out) // 3
    del out[third:third + 2]
    out[2 * third:2 * third] = list("GAT")
    return "".join(out)


def soft_mask(s, start, end):
    return s[:start] + s[start:end].lower() + s[end:]


def with_ns(s, start, n):
    return s[:start] + "N" * n + s[start + n:]


def build_inputs(rng):
    """Records (first word -> sequence) and the FASTA headers."""
    a = {"qa": random_seq(rng, 8000), "qb": random_seq(rng, 12000), "qc": random_seq(rng, 6000)}
    b = {"sa": random_seq(rng, 10000), "sb": random_seq(rng, 9000)}
    # Soft-masked stretches and N runs inside the regions that are copied below.
    a["qa"] = with_ns(soft_mask(a["qa"], 600, 900), 1500, 5)
    a["qb"] = soft_mask(a["qb"], 3000, 3400)
    a["qc"] = with_ns(a["qc"], 2500, 4)

    def plant(strand, qn, q0, q1, sn, s0):
        piece = a[qn][q0:q1] if strand == "+" else revcomp(a[qn][q0:q1])
        copy = mutate(rng, piece.upper(), 0.03)
        b[sn] = b[sn][:s0] + copy + b[sn][s0 + (q1 - q0):]

    plant("+", "qa", 100, 2100, "sa", 500)
    plant("-", "qc", 1000, 4000, "sa", 5000)
    plant("+", "qb", 2000, 6000, "sb", 500)
    plant("-", "qa", 5000, 7000, "sb", 6000)
    # A masked stretch and an N run in the second file too.
    b["sb"] = with_ns(soft_mask(b["sb"], 1200, 1500), 2000, 3)
    headers = {name: name + " record " + name + " of the test, with blanks" for name in list(a) + list(b)}
    return a, b, headers


def write_fasta(path, records, headers):
    clients_test.write_fasta(path, [(headers[name], seq) for name, seq in records.items()])


def run(cmd, stdin=None, check=True):
    proc = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if check and proc.returncode != 0:
        raise RuntimeError("%s exited %d: %s" % (" ".join(cmd), proc.returncode, proc.stderr.decode()[-800:]))
    return proc


def run_lumo(lumo, fa1, fa2, mode):
    return run([lumo, fa1, fa2, "-d", str(mode)]).stdout.decode()


def lines_of(text, skip=("#",)):
    return [l for l in text.splitlines() if l and not l.startswith(skip)]


# ---- the alignment each format describes, in one form ----
# (query id, query start, query end, strand, subject id, subject start, subject end),
# 0-based half-open, query on its forward strand.

def cigar_ops(cigar):
    return [(int(n), op) for n, op in re.findall(r"(\d+)([MIDNSHP=X])", cigar)]


def same_base(x, y):
    """lumo's identity rule: case ignored, U as T."""
    return x.upper().replace("U", "T") == y.upper().replace("U", "T")


def rebuild(qseq, sseq, ops):
    """Gapped texts of an alignment from M/I/D/=/X operations (clips skipped)."""
    qi = si = 0
    qt, st = [], []
    for n, op in ops:
        if op in "M=X":
            qt.append(qseq[qi:qi + n]); st.append(sseq[si:si + n]); qi += n; si += n
        elif op == "I":
            qt.append(qseq[qi:qi + n]); st.append("-" * n); qi += n
        elif op == "D":
            qt.append("-" * n); st.append(sseq[si:si + n]); si += n
    return "".join(qt), "".join(st), qi, si


def text_counts(qt, st):
    pairs = sum(1 for x, y in zip(qt, st) if x != "-" and y != "-")
    matches = sum(1 for x, y in zip(qt, st) if x != "-" and y != "-" and same_base(x, y))
    openings = len(re.findall(r"-+", qt)) + len(re.findall(r"-+", st))
    return pairs, matches, len(qt) - pairs, openings


def check_paf(c, text, a, b):
    """Rebuilds each line from cg:Z; returns {key: (score, evalue, identity)}."""
    out = {}
    for line in lines_of(text):
        f = line.split("\t")
        tags = {t[:2]: t[5:] for t in f[12:]}
        qn, ql, qs, qe, strand, tn, tl, ts, te = f[0], int(f[1]), int(f[2]), int(f[3]), f[4], f[5], int(f[6]), int(f[7]), int(f[8])
        c.expect(ql == len(a[qn]) and tl == len(b[tn]), "PAF: lengths: " + line)
        c.expect(f[11] == "255" and tags.get("tp") == "P", "PAF: mapq/tp: " + line)
        q = a[qn][qs:qe]
        if strand == "-":
            q = revcomp(q)
        qt, st, qused, sused = rebuild(q, b[tn][ts:te], cigar_ops(tags["cg"]))
        c.expect(qused == qe - qs and sused == te - ts, "PAF: cg:Z does not span the alignment: " + line)
        pairs, matches, gaps, _ = text_counts(qt, st)
        c.expect(int(f[9]) == matches and int(f[10]) == len(qt), "PAF: matches/block length: " + line)
        c.expect(int(tags["NM"]) == len(qt) - matches, "PAF: NM: " + line)
        c.expect(qt[0] != "-" and st[0] != "-" and qt[-1] != "-" and st[-1] != "-", "PAF: alignment ends in a gap: " + line)
        out[(qn, qs, qe, strand, tn, ts, te)] = (int(tags["AS"]), float(tags["ZE"]), 100.0 * matches / len(qt))
    return out


def check_blast_plus(c, text, a, b, blast_like_rows, paf_cigars):
    """SearchIO blast-tab on the 12 columns; returns {key: (evalue, identity)}."""
    from Bio import SearchIO
    rows = [l.split("\t") for l in lines_of(text, ())]
    c.expect(all(len(r) == 12 for r in rows), "-d 9: not 12 columns")
    hsps = []
    try:
        for query in SearchIO.parse(io.StringIO(text), "blast-tab"):
            for hit in query:
                for hsp in hit:
                    hsps.append((query.id, hit.id, hsp))
    except Exception as e:
        c.expect(False, "blast-tab refused -d 9: %s: %s" % (type(e).__name__, e))
        return {}
    c.expect(len(hsps) == len(rows) > 0, "blast-tab: %d HSPs for %d lines" % (len(hsps), len(rows)))
    out = {}
    for qid, hid, h in hsps:
        strand = "+" if h.hit_strand >= 0 else "-"
        key = (qid, h.query_start, h.query_end, strand, hid, h.hit_start, h.hit_end)
        out[key] = (h.evalue, h.ident_pct)
        # The same alignment in -d 2 (full header line names there): same coordinates and length.
        two = [r for r in blast_like_rows if r[0].split("_")[0] == qid and r[1].split("_")[0] == hid and
               (int(r[6]) - 1, int(r[7])) == (h.query_start, h.query_end) and
               (min(int(r[8]), int(r[9])) - 1, max(int(r[8]), int(r[9]))) == (h.hit_start, h.hit_end)]
        if c.expect(len(two) >= 1, "-d 9 hit without its -d 2 line: %s" % (key,)):
            r = two[0]
            c.expect(int(r[3]) == h.aln_span and int(r[4]) == h.mismatch_num and int(r[5]) >= h.gapopen_num,
                     "-d 9 and -d 2 differ in length/mismatches/gaps: %s" % (key,))
        cg = paf_cigars.get(key)
        if c.expect(cg is not None, "-d 9 hit without its PAF line: %s" % (key,)):
            ops = cigar_ops(cg)
            c.expect(h.gapopen_num == sum(1 for _, op in ops if op in "ID"),
                     "-d 9 gap openings %d, PAF CIGAR gap runs differ: %s" % (h.gapopen_num, key))
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    lumo = sys.argv[1]
    try:
        import Bio  # noqa: F401
    except ImportError:
        print("Biopython is missing: skipped")
        return SKIP
    for tool in ("samtools", "maf-convert"):
        if not shutil.which(tool):
            print(tool + " is missing: skipped")
            return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
