#!/usr/bin/python3
"""The four formats read by other tools (-d 6 PAF, 7 MAF, 8 SAM, 9 BLAST+ table)
through real clients, and every alignment the same in all ten formats.

Usage: exchange_clients_test.py LUMO
The inputs: a 3-record first file and a 2-record second file, headers with
descriptions after the first word, soft-masked (lowercase) stretches, runs
of N and a few U inside planted forward and reverse-complement copies
(substitutions and indels); lumo compares them on both strands.
- PAF: every line rebuilt from cg:Z against the two FASTA files; columns 1-12
  and NM equal what the rebuilt alignment gives, its score (the run's matrix
  and gap costs) close to AS:i.
- MAF: Biopython's "maf" parsers, Bio.AlignIO and Bio.Align (texts without
  gaps equal to the records, the reverse complement for "-" rows), and
  maf-convert to psl, sam and blasttab (its blasttab counts like -d 9).
- SAM: samtools view, sort, index, calmd (no NM/MD change reported, also with
  a U and an R in the reference); Biopython Bio.Align "sam"; CIGAR, SEQ, clips
  and NM rebuilt against the FASTA files.
- BLAST+ table: Biopython SearchIO "blast-tab", every hit read; coordinates,
  length and mismatches equal to the -d 2 lines of the same alignments, gap
  openings equal to the gap runs of the PAF CIGAR and to maf-convert's.
- All ten formats: one alignment list (coordinates, strand, score, E-value,
  identity, bit score) read from each and compared.
- "-" for the first file, with "--display=9", gives the same report.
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
COMPLEMENT = str.maketrans("ACGTNUacgtnu", "TGCANAtgcana")  # U pairs with A, as in lumo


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


def with_ns(s, start, n, letter="N"):
    return s[:start] + letter * n + s[start + n:]


def build_inputs(rng):
    """Records (first word -> sequence) and the FASTA headers."""
    a = {"qa": random_seq(rng, 8000), "qb": random_seq(rng, 12000), "qc": random_seq(rng, 6000)}
    b = {"sa": random_seq(rng, 10000), "sb": random_seq(rng, 9000)}
    # Soft-masked stretches and N runs inside the regions that are copied below.
    a["qa"] = with_ns(soft_mask(a["qa"], 600, 900), 1500, 5)
    a["qb"] = with_ns(with_ns(soft_mask(a["qb"], 3000, 3400), 4000, 1, "U"), 3100, 1, "u")
    a["qc"] = with_ns(a["qc"], 2500, 4)

    def plant(strand, qn, q0, q1, sn, s0):
        piece = a[qn][q0:q1] if strand == "+" else revcomp(a[qn][q0:q1])
        copy = mutate(rng, piece.upper().replace("U", "T"), 0.03)  # U only in the first file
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
    """The report and the parameter summary (standard error)."""
    proc = run([lumo, fa1, fa2, "-d", str(mode)])
    return proc.stdout.decode(), proc.stderr.decode()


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


class Scoring:
    """The run's scores, read from its parameter summary: the 4x4 matrix of
    A, C, G, T (after the composition adjustment), the cost of any other
    symbol, and the gap costs."""

    def __init__(self, summary):
        rows = re.findall(r"^\t *(-?\d+), *(-?\d+), *(-?\d+), *(-?\d+)$", summary, re.M)
        self.matrix = [[int(v) for v in r] for r in rows[:4]]
        self.other = int(re.search(r"\(match,mismatch,transition,other\) = -?\d+,-?\d+,-?\d+,(-?\d+)", summary).group(1))
        self.gap_open, self.gap_extend = (int(v) for v in re.search(r"gap costs \(open,extend\) = (-?\d+),(-?\d+)", summary).groups())

    def pair(self, x, y):
        i, j = ("ACGT".find(x.upper().replace("U", "T")), "ACGT".find(y.upper().replace("U", "T")))
        return self.matrix[i][j] if i >= 0 and j >= 0 else self.other

    def score(self, qt, st):
        """Pairs by the matrix; a run of gap columns (either side, one gap
        state) costs the opening and an extension per further column."""
        total, in_gap = 0, False
        for x, y in zip(qt, st):
            if x == "-" or y == "-":
                total += self.gap_extend if in_gap else self.gap_open
                in_gap = True
            else:
                total += self.pair(x, y)
                in_gap = False
        return total


def check_paf(c, text, a, b, scoring):
    """Rebuilds each line from cg:Z, rescores it; returns {key: (score, evalue, identity)}."""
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
        # AS:i is the search's score; the report's columns come from the
        # realignment of the gapped segments between the alignment's ungapped
        # runs, which may score a little differently (9263 for 9250 here).
        # A misplaced CIGAR operation costs far more than this margin.
        rescored = scoring.score(qt, st)
        c.expect(abs(rescored - int(tags["AS"])) <= 0.005 * int(tags["AS"]) + 5,
                 "PAF: the rebuilt columns score %d, AS:i %s: %s" % (rescored, tags["AS"], line))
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


def check_maf(c, text, a, b, tmp):
    """Biopython "maf" (both parsers) and maf-convert; returns the alignment
    list, maf-convert's blasttab lines and each block's U-T columns."""
    from Bio import Align, AlignIO
    c.expect(text.startswith("##maf version=1\n"), "MAF: header line missing")
    out = []
    u_with_t = []
    try:
        blocks = list(AlignIO.parse(io.StringIO(text), "maf"))
        aligned = list(Align.parse(io.StringIO(text), "maf"))
    except Exception as e:
        c.expect(False, "Biopython refused the MAF report: %s: %s" % (type(e).__name__, e))
        return out, [], []
    c.expect(len(blocks) == len(aligned) == text.count("\na score="), "MAF: blocks lost by the parsers")
    for block, al in zip(blocks, aligned):
        target, query = block[0], block[1]
        rows = []
        for rec, records in ((target, b), (query, a)):
            ann = rec.annotations
            name = rec.id
            full = records[name] if ann["strand"] == 1 else revcomp(records[name])
            text_row = str(rec.seq)
            c.expect(ann["srcSize"] == len(full), "MAF: srcSize of %s" % name)
            c.expect(text_row.replace("-", "") == full[ann["start"]:ann["start"] + ann["size"]],
                     "MAF: text of %s differs from the record at %d" % (name, ann["start"]))
            rows.append(text_row)
        c.expect(name in a and target.id in b, "MAF: row order (second file first)")
        # Bio.Align reads the same coordinates on the forward strands.
        ann = query.annotations
        qs = ann["start"] if ann["strand"] == 1 else len(a[query.id]) - ann["start"] - ann["size"]
        c.expect(sorted(al.coordinates[1][[0, -1]]) == [qs, qs + ann["size"]],
                 "MAF: Bio.Align coordinates of %s" % query.id)
        pairs, matches, _, _ = text_counts(rows[1], rows[0])
        u_with_t.append(sum(1 for x, y in zip(rows[1].upper(), rows[0].upper()) if {x, y} == {"U", "T"}))
        strand = "+" if ann["strand"] == 1 else "-"
        ts = target.annotations["start"]
        out.append(((query.id, qs, qs + ann["size"], strand, target.id, ts, ts + target.annotations["size"]),
                    al.score, 100.0 * matches / len(rows[0])))
    # maf-convert: every block comes out in each format.
    path = os.path.join(tmp, "r.maf")
    with open(path, "w") as f:
        f.write(text)
    blasttab = []
    for fmt in ("psl", "sam", "blasttab"):
        proc = run(["maf-convert", fmt, path], check=False)
        converted = lines_of(proc.stdout.decode(), ("#", "@"))
        c.expect(proc.returncode == 0 and not proc.stderr, "maf-convert %s: %s" % (fmt, proc.stderr.decode()[-300:]))
        c.expect(len(converted) == len(out), "maf-convert %s: %d lines for %d blocks" % (fmt, len(converted), len(out)))
        print("maf-convert %s: %d lines, first: %s" % (fmt, len(converted), converted[0][:120] if converted else ""))
        if fmt == "psl":
            for line, (key, _, _) in zip(converted, out):
                f = line.split("\t")
                c.expect((f[9], int(f[11]), int(f[12]), f[8], f[13], int(f[15]), int(f[16])) == key,
                         "maf-convert psl: other coordinates: " + line)
        if fmt == "blasttab":
            blasttab = [l.split("\t") for l in converted]
    return out, blasttab, u_with_t


def compare_blast_tables(c, ours, converted, u_with_t):
    """-d 9 and maf-convert's blasttab of -d 7 count alike: length,
    mismatches and gap openings equal, the same intervals (maf-convert keeps
    the subject ascending and turns the query around, BLAST+ the reverse).
    maf-convert counts U against T as a mismatch, lumo as a match."""
    c.expect(len(ours) == len(converted), "maf-convert blasttab: %d lines, -d 9 %d" % (len(converted), len(ours)))
    for x, y, ut in zip(ours, converted, u_with_t):
        span = lambda r, i: sorted((int(r[i]), int(r[i + 1])))
        c.expect(x[:2] == y[:2] and x[3] == y[3] and int(x[4]) + ut == int(y[4]) and x[5] == y[5] and
                 span(x, 6) == span(y, 6) and span(x, 8) == span(y, 8) and
                 (ut > 0 or abs(float(x[2]) - float(y[2])) <= 0.006),
                 "-d 9 and maf-convert blasttab differ: %s / %s" % ("\t".join(x[:10]), "\t".join(y[:10])))


def check_sam(c, text, a, b, tmp):
    """samtools view/sort/index/calmd and Bio.Align "sam"; returns the alignment list."""
    from Bio import Align
    path = os.path.join(tmp, "r.sam")
    with open(path, "w") as f:
        f.write(text)
    subject_fa = os.path.join(tmp, "b.fa")
    header = [l for l in text.splitlines() if l.startswith("@")]
    c.expect(header[0].startswith("@HD\tVN:") and header[-1].startswith("@PG\tID:lumo"), "SAM: @HD/@PG lines")
    c.expect([l.split("\t")[1:3] for l in header if l.startswith("@SQ")] ==
             [["SN:" + n, "LN:%d" % len(s)] for n, s in b.items()], "SAM: @SQ lines")
    records = lines_of(text, ("@",))
    bam, sorted_bam = os.path.join(tmp, "r.bam"), os.path.join(tmp, "r.sorted.bam")
    view = run(["samtools", "view", "-b", "-o", bam, path], check=False)
    c.expect(view.returncode == 0 and not view.stderr, "samtools view: " + view.stderr.decode()[-300:])
    srt = run(["samtools", "sort", "-o", sorted_bam, bam], check=False)
    c.expect(srt.returncode == 0, "samtools sort: " + srt.stderr.decode()[-300:])
    idx = run(["samtools", "index", sorted_bam], check=False)
    c.expect(idx.returncode == 0 and os.path.exists(sorted_bam + ".bai"), "samtools index: " + idx.stderr.decode())
    count = run(["samtools", "view", "-c", sorted_bam]).stdout.decode().strip()
    primary = run(["samtools", "view", "-c", "-F", "0x900", sorted_bam]).stdout.decode().strip()
    c.expect(int(count) == len(records), "samtools view -c: %s for %d records" % (count, len(records)))
    c.expect(int(primary) == len({r.split("\t")[0] for r in records}), "SAM: one primary record per query record")
    region = run(["samtools", "view", "-c", sorted_bam, list(b)[0]]).stdout.decode().strip()
    print("samtools view -c: %s records, %s primary (-F 0x900), %s on %s (indexed region)" %
          (count, primary, region, list(b)[0]))
    run(["samtools", "faidx", subject_fa])
    calmd = run(["samtools", "calmd", sorted_bam, subject_fa], check=False)
    c.expect(calmd.returncode == 0, "samtools calmd failed: " + calmd.stderr.decode()[-300:])
    c.expect(calmd.stderr.decode() == "", "samtools calmd changed NM/MD: " + calmd.stderr.decode()[-600:])
    print("samtools calmd: exit %d, %d bytes on stderr" % (calmd.returncode, len(calmd.stderr)))
    out = []
    try:
        parsed = list(Align.parse(path, "sam"))
    except Exception as e:
        c.expect(False, "Bio.Align sam refused the report: %s: %s" % (type(e).__name__, e))
        return out
    c.expect(len(parsed) == len(records), "Bio.Align sam: %d alignments for %d records" % (len(parsed), len(records)))
    for line, al in zip(records, parsed):
        f = line.split("\t")
        qn, flag, tn, pos, cigar, seq = f[0], int(f[1]), f[2], int(f[3]), f[5], f[9]
        tags = {t[:2]: t[5:] for t in f[11:]}
        ops = cigar_ops(cigar)
        strand = "-" if flag & 16 else "+"
        record = a[qn] if strand == "+" else revcomp(a[qn])
        left = ops[0][0] if ops[0][1] in "SH" else 0
        right = ops[-1][0] if ops[-1][1] in "SH" else 0
        qt, st, qused, sused = rebuild(seq[left:] if ops[0][1] == "S" else seq, b[tn][pos - 1:], ops)
        c.expect(left + qused + right == len(record), "SAM: CIGAR does not cover the record: " + qn)
        read = record.upper().replace("U", "T")
        c.expect(seq in (read, read[left:left + qused]), "SAM: SEQ is not the record (uppercase, U as T): " + qn)
        c.expect(ops[0][1] == ("S" if flag & 256 == 0 and len(record) <= 100000 else "H") or left == 0,
                 "SAM: clip rule: " + line[:80])
        # =/X, NM and MD follow samtools: N, and a reference U, never match.
        def sam_match(x, y):
            return x.upper() == y.upper() and x.upper() not in "NU"
        col = 0
        ok = True
        for n, op in ops:
            if op in "=X":
                for k in range(n):
                    ok &= (op == "=") == sam_match(qt[col + k], st[col + k])
            if op in "=XID":
                col += n
        c.expect(ok, "SAM: =/X disagree with the bases: " + qn)
        edits = sum(1 for x, y in zip(qt, st) if x == "-" or y == "-" or not sam_match(x, y))
        c.expect(int(tags["NM"]) == edits, "SAM: NM %s, %d edits" % (tags["NM"], edits))
        c.expect(al.target.id == tn and al.query.id == qn and al.coordinates[0][0] == pos - 1,
                 "Bio.Align sam: other names or position: " + line[:80])
        pairs, matches, _, _ = text_counts(qt, st)
        qs = left if strand == "+" else len(record) - left - qused
        out.append(((qn, qs, qs + qused, strand, tn, pos - 1, pos - 1 + sused), int(tags["AS"]),
                    float(tags["ZE"]), 100.0 * matches / len(qt)))
    return out


def near_evalue(x, y):
    """E-values printed with 2 or 3 significant digits, or 0.0 below 1e-180."""
    return abs(x - y) <= 0.06 * max(abs(x), abs(y)) or max(x, y) < 1e-180


def parse_positions_line(line):
    m = re.match(r"\*\((\d+)-(\d+)\)\((\d+)-(\d+)\) Ev: (\S+) s: (\d+)/(\d+) ([fr])$", line)
    return m


def parse_text_blocks(lines):
    """Query and subject texts of one -d 1 alignment (five lines per block)."""
    qt, st = [], []
    k = 0
    while k + 4 < len(lines) and not lines[k].startswith("*"):
        qt.append(lines[k + 1]); st.append(lines[k + 3]); k += 6
    return "".join(qt), "".join(st), k


def all_ten(lumo, fa1, fa2, a, b, c, reports):
    """Each format read into (key, score, E-value, identity, bits) where it has them;
    the lists must agree element by element (all formats print in list order)."""
    names = {n.split("_")[0]: n for n in list(a) + list(b)}
    lists = {}
    # -d 0 and -d 1: positions lines; -d 1 adds names, score, bits and the alignment text.
    rows0 = []
    for line in lines_of(reports[0], ()):
        m = parse_positions_line(line)
        rows0.append(m)
    lists[0] = []
    for m in rows0:
        if not c.expect(m, "-d 0: line not read"):
            continue
        x, y, s0, s1 = int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4))
        strand = "+" if m.group(8) == "f" else "-"
        lists[0].append({"q": (min(x, y) - 1, max(x, y)), "s": (s0 - 1, s1), "strand": strand, "ev": float(m.group(5))})
    full = reports[1].split("\n")
    lists[1] = []
    k = 0
    while k < len(full):
        m = parse_positions_line(full[k])
        if not m:
            k += 1
            continue
        names_line = re.match(r'\* "(\S+)" \((\d+) bp\) / "(\S+)" \((\d+) bp\)', full[k + 1])
        score = re.match(r"\* score = (\d+) : bitscore = (\S+)", full[k + 2])
        qt, st, used = parse_text_blocks(full[k + 5:])
        x, y, s0, s1 = int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4))
        _, matches, _, _ = text_counts(qt, st)
        lists[1].append({"qn": names_line.group(1).split("_")[0], "sn": names_line.group(3).split("_")[0],
                         "q": (min(x, y) - 1, max(x, y)), "s": (s0 - 1, s1),
                         "strand": "+" if m.group(8) == "f" else "-", "ev": float(m.group(5)),
                         "score": int(score.group(1)), "bits": float(score.group(2)),
                         "id": 100.0 * matches / len(qt)})
        k += 5 + used
    lists[2] = []
    for line in lines_of(reports[2]):
        f = line.split("\t")
        s0, s1 = int(f[8]), int(f[9])
        lists[2].append({"qn": f[0].split("_")[0], "sn": f[1].split("_")[0], "id": float(f[2]),
                         "q": (int(f[6]) - 1, int(f[7])), "s": (min(s0, s1) - 1, max(s0, s1)),
                         "strand": "-" if s0 > s1 else "+", "ev": float(f[10]), "bits": float(f[11])})
    lists[3] = []
    for line in lines_of(reports[3]):
        f = line.split("\t")
        lists[3].append({"q": (int(f[0]) - 1, int(f[1])), "s": (int(f[2]) - 1, int(f[3])),
                         "strand": "+" if f[6] == "f" else "-", "bits": float(f[7]), "ev": float(f[8])})
    lists[4] = []
    for line in lines_of(reports[4], ("#", "track")):
        f = line.split("\t")
        lists[4].append({"qn": f[0].split("_")[0], "q": (int(f[1]), int(f[2])), "strand": f[3],
                         "s": (int(f[4]), int(f[5])), "bits": float(f[6]), "ev": float(f[7]), "id": float(f[8])})
    lists[5] = []
    for line in lines_of(reports[5], ("track",)):
        f = line.split("\t")
        columns = int(f[0]) + int(f[1]) + int(f[5]) + int(f[7])
        lists[5].append({"qn": f[9].split("_")[0], "sn": f[13].split("_")[0], "strand": f[8],
                         "q": (int(f[11]), int(f[12])), "s": (int(f[15]), int(f[16])),
                         "id": 100.0 * int(f[0]) / columns})
    return lists


def compare_lists(c, lists):
    """Every alignment the same in every format that shows the value."""
    n = len(lists[6])
    c.expect(n > 0, "no alignment found")
    for mode, rows in sorted(lists.items()):
        if not c.expect(len(rows) == n, "-d %d: %d alignments, -d 6 has %d" % (mode, len(rows), n)):
            return
    mismatches = 0
    for i in range(n):
        ref = lists[6][i]
        for mode, rows in sorted(lists.items()):
            r = rows[i]
            for field in ("qn", "sn", "q", "s", "strand", "score"):
                if field in r and r[field] != ref[field]:
                    mismatches += c.expect(False, "alignment %d: -d %d %s %s, -d 6 %s" % (i, mode, field, r[field], ref[field])) is False
            if "ev" in r and not near_evalue(r["ev"], ref["ev"]):
                c.expect(False, "alignment %d: -d %d E-value %g, -d 6 %g" % (i, mode, r["ev"], ref["ev"]))
            if "id" in r and abs(r["id"] - ref["id"]) > 0.006:
                c.expect(False, "alignment %d: -d %d identity %.3f, -d 6 %.3f" % (i, mode, r["id"], ref["id"]))
            if "bits" in r and abs(r["bits"] - ref["bits"]) > 0.006 * ref["bits"] + 0.06:
                c.expect(False, "alignment %d: -d %d bits %g, -d 6 %g" % (i, mode, r["bits"], ref["bits"]))
    print("all ten formats: %d alignments compared" % n)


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
    import warnings
    warnings.simplefilter("ignore")  # SearchIO's deprecation notice of its legacy parsers
    rng = random.Random(19)
    a, b, headers = build_inputs(rng)
    c = Checks()
    with tempfile.TemporaryDirectory() as tmp:
        fa1, fa2 = os.path.join(tmp, "a.fa"), os.path.join(tmp, "b.fa")
        write_fasta(fa1, a, headers)
        write_fasta(fa2, b, headers)
        runs = {mode: run_lumo(lumo, fa1, fa2, mode) for mode in range(10)}
        reports = {mode: out for mode, (out, _) in runs.items()}
        scoring = Scoring(runs[6][1])
        strands = {l.split("\t")[4] for l in lines_of(reports[6])}
        c.expect(strands == {"+", "-"}, "the run should find both strands: %s" % strands)
        lists = all_ten(lumo, fa1, fa2, a, b, c, reports)
        paf = check_paf(c, reports[6], a, b, scoring)
        lists[6] = [{"qn": k[0], "q": (k[1], k[2]), "strand": k[3], "sn": k[4], "s": (k[5], k[6]),
                     "score": v[0], "ev": v[1], "id": v[2]} for k, v in paf.items()]
        for row, line in zip(lists[6], lines_of(reports[6])):
            row["bits"] = float(line.split("ZB:f:")[1].split("\t")[0])
        paf_cigars = {}
        for line in lines_of(reports[6]):
            f = line.split("\t")
            paf_cigars[(f[0], int(f[2]), int(f[3]), f[4], f[5], int(f[7]), int(f[8]))] = line.split("cg:Z:")[1]
        print("PAF: %d lines rebuilt from cg:Z" % len(paf))
        maf_list, converted_blasttab, u_with_t = check_maf(c, reports[7], a, b, tmp)
        lists[7] = [{"qn": k[0], "q": (k[1], k[2]), "strand": k[3], "sn": k[4], "s": (k[5], k[6]),
                     "score": int(score), "id": ident} for k, score, ident in maf_list]
        print("MAF: %d blocks read by Bio.AlignIO and Bio.Align" % len(lists[7]))
        lists[8] = [{"qn": k[0], "q": (k[1], k[2]), "strand": k[3], "sn": k[4], "s": (k[5], k[6]),
                     "score": score, "ev": ev, "id": ident} for k, score, ev, ident in check_sam(c, reports[8], a, b, tmp)]
        print("SAM: %d records read by Bio.Align" % len(lists[8]))
        blast_like = [l.split("\t") for l in lines_of(reports[2])]
        hits = check_blast_plus(c, reports[9], a, b, blast_like, paf_cigars)
        print("BLAST+ table: %d hits read by SearchIO blast-tab" % len(hits))
        lists[9] = []
        for line in lines_of(reports[9], ()):
            f = line.split("\t")
            s0, s1 = int(f[8]), int(f[9])
            lists[9].append({"qn": f[0], "sn": f[1], "id": float(f[2]), "q": (int(f[6]) - 1, int(f[7])),
                             "s": (min(s0, s1) - 1, max(s0, s1)), "strand": "-" if s0 > s1 else "+",
                             "ev": float(f[10]), "bits": float(f[11])})
        compare_blast_tables(c, [l.split("\t") for l in lines_of(reports[9], ())], converted_blasttab, u_with_t)
        c.expect(sum(u_with_t) > 0, "the U of the first file should be aligned with a T")
        compare_lists(c, lists)
        # A U and an R in the second file: samtools reads both as "any base"
        # and writes them in MD as they are. (Biopython's SAM reader takes
        # only A, C, G, T and N in MD, so this part is for samtools alone.)
        b_rna = dict(b)
        b_rna["sb"] = with_ns(with_ns(b["sb"], 2900, 1, "U"), 3300, 1, "R")
        fa2_rna = os.path.join(tmp, "b_rna.fa")
        write_fasta(fa2_rna, b_rna, headers)
        run(["samtools", "faidx", fa2_rna])
        sam_rna = os.path.join(tmp, "rna.sam")
        with open(sam_rna, "w") as f:
            f.write(run_lumo(lumo, fa1, fa2_rna, 8)[0])
        calmd = run(["samtools", "calmd", sam_rna, fa2_rna], check=False)
        c.expect(calmd.returncode == 0 and calmd.stderr.decode() == "",
                 "samtools calmd with U and R in the reference: " + calmd.stderr.decode()[-400:])
        c.expect(re.search(r"MD:Z:[^\t]*U", open(sam_rna).read()) and re.search(r"MD:Z:[^\t]*R", open(sam_rna).read()),
                 "the U and R of the second file should show in an MD tag")
        print("samtools calmd (reference with U and R): exit %d, %d bytes on stderr" % (calmd.returncode, len(calmd.stderr)))
        # Standard input for either file gives the same report.
        with open(fa1, "rb") as f:
            piped = run([lumo, "-", fa2, "--display=9"], stdin=f.read()).stdout.decode()
        c.expect(piped == reports[9], "-d 9 with the first file on standard input differs")
    for f in c.failures[:40]:
        print("FAIL:", f)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
