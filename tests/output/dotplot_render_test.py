#!/usr/bin/python3
"""Renders lumo-dotplot pictures in headless Chromium and checks the pixels.

Usage: dotplot_render_test.py LUMO LUMO_DOTPLOT
Two comparisons with planted copies (one forward, one reverse complement) are
run through the real lumo binary: single chunks with the light report (-d 3),
and several chunks with the tabular report (-d 2). The picture must show each
planted copy as a segment of its strand's colour along the expected line, no
coloured pixel anywhere else in the plot, and grey lines at chunk boundaries.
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
    def __init__(self, svg_path, png_path, xtotal, ytotal):
        root = ET.parse(svg_path).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        frame = [e for e in root.iter(ns + "rect") if e.get("id") == "frame"][0]
        self.fx, self.fy = float(frame.get("x")), float(frame.get("y"))
        self.fw, self.fh = float(frame.get("width")), float(frame.get("height"))
        self.xtotal, self.ytotal = xtotal, ytotal
        self.width, self.height, self.rows = decode_png(png_path)

    def pixel(self, x_bp, y_bp):
        """Pixel position of an axis point; y grows upwards from the bottom edge."""
        return (self.fx + x_bp / self.xtotal * self.fw, self.fy + self.fh - y_bp / self.ytotal * self.fh)

    def classes_near(self, px, py, radius):
        found = set()
        for y in range(int(py) - radius, int(py) + radius + 1):
            for x in range(int(px) - radius, int(px) + radius + 1):
                if 0 <= x < self.width and 0 <= y < self.height:
                    found.add(colour_class(self.rows[y][x]))
        return found


def distance_to_segment(px, py, a, b):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def check_picture(name, pic, expected, boundaries_x, boundaries_y):
    """expected: list of (class, (x1_bp, y1_bp), (x2_bp, y2_bp))."""
    failures = []
    pixel_segments = [(k, pic.pixel(*a), pic.pixel(*b)) for k, a, b in expected]
    # Each planted copy: its colour all along the expected line, never the other one.
    for k, a, b in pixel_segments:
        other = "r" if k == "f" else "f"
        for i in range(1, 20):
            t = i / 20
            px, py = a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])
            near = pic.classes_near(px, py, 2)
            if k not in near:
                failures.append("%s: no %s pixel near (%.1f, %.1f)" % (name, k, px, py))
            if other in near:
                failures.append("%s: %s pixel on the %s segment near (%.1f, %.1f)" % (name, other, k, px, py))
    # No coloured pixel inside the frame away from the segment of its colour.
    stray = 0
    for y in range(int(pic.fy) + 2, int(pic.fy + pic.fh) - 1):
        for x in range(int(pic.fx) + 2, int(pic.fx + pic.fw) - 1):
            k = colour_class(pic.rows[y][x])
            if k and all(distance_to_segment(x + 0.5, y + 0.5, a, b) > 4 for kk, a, b in pixel_segments if kk == k):
                stray += 1
    if stray:
        failures.append("%s: %d coloured pixels away from the planted copies" % (name, stray))
    # Chunk boundaries: grey at the boundary, white three pixels beside it.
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
                failures.append("%s: no chunk boundary at x=%d (y=%d)" % (name, px, py))
    for bp in boundaries_y:
        py = int(pic.pixel(0, bp)[1])
        for frac in (0.13, 0.37, 0.61, 0.87):
            px = int(pic.fx + frac * pic.fw)
            if any(distance_to_segment(px, py, a, b) < 8 for _, a, b in pixel_segments):
                continue
            if not any(grey(pic.rows[y][px]) for y in (py - 1, py, py + 1)) or not white(pic.rows[py + 4][px]):
                failures.append("%s: no chunk boundary at y=%d (x=%d)" % (name, py, px))
    return failures


def run_case(name, workdir, lumo, dotplot, chromium, first, second, mode, expected, size=500):
    fa1, fa2 = os.path.join(workdir, name + "_1.fa"), os.path.join(workdir, name + "_2.fa")
    write_fasta(fa1, first)
    write_fasta(fa2, second)
    report = os.path.join(workdir, name + ".txt")
    with open(report, "w") as out:
        proc = subprocess.run([lumo, fa1, fa2, "-d", str(mode), "-E", "1e-20"], stdout=out,
                              stderr=subprocess.PIPE, timeout=600)
    if proc.returncode != 0:
        return ["%s: lumo exited %d: %s" % (name, proc.returncode, proc.stderr.decode()[-500:])]
    svg = os.path.join(workdir, name + ".svg")
    proc = subprocess.run([dotplot, "-s", str(size), "-o", svg, report, fa1, fa2], stderr=subprocess.PIPE)
    if proc.returncode != 0:
        return ["%s: lumo-dotplot exited %d: %s" % (name, proc.returncode, proc.stderr.decode())]
    root = ET.parse(svg).getroot()
    png = os.path.join(workdir, name + ".png")
    render(chromium, svg, png, math.ceil(float(root.get("width"))), math.ceil(float(root.get("height"))),
           workdir)
    xtotal = sum(len(s) for _, s in first)
    ytotal = sum(len(s) for _, s in second)
    pic = Picture(svg, png, xtotal, ytotal)
    xoff = [sum(len(s) for _, s in first[:i]) for i in range(len(first))]
    yoff = [sum(len(s) for _, s in second[:i]) for i in range(len(second))]
    placed = []
    for kind, qc, (q0, q1), sc, (s0, s1) in expected:
        if kind == "f":
            placed.append(("f", (xoff[qc] + q0, yoff[sc] + s0), (xoff[qc] + q1, yoff[sc] + s1)))
        else:  # a reverse copy runs from the query end at the subject start
            placed.append(("r", (xoff[qc] + q1, yoff[sc] + s0), (xoff[qc] + q0, yoff[sc] + s1)))
    return check_picture(name, pic, placed, xoff[1:], yoff[1:])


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
        # One chunk per file, light report; axes of different lengths.
        a = random_seq(rng, 30000)
        b = random_seq(rng, 24000)
        b = b[:15000] + mutate(rng, a[3000:9000], 0.02) + b[21000:]
        b = b[:2000] + mutate(rng, revcomp(a[18000:26000]), 0.02) + b[10000:]
        failures += run_case("single", workdir, lumo, dotplot, chromium, [("a", a)], [("b", b)], 3,
                             [("f", 0, (3000, 9000), 0, (15000, 21000)),
                              ("r", 0, (18000, 26000), 0, (2000, 10000))])
        # Three chunks against two, tabular report.
        a1, a2, a3 = random_seq(rng, 8000), random_seq(rng, 12000), random_seq(rng, 6000)
        b1, b2 = random_seq(rng, 10000), random_seq(rng, 9000)
        b2 = b2[:3000] + mutate(rng, a2[2000:6000], 0.02) + b2[7000:]
        b1 = b1[:5000] + mutate(rng, revcomp(a3[1000:4000]), 0.02) + b1[8000:]
        failures += run_case("chunks", workdir, lumo, dotplot, chromium,
                             [("a1", a1), ("a2", a2), ("a3", a3)], [("b1", b1), ("b2", b2)], 2,
                             [("f", 1, (2000, 6000), 1, (3000, 7000)),
                              ("r", 2, (1000, 4000), 0, (5000, 8000))])
    for f in failures:
        print("FAIL " + f)
    print("dotplot render: %s" % ("ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
