#!/usr/bin/python3
"""Renders lumo-dotplot pictures in headless Chromium and from its PNG files,
and checks the pixels.

Usage: dotplot_render_test.py LUMO LUMO_DOTPLOT
Comparisons with planted copies (one forward, one reverse complement) are run
through the real lumo binary: single records with the light report (-d 3),
several records with the tabular report (-d 2) coloured by strand, and the
same records with PSL (-d 5), coloured by identity and ordered along the
second file. Each picture must show each planted copy as a segment of the
expected colour along the expected line, no coloured pixel anywhere else in
the plot, and grey lines at record boundaries.
A hand-written PAF report of known identities and E-values then checks the
identity colours against the legend, the order of the contigs along the
genome (and the file order on request), and the three filters.
Exit 77 (skipped) when chromium is not installed.
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

SKIP = 77
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def revcomp(s):
    return s[::-1].translate(COMPLEMENT)


def mutate(rng, s, rate):
    """Substitutions at `rate`, one deleted base and one inserted base."""
    out = [rng.choice([b for b in "ACGT" if b != c]) if rng.random() < rate else c for c in s]
    third = len(out) // 3
    del out[third]
    out.insert(2 * third, rng.choice("ACGT"))
    return "".join(out)


def random_seq(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def write_fasta(path, records):
    with open(path, "w") as f:
        for name, seq in records:
            f.write(">" + name + "\n")
            for i in range(0, len(seq), 70):
                f.write(seq[i:i + 70] + "\n")


# --- PNG decoding (8-bit RGB or RGBA, non-interlaced) -----------------------

def decode_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat = 8, b""
    width = height = colour = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError("unsupported PNG layout")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, p = [], bytearray(stride), 0
    for _ in range(height):
        filt, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if filt == 1:
                line[i] = (line[i] + a) & 255
            elif filt == 2:
                line[i] = (line[i] + b) & 255
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif filt == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def colour_class(rgb):
    r, g, b = rgb
    if r - max(g, b) > 80:
        return "f"
    if b - max(r, g) > 80:
        return "r"
    return None


def chromatic(rgb):
    """A colour of an alignment or of the scale: not white, grey or black."""
    return max(rgb) - min(rgb) > 30


def distance(c1, c2):
    return math.sqrt(sum((a - b) ** 2 for a, b in zip(c1, c2)))


def strand_class(k):
    other = "r" if k == "f" else "f"
    return (lambda rgb: colour_class(rgb) == k), (lambda rgb: colour_class(rgb) == other)


def near_colour(colour, tolerance=35):
    return (lambda rgb: distance(rgb, colour) < tolerance), None


# --- rendering -----------------------------------------------------------------

def render(chromium, svg_path, png_path, width, height, workdir):
    args = [chromium]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    args += ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             "--force-device-scale-factor=1",
             "--user-data-dir=" + tempfile.mkdtemp(dir=workdir, prefix="profile"),
             "--screenshot=" + png_path, "--window-size=%d,%d" % (width, height), svg_path]
    proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180)
    if proc.returncode != 0 or not os.path.exists(png_path):
        raise RuntimeError("chromium failed: " + proc.stderr.decode(errors="replace")[-2000:])


class Picture:
    """A rendered picture with the geometry of its SVG (frame, identity scale)."""

    def __init__(self, svg_path, png_path, xtotal, ytotal):
        root = ET.parse(svg_path).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        rects = {e.get("id"): e for e in root.iter(ns + "rect") if e.get("id")}
        frame = rects["frame"]
        self.fx, self.fy = float(frame.get("x")), float(frame.get("y"))
        self.fw, self.fh = float(frame.get("width")), float(frame.get("height"))
        self.scale = None
        if "identity-scale" in rects:
            r = rects["identity-scale"]
            self.scale = tuple(float(r.get(k)) for k in ("x", "y", "width", "height"))
        self.xtotal, self.ytotal = xtotal, ytotal
        self.width, self.height, self.rows = decode_png(png_path)

    def pixel(self, x_bp, y_bp):
        """Pixel position of an axis point; y grows upwards from the bottom edge."""
        return (self.fx + x_bp / self.xtotal * self.fw, self.fy + self.fh - y_bp / self.ytotal * self.fh)

    def scale_colour(self, identity, scale_min=70.0):
        """The legend's colour at an identity, read from the middle of the bar."""
        x, y, w, h = self.scale
        px = x + w * (identity - scale_min) / (100.0 - scale_min)
        px = min(max(px, x + 2), x + w - 2)
        return self.rows[int(y + h / 2)][int(px)]

    def matches_near(self, px, py, radius, predicate):
        for y in range(int(py) - radius, int(py) + radius + 1):
            for x in range(int(px) - radius, int(px) + radius + 1):
                if 0 <= x < self.width and 0 <= y < self.height and predicate(self.rows[y][x]):
                    return True
        return False


def distance_to_segment(px, py, a, b):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def check_picture(name, pic, expected, boundaries_x, boundaries_y, coloured):
    """expected: list of ((wanted, forbidden), (x1_bp, y1_bp), (x2_bp, y2_bp)), each a pixel
    predicate (forbidden may be None); coloured: what a pixel of an alignment looks like."""
    failures = []
    pixel_segments = [(k, pic.pixel(*a), pic.pixel(*b)) for k, a, b in expected]
    # Each segment: its colour all along the expected line, never the forbidden one.
    for number, ((wanted, forbidden), a, b) in enumerate(pixel_segments):
        for i in range(1, 20):
            t = i / 20
            px, py = a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])
            if not pic.matches_near(px, py, 2, wanted):
                failures.append("%s: segment %d: not its colour near (%.1f, %.1f): %s"
                                % (name, number + 1, px, py, pic.rows[int(py)][int(px)]))
            if forbidden and pic.matches_near(px, py, 2, forbidden):
                failures.append("%s: segment %d: a wrong colour near (%.1f, %.1f)" % (name, number + 1, px, py))
    # No coloured pixel inside the frame away from the expected segments.
    stray = []
    for y in range(int(pic.fy) + 2, int(pic.fy + pic.fh) - 1):
        for x in range(int(pic.fx) + 2, int(pic.fx + pic.fw) - 1):
            if coloured(pic.rows[y][x]) and all(distance_to_segment(x + 0.5, y + 0.5, a, b) > 4
                                                for _, a, b in pixel_segments):
                stray.append((x, y))
    if stray:
        failures.append("%s: %d coloured pixels away from the expected segments, first at %s"
                        % (name, len(stray), stray[0]))
    # Record boundaries: grey at the boundary, white four pixels beside it.
    def grey(rgb):
        return max(rgb) - min(rgb) < 20 and max(rgb) < 235

    def white(rgb):
        return min(rgb) > 245

    for bp in boundaries_x:
        px = int(pic.pixel(bp, 0)[0])
        for frac in (0.13, 0.37, 0.61, 0.87):
            py = int(pic.fy + frac * pic.fh)
            if any(distance_to_segment(px, py, a, b) < 8 for _, a, b in pixel_segments):
                continue
            if not any(grey(pic.rows[py][x]) for x in (px - 1, px, px + 1)) or not white(pic.rows[py][px + 4]):
                failures.append("%s: no record boundary at x=%d (y=%d)" % (name, px, py))
    for bp in boundaries_y:
        py = int(pic.pixel(0, bp)[1])
        for frac in (0.13, 0.37, 0.61, 0.87):
            px = int(pic.fx + frac * pic.fw)
            if any(distance_to_segment(px, py, a, b) < 8 for _, a, b in pixel_segments):
                continue
            if not any(grey(pic.rows[y][px]) for y in (py - 1, py, py + 1)) or not white(pic.rows[py + 4][px]):
                failures.append("%s: no record boundary at y=%d (x=%d)" % (name, py, px))
    return failures


def offsets(records, order=None):
    """Start of each record on its axis, records laid out in `order` (indexes)."""
    order = list(range(len(records))) if order is None else order
    out, at = [0] * len(records), 0
    for i in order:
        out[i] = at
        at += len(records[i][1])
    return out


def place(kind, xoff, yoff, qc, q, sc, s):
    """A forward copy runs from both starts to both ends, a reverse one from the query end at the
    subject start."""
    (q0, q1), (s0, s1) = q, s
    if kind == "f":
        return (xoff[qc] + q0, yoff[sc] + s0), (xoff[qc] + q1, yoff[sc] + s1)
    return (xoff[qc] + q1, yoff[sc] + s0), (xoff[qc] + q0, yoff[sc] + s1)


def draw(name, workdir, dotplot, chromium, report, fa1, fa2, options, size=500):
    """The SVG rendered by chromium and the PNG drawn by lumo-dotplot, with the SVG's geometry:
    [(label, Picture)], or a failure message."""
    svg = os.path.join(workdir, name + ".svg")
    png = os.path.join(workdir, name + "_cairo.png")
    for out in (svg, png):
        proc = subprocess.run([dotplot, "-s", str(size), "-o", out] + options + [report, fa1, fa2],
                              stderr=subprocess.PIPE)
        if proc.returncode != 0:
            return "%s: lumo-dotplot exited %d: %s" % (name, proc.returncode, proc.stderr.decode())
    root = ET.parse(svg).getroot()
    width, height = math.ceil(float(root.get("width"))), math.ceil(float(root.get("height")))
    shot = os.path.join(workdir, name + "_chromium.png")
    render(chromium, svg, shot, width, height, workdir)
    return [(name + " (chromium)", shot), (name + " (png)", png)], svg


def run_case(name, workdir, lumo, dotplot, chromium, first, second, mode, expected, options,
             x_order=None):
    """Planted copies through lumo: expected is a list of (kind, x record, (q0, q1), y record,
    (s0, s1)); coloured by strand unless options ask for identity."""
    fa1, fa2 = os.path.join(workdir, name + "_1.fa"), os.path.join(workdir, name + "_2.fa")
    write_fasta(fa1, first)
    write_fasta(fa2, second)
    report = os.path.join(workdir, name + ".txt")
    with open(report, "w") as out:
        proc = subprocess.run([lumo, fa1, fa2, "-d", str(mode), "-E", "1e-20"], stdout=out,
                              stderr=subprocess.PIPE, timeout=600)
    if proc.returncode != 0:
        return ["%s: lumo exited %d: %s" % (name, proc.returncode, proc.stderr.decode()[-500:])]
    drawn = draw(name, workdir, dotplot, chromium, report, fa1, fa2, options)
    if isinstance(drawn, str):
        return [drawn]
    pictures, svg = drawn
    xtotal = sum(len(s) for _, s in first)
    ytotal = sum(len(s) for _, s in second)
    xoff, yoff = offsets(first, x_order), offsets(second)
    by_identity = "identity" in options
    failures = []
    for label, png in pictures:
        pic = Picture(svg, png, xtotal, ytotal)
        placed = []
        for kind, qc, q, sc, s in expected:
            # Planted copies are about 98 % identical: the dark end of the scale.
            test = near_colour(pic.scale_colour(98.0), 45) if by_identity else strand_class(kind)
            placed.append((test,) + place(kind, xoff, yoff, qc, q, sc, s))
        failures += check_picture(label, pic, placed, sorted(xoff)[1:], yoff[1:],
                                  chromatic if by_identity else colour_class)
    return failures


def identity_case(workdir, dotplot, chromium):
    """A hand-written PAF report: three contigs along a genome, and three alignments that the
    filters remove (too short, too dissimilar, too high an E-value)."""
    rng = random.Random(7)
    contigs = [("c1 first", random_seq(rng, 4000)), ("c2", random_seq(rng, 3000)), ("c3", random_seq(rng, 5000))]
    genome = [("g", random_seq(rng, 13000))]
    fa1, fa2 = os.path.join(workdir, "contigs.fa"), os.path.join(workdir, "genome.fa")
    write_fasta(fa1, contigs)
    write_fasta(fa2, genome)
    # (contig, q0, q1, strand, g0, g1, identity %, E-value); the contigs lie on the genome
    # as c2 (reverse, 85 %), c3 (92.5 %), c1 (100 %).
    main = [(0, 0, 4000, "+", 8000, 12000, 100.0, "0"),
            (1, 0, 3000, "-", 0, 3000, 85.0, "0"),
            (2, 0, 5000, "+", 3000, 8000, 92.5, "0")]
    filtered = [(0, 100, 300, "+", 500, 700, 100.0, "1e-05"),      # 200 bp: --min-length 500
                (2, 1000, 2000, "+", 11000, 12000, 72.0, "1e-10"),  # --min-identity 80
                (1, 1000, 2000, "+", 9000, 10000, 100.0, "0.5")]    # --max-evalue 1e-3
    report = os.path.join(workdir, "contigs.paf")
    with open(report, "w") as out:
        for c, q0, q1, strand, g0, g1, identity, ev in main + filtered:
            block = q1 - q0
            out.write("\t".join(str(v) for v in (
                contigs[c][0].split()[0], len(contigs[c][1]), q0, q1, strand, "g", 13000, g0, g1,
                int(round(block * identity / 100)), block, 255, "NM:i:0", "ev:f:" + ev)) + "\n")

    def expected(alignments, order, pic):
        xoff, yoff = offsets(contigs, order), [0]
        out = []
        for c, q0, q1, strand, g0, g1, identity, _ in alignments:
            kind = "f" if strand == "+" else "r"
            out.append((near_colour(pic.scale_colour(identity)),) +
                       place(kind, xoff, yoff, c, (q0, q1), 0, (g0, g1)))
        return out, sorted(xoff)[1:]

    failures = []
    runs = [("filtered", ["--min-length", "500", "--min-identity", "80", "--max-evalue", "1e-3"],
             main, [1, 2, 0]),
            ("file order", ["--keep-order"], main + filtered, [0, 1, 2])]
    for name, options, alignments, order in runs:
        drawn = draw(name.replace(" ", "_"), workdir, dotplot, chromium, report, fa1, fa2, options)
        if isinstance(drawn, str):
            return [drawn]
        pictures, svg = drawn
        for label, png in pictures:
            pic = Picture(svg, png, 12000, 13000)
            if pic.scale is None:
                failures.append(label + ": no identity scale")
                continue
            # The scale runs from a light colour at 70 % to a dark one at 100 %, and the three
            # identities of the contigs are told apart.
            light = lambda c: 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
            if not light(pic.scale_colour(70.0)) > light(pic.scale_colour(85.0)) + 40 > \
                    light(pic.scale_colour(100.0)) + 80:
                failures.append("%s: the scale does not darken from 70 to 100 %%" % label)
            for a, b in ((100.0, 92.5), (92.5, 85.0), (85.0, 72.0)):
                if distance(pic.scale_colour(a), pic.scale_colour(b)) < 50:
                    failures.append("%s: %g %% and %g %% look alike" % (label, a, b))
            segments, boundaries = expected(alignments, order, pic)
            failures += check_picture(label, pic, segments, boundaries, [], chromatic)
            if name == "filtered":
                # Nothing where the filtered alignments would lie in the file order either.
                xoff = offsets(contigs)
                for c, q0, q1, strand, g0, g1, _, _ in filtered:
                    (x1, y1), (x2, y2) = place("f", xoff, [0], c, (q0, q1), 0, (g0, g1))
                    px, py = pic.pixel((x1 + x2) / 2, (y1 + y2) / 2)
                    if pic.matches_near(px, py, 1, chromatic) and all(
                            distance_to_segment(px, py, pic.pixel(*a), pic.pixel(*b)) > 4
                            for _, a, b in segments):
                        failures.append("%s: a filtered alignment is drawn near (%.0f, %.0f)" % (label, px, py))
    return failures


def main():
    if len(sys.argv) != 3:
        print("usage: dotplot_render_test.py LUMO LUMO_DOTPLOT")
        return 2
    lumo, dotplot = sys.argv[1], sys.argv[2]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("SKIPPED: chromium is not installed (Debian package chromium)")
        return SKIP
    rng = random.Random(20240611)
    failures = []
    with tempfile.TemporaryDirectory(prefix="lumo_dotplot_") as workdir:
        # One record per file, light report; axes of different lengths.
        a = random_seq(rng, 30000)
        b = random_seq(rng, 24000)
        b = b[:15000] + mutate(rng, a[3000:9000], 0.02) + b[21000:]
        b = b[:2000] + mutate(rng, revcomp(a[18000:26000]), 0.02) + b[10000:]
        failures += run_case("single", workdir, lumo, dotplot, chromium, [("a", a)], [("b", b)], 3,
                             [("f", 0, (3000, 9000), 0, (15000, 21000)),
                              ("r", 0, (18000, 26000), 0, (2000, 10000))], [])
        # Three records against two: the tabular report by strand in file order, and PSL by
        # identity with the records ordered along the second file (a3 at 5000 of b1, a2 at 3000
        # of b2, a1 without alignment at the end).
        a1, a2, a3 = random_seq(rng, 8000), random_seq(rng, 12000), random_seq(rng, 6000)
        b1, b2 = random_seq(rng, 10000), random_seq(rng, 9000)
        b2 = b2[:3000] + mutate(rng, a2[2000:6000], 0.02) + b2[7000:]
        b1 = b1[:5000] + mutate(rng, revcomp(a3[1000:4000]), 0.02) + b1[8000:]
        first, second = [("a1", a1), ("a2", a2), ("a3", a3)], [("b1", b1), ("b2", b2)]
        planted = [("f", 1, (2000, 6000), 1, (3000, 7000)), ("r", 2, (1000, 4000), 0, (5000, 8000))]
        failures += run_case("records", workdir, lumo, dotplot, chromium, first, second, 2, planted,
                             ["--colour", "strand", "--keep-order"])
        failures += run_case("psl", workdir, lumo, dotplot, chromium, first, second, 5, planted,
                             ["--colour", "identity"], x_order=[2, 1, 0])
        failures += identity_case(workdir, dotplot, chromium)
    for f in failures:
        print("FAIL " + f)
    print("dotplot render: %s" % ("ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
