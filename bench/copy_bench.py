#!/usr/bin/env python3
"""Benchmark of `lucentra copy`: a 300-dpi colour Letter copy from SANE's test
backend to the "PDF" printer, beside `scanimage` alone writing the same scan
to a file (the scanner's own floor).

Measured for each (median of --runs, after one warm-up run of each):
  - copy: wall time from the first scanned line (lucentra's trace line
    "first line scanned", read from its stderr as it comes) to the finished PDF
    (the process's exit), and the whole run;
  - scanimage: the whole run (it starts scanning at once);
  - peak resident memory of each process (wait4's ru_maxrss).

The test backend is enabled for the children only (a private SANE_CONFIG_DIR
whose test.conf allows a 300 x 300 mm glass without quantisation, so a Letter
area fits); /etc is left alone.

Usage: bench/copy_bench.py [--bin build/bin] [--runs 5] [--work /tmp/pw-copy-bench]
       [--picture "Color pattern"]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import time


def sane_folder(work):
    folder = os.path.join(work, "sane")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "dll.conf"), "w") as f:
        f.write("test\n")
    with open("/etc/sane.d/test.conf") as src, open(os.path.join(folder, "test.conf"), "w") as dst:
        for line in src:
            if line.startswith("geometry_max"):
                line = "geometry_max 300.0\n"
            elif line.startswith("geometry_quant"):
                line = "geometry_quant 0.0\n"
            dst.write(line)
    return folder


def run(args, env, marker=None):
    """Runs args; returns (whole seconds, seconds from the marker line to exit, peak KiB)."""
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    marked = None
    for line in proc.stderr:
        if marker and marked is None and marker in line:
            marked = time.monotonic()
    _, status, usage = os.wait4(proc.pid, 0)
    end = time.monotonic()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"{args[0]} failed with status {proc.returncode}")
    if marker and marked is None:
        raise SystemExit(f"{args[0]} did not say '{marker}'")
    return end - start, (end - marked) if marked else None, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/tmp/pw-copy-bench")
    parser.add_argument("--picture", default="Color pattern")
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    env = dict(os.environ, SANE_CONFIG_DIR=sane_folder(a.work), XDG_CONFIG_HOME=os.path.join(a.work, "config"),
               LC_PAPER="en_US.UTF-8")
    pdf, pnm = os.path.join(a.work, "copy.pdf"), os.path.join(a.work, "scan.pnm")
    copy = [os.path.join(a.bin, "lucentra"), "copy", "--printer", "PDF", "--area", "letter", "--scan-res", "300",
            "--mode", "color", "--scan-set", "test-picture=" + a.picture, "--output", pdf, "-v"]
    scan = [shutil.which("scanimage") or "scanimage", "-d", "test:0", "--mode", "Color", "--resolution", "300",
            "-x", "215.9", "-y", "279.4", "--test-picture", a.picture, "--format=pnm", "-o", pnm]
    results = {"copy": [], "scanimage": []}
    for i in range(a.runs + 1):
        c = run(copy, env, marker="first line scanned")
        s = run(scan, env)
        if i:  # the first round warms caches
            results["copy"].append(c)
            results["scanimage"].append(s)
    med = lambda rows, k: statistics.median(r[k] for r in rows)
    size = os.path.getsize(pdf)
    print(f"| run | whole run | first scanned line to finished output | peak memory |")
    print(f"|---|---|---|---|")
    print(f"| lucentra copy to PDF | {med(results['copy'], 0) * 1000:.0f} ms | "
          f"{med(results['copy'], 1) * 1000:.0f} ms | {med(results['copy'], 2) / 1024:.1f} MiB |")
    print(f"| scanimage to a PNM file | {med(results['scanimage'], 0) * 1000:.0f} ms | (the whole run) | "
          f"{med(results['scanimage'], 2) / 1024:.1f} MiB |")
    print(f"\nPDF {size / 1e6:.2f} MB; scan {os.path.getsize(pnm) / 1e6:.2f} MB; {a.runs} runs, medians")


if __name__ == "__main__":
    main()
