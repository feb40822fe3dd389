#!/usr/bin/python3
"""The split-search workflow (workflow/Snakefile) against one whole run.

Usage: snakemake_workflow_test.py LUMO

The first file is examples/hp_g27_part.fa cut here into 25 records of
unequal lengths; the second file is examples/hp_sjm180_part.fa (and, in one
case, the first file compared with itself). For one sort code of each group
of the -s screen, `snakemake --cores 4` runs the workflow in 5 pieces; then:
- the workflow's report (in the parts' own -d, or in the -d of the merge
  options) equals the whole run's byte for byte, and so does `lumo --merge`
  of the same parts (given in reverse order) with -d 1, 2, 5, 7, 8;
- the merge's parameter summary and run statistics (standard error from the
  line of 79 '-' on, less the time lines and the threads line) equal the
  whole run's;
- the split gave 5 ranges covering the 25 records in order, one part each.
With an output limit (-O) that the first range reaches while later ranges
still find alignments, the merge refuses: exit 1, a message naming -O, no
report (through the workflow and through lumo --merge, with and without -o).
Exit 77 (skipped) when snakemake is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
SNAKEFILE = os.path.join(TOP, "workflow", "Snakefile")
EXAMPLE_FIRST = os.path.join(TOP, "examples", "hp_g27_part.fa")
EXAMPLE_SECOND = os.path.join(TOP, "examples", "hp_sjm180_part.fa")

RECORDS = 25
PIECES = 5
# One code of each group of the -s screen: majors 0, 2 and 5 merge by key,
# 4, 6 and 8 sort at the end of the run.
SORT_CODES = [3, 14, 25, 36, 40, 57, 62, 70, 84]
FORMATS = [1, 2, 5, 7, 8]
PARTS_FORMAT = 5  # the search jobs' -d, which the workflow's merge keeps
DASHES = "-" * 79
TIME_LINE = re.compile(r"cpu-time|real-time spent|^  threads = \d+$")


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAIL: " + what, flush=True)
        return ok

    def same_text(self, got, want, what):
        if got == want:
            return True
        got_lines, want_lines = got.splitlines(), want.splitlines()
        n = next((i for i, (g, w) in enumerate(zip(got_lines, want_lines)) if g != w),
                 min(len(got_lines), len(want_lines)))
        return self.check(False, "%s: differs at line %d (%d lines against %d):\n  got:  %r\n  want: %r"
                          % (what, n + 1, len(got_lines), len(want_lines),
                             got_lines[n] if n < len(got_lines) else None,
                             want_lines[n] if n < len(want_lines) else None))


def cut_records(path, count, out):
    """Writes the sequence of `path` as `count` records of unequal lengths
    (weights 1 to 17 in a fixed order), in order along the input."""
    with open(path) as f:
        sequence = "".join(line.strip() for line in f if not line.startswith(">"))
    weights = [1 + (37 * k) % 17 for k in range(count)]
    total = sum(weights)
    bounds = [0]
    for k in range(count):
        bounds.append(len(sequence) * sum(weights[:k + 1]) // total)
    with open(out, "w") as f:
        for k in range(count):
            piece = sequence[bounds[k]:bounds[k + 1]]
            f.write(">piece_%d cut from %s\n" % (k + 1, os.path.basename(path)))
            for i in range(0, len(piece), 70):
                f.write(piece[i:i + 70] + "\n")


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def summary(stderr):
    """The parameter summary and run statistics, without the time lines."""
    lines = stderr.splitlines()
    if DASHES not in lines:
        return None
    return [line for line in lines[lines.index(DASHES):] if not TIME_LINE.search(line)]


def run_workflow(work, lumo, name, inputs, search_options, merge_options):
    """Runs the workflow in its own directory; returns (process, outdir)."""
    outdir = os.path.join(work, name)
    os.makedirs(outdir)
    config = {"lumo": lumo, "first": inputs[0], "second": inputs[1] if len(inputs) > 1 else "",
              "search_options": search_options, "merge_options": merge_options,
              "pieces": PIECES, "threads": 1, "outdir": outdir, "report": "report.txt"}
    config_path = os.path.join(outdir, "config.json")
    with open(config_path, "w") as f:
        json.dump(config, f)
    proc = run(["snakemake", "-s", SNAKEFILE, "--cores", "4", "--configfile", config_path,
                "--directory", outdir, "--quiet"], cwd=outdir)
    return proc, outdir


def tabular_lines(report):
    """The alignment lines of a -d 2 report (its header line starts with #)."""
    return [line for line in report.splitlines() if line and not line.startswith("#")]


def read(path):
    with open(path) as f:
        return f.read()


def check_ranges(checks, outdir, what):
    """5 ranges A-B covering 1..RECORDS in order, and one part per range."""
    ranges = read(os.path.join(outdir, "ranges.txt")).split()
    pairs = [tuple(int(x) for x in r.split("-")) for r in ranges if re.fullmatch(r"\d+-\d+", r)]
    checks.check(len(pairs) == len(ranges) == PIECES, "%s: %d ranges %r, want %d" % (what, len(ranges), ranges, PIECES))
    starts = [1] + [b + 1 for _, b in pairs[:-1]]
    checks.check(pairs and [a for a, _ in pairs] == starts and pairs[-1][1] == RECORDS
                 and all(a <= b for a, b in pairs), "%s: ranges %r do not cover 1-%d in order" % (what, ranges, RECORDS))
    parts = sorted(os.listdir(os.path.join(outdir, "parts")))
    checks.same_text("\n".join(parts), "\n".join(sorted(r + ".part" for r in ranges)), what + ": parts")
    return [os.path.join(outdir, "parts", r + ".part") for r in ranges]


def compare_case(checks, work, lumo, name, inputs, options, merge_format):
    """The workflow (its merge in `merge_format`, None: the parts' own), then
    every format's merge, against whole runs."""
    merge_options = "-d %d" % merge_format if merge_format else ""
    proc, outdir = run_workflow(work, lumo, name, inputs, "%s -d %d" % (options, PARTS_FORMAT), merge_options)
    if not checks.check(proc.returncode == 0, "%s: snakemake exit %d\n%s%s" % (name, proc.returncode, proc.stdout, proc.stderr)):
        return
    parts = check_ranges(checks, outdir, name)
    wholes = {}
    for d in FORMATS:
        whole = run([lumo] + inputs + options.split() + ["-d", str(d), "-P", "2"])
        checks.check(whole.returncode == 0, "%s -d %d: whole run exit %d: %s" % (name, d, whole.returncode, whole.stderr))
        checks.check(whole.stdout.count("\n") > 20, "%s -d %d: the whole run's report is nearly empty" % (name, d))
        wholes[d] = whole
        merged = run([lumo, "--merge"] + parts[::-1] + ["-d", str(d), "-P", "2"])
        what = "%s, merge -d %d" % (name, d)
        if checks.check(merged.returncode == 0, "%s: exit %d: %s" % (what, merged.returncode, merged.stderr)):
            checks.same_text(merged.stdout, whole.stdout, what + ", report")
            want = summary(whole.stderr)
            checks.check(want is not None, "%s: no summary in the whole run's standard error" % what)
            checks.same_text("\n".join(summary(merged.stderr) or ["(no summary)"]),
                             "\n".join(want or []), what + ", summary and statistics")
    whole = wholes[merge_format or PARTS_FORMAT]
    checks.same_text(read(os.path.join(outdir, "report.txt")), whole.stdout, name + ", workflow report")
    checks.same_text("\n".join(summary(read(os.path.join(outdir, "logs", "merge.log"))) or ["(no summary)"]),
                     "\n".join(summary(whole.stderr) or []), name + ", workflow merge log")


def check_output_limit(checks, work, lumo, inputs):
    """-O reached in the first range while later ranges find alignments."""
    limit = 5
    name = "output limit"
    proc, outdir = run_workflow(work, lumo, "limit", inputs, "-O %d -d 2" % limit, "")
    checks.check(proc.returncode != 0, "%s: the workflow succeeded" % name)
    checks.check(not os.path.exists(os.path.join(outdir, "report.txt")), "%s: the workflow left a report" % name)
    log = read(os.path.join(outdir, "logs", "merge.log"))
    checks.check("-O" in log, "%s: the merge log does not name -O: %r" % (name, log))
    parts = check_ranges(checks, outdir, name)
    # The premise: the first range alone reaches the limit, and a later range
    # has alignments of its own.
    first_range = read(os.path.join(outdir, "ranges.txt")).split()[0]
    alone = run([lumo] + inputs + ["-d", "2", "--chunks", first_range])
    checks.check(alone.returncode == 0 and len(tabular_lines(alone.stdout)) > limit,
                 "%s: the first range alone gives %d alignments or fewer" % (name, limit))
    last_range = read(os.path.join(outdir, "ranges.txt")).split()[-1]
    later = run([lumo] + inputs + ["-d", "2", "--chunks", last_range])
    checks.check(later.returncode == 0 and tabular_lines(later.stdout) != [],
                 "%s: the last range alone gives no alignment" % name)
    merged = run([lumo, "--merge"] + parts)
    checks.check(merged.returncode == 1, "%s: lumo --merge exit %d, want 1" % (name, merged.returncode))
    checks.check("-O" in merged.stderr, "%s: the merge's message does not name -O: %r" % (name, merged.stderr))
    checks.check(merged.stdout == "", "%s: the merge wrote on standard output" % name)
    # lumo creates a -o file when it reads the option, as a whole run does:
    # it stays empty (a -d 2 report has at least its header line).
    report = os.path.join(work, "limit-report.txt")
    merged = run([lumo, "--merge"] + parts + ["-d", "2", "-o", report])
    checks.check(merged.returncode == 1 and "-O" in merged.stderr,
                 "%s: lumo --merge -o exit %d: %r" % (name, merged.returncode, merged.stderr))
    checks.check(not os.path.exists(report) or read(report) == "", "%s: lumo --merge -o wrote a report" % name)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    lumo = os.path.abspath(sys.argv[1])
    if shutil.which("snakemake") is None:
        print("snakemake not found: skipped", file=sys.stderr)
        return SKIP
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="lumo-workflow-") as work:
        first = os.path.join(work, "first.fa")
        cut_records(EXAMPLE_FIRST, RECORDS, first)
        pair = [first, EXAMPLE_SECOND]
        # The workflow's merge alternately in the parts' format and in another.
        for i, code in enumerate(SORT_CODES):
            merge_format = FORMATS[i // 2 % len(FORMATS)] if i % 2 else None
            compare_case(checks, work, lumo, "s%d" % code, pair, "-s %d" % code, merge_format)
        # The first file against itself (the workflow without a second file).
        compare_case(checks, work, lumo, "self", [first], "-s 40", 8)
        check_output_limit(checks, work, lumo, pair)
    if checks.failures:
        print("%d failed" % len(checks.failures))
        return 1
    print("workflow: every report, summary and refusal as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
