#!/usr/bin/env python3
"""Side-by-side benchmark of `lucentra print` against the printing filters.

Runs lucentra and the reference tools on the same inputs in turns (ours,
reference, img2pdf, decode-only; the next round from the reference on, and so
on) after one warm-up round, and prints the medians of wall time, CPU time
(user + system) and peak memory (/usr/bin/time) and the output size, each with
its ratio to the reference, lucentra's times over the decode-only times of its
input, and the medians of the pairwise ratios (run i against run i).

Jobs:
  1  scan-colour.png (Letter, 300 dpi, RGB) fitted to a Letter page, to PDF;
     reference cups-filters imagetopdf
  2  the same scan to 600-dpi colour raster: lucentra sends PWG raster to a
     loopback ippeveprinter that takes nothing else; reference imagetoraster
     with the pxlcolor PPD (CUPS raster to stdout)
  3a fax-g4.tif (CCITT G4 fax page) to PDF; reference imagetopdf
  3b scan-gray.png (Letter, 300 dpi, gray) to PDF; reference imagetopdf
  4a page-colour.png, a scanner's colour page (2658 x 3262, uneven paper) to PDF
  4b page-colour.jpg, the same page as the scanner's JPEG, to PDF
  4c page-gray.png, a long gray page (2752 x 4775) to PDF
  4d fax-8pages.tif, eight G4 fax pages, to PDF (imagetopdf prints only the first)
  5  page-colour.jpg given --pages times (default 50) against the same one-page
     job: the rate of pages per second of a long job
  6  photo-gray-600.png, a gray photograph scanned at 600 dpi (Letter, 5100 x
     6600), fitted to a 600-dpi printer that takes only one-bit black (PWG
     black_1, Letter with quarter-inch margins): lucentra halftones it and sends
     PWG raster to a loopback ippeveprinter; reference imagetoraster with
     bench/black1-600dpi.ppd, the same printer (CUPS raster to stdout)
  7  page-colour.png as a layout of --regions (default 10000) colour regions in a
     grid over the page, against the same page as a layout of one region
The PDF jobs (1, 3a to 4d) also run img2pdf when it is installed (package
img2pdf): it embeds PNG and JPEG data without decoding it, the size anchor for
lossless output.The decode-only time of each input comes from bench/decode_only.

Usage: bench/compare.py [--bin build/bin] [--runs 7] [--work /tmp/pw-bench] [--jobs 1,2,3a,3b]
                        [--scale fit|actual] [--pages 50] [--regions 10000]
Needs: python3, /usr/bin/time (package time), cups-filters (the references),
cups-ipp-utils and the services of scripts/start-services.sh for job 2.
See bench/README.md.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILTERS = "/usr/lib/cups/filter"
PPDS = "/usr/share/ppd/cupsfilters"


def measure(cmd, env, stdout_path=None):
    """Runs cmd under /usr/bin/time; returns (wall seconds, CPU seconds, peak KiB).

    CPU is user + system time from wait4 on time, which waited for the command
    (microseconds, where time itself rounds to hundredths); the peak is time's
    maximum resident set size of the command (a child forked from this script
    would count the script's own memory, which exec does not reset)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            start = time.monotonic()
            proc = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", report.name] + cmd, env=env,
                                    stdout=out, stderr=subprocess.DEVNULL)
            _, status, usage = os.wait4(proc.pid, 0)
            seconds = time.monotonic() - start
            proc.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if stdout_path:
                out.close()
        text = report.read()
    if proc.returncode != 0:
        raise RuntimeError("failed (exit %d): %s" % (proc.returncode, " ".join(cmd)))
    return seconds, usage.ru_utime + usage.ru_stime, int(text.split()[-1])


# Job 6's printer, as ippeveprinter attributes: only black_1 at 600 dpi, Letter
# with quarter-inch margins (bench/black1-600dpi.ppd describes the same one).
BLACK1_PRINTER = """ATTR keyword pwg-raster-document-type-supported black_1
ATTR resolution pwg-raster-document-resolution-supported 600dpi
ATTR boolean color-supported false
ATTR keyword media-default na_letter_8.5x11in
ATTR keyword media-supported na_letter_8.5x11in
ATTR collection media-col-default {
  MEMBER collection media-size {
    MEMBER integer x-dimension 21590
    MEMBER integer y-dimension 27940
  }
  MEMBER integer media-left-margin 635
  MEMBER integer media-right-margin 635
  MEMBER integer media-top-margin 635
  MEMBER integer media-bottom-margin 635
}
"""


class Ipp:
    """A loopback ippeveprinter that takes only PWG raster: job 2's colour printer,
    or with `attributes` (ippeveprinter's -a file) a printer described by them."""

    def __init__(self, work, name="benchraster", attributes=None):
        self.spool = os.path.join(work, name + "-spool")
        shutil.rmtree(self.spool, ignore_errors=True)
        os.makedirs(self.spool)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        services = os.path.join(ROOT, "scripts", "start-services.sh")
        subprocess.call([services], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log = open(os.path.join(work, name + ".log"), "w")
        if attributes:
            described = os.path.join(work, name + ".conf")
            with open(described, "w") as f:
                f.write(attributes)
            kind = ["-a", described]
        else:
            kind = ["-f", "image/pwg-raster", "-s", "10,10"]
        self.proc = subprocess.Popen(
            ["/usr/sbin/ippeveprinter", "-r", "off", "-n", "localhost", "-p", str(self.port), "-d", self.spool,
             "-k", "-c", "/bin/true"] + kind + [name], stdout=self.log, stderr=self.log)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.1)
        else:
            self.close()
            raise RuntimeError("ippeveprinter did not start (see %s)" % self.log.name)
        self.uri = "ipp://localhost:%d/ipp/print" % self.port

    def take_document(self):
        """Size of the document received last; empties the spool."""
        size = 0
        for _ in range(50):  # the printer finishes its file a moment after the job ends
            docs = [os.path.join(self.spool, f) for f in os.listdir(self.spool) if f.endswith(".pwg")]
            if docs:
                size = max(os.path.getsize(d) for d in docs)
                break
            time.sleep(0.05)
        for f in os.listdir(self.spool):
            os.remove(os.path.join(self.spool, f))
        return size

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()


def human_bytes(n):
    return "%.1f MB" % (n / 1e6) if n >= 1e5 else "%.1f kB" % (n / 1e3)


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="folder of the built programs")
    parser.add_argument("--runs", type=int, default=7, help="counted runs of each command (default 7)")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "pw-bench"),
                        help="folder for inputs and outputs (inputs are made once)")
    parser.add_argument("--jobs", default="1,2,3a,3b", help="which jobs, comma-separated")
    parser.add_argument("--scale", default="fit", choices=("fit", "actual"),
                        help="placement of the PDF jobs: fitted to Letter, or at the scan's own size")
    parser.add_argument("--pages", type=int, default=50, help="pages of job 5 (default 50)")
    parser.add_argument("--regions", type=int, default=10000, help="regions of job 7 (default 10000)")
    parser.add_argument("--baseline", help="folder of another build of lucentra, run as one more side of every "
                                           "job (before and after a change, in the same runs)")
    args = parser.parse_args()

    binary = lambda name: os.path.join(os.path.abspath(args.bin), name)
    for tool in ("lucentra", "decode_only", "make_bench_inputs"):
        if not os.access(binary(tool), os.X_OK):
            sys.exit("compare.py: %s is not built in %s" % (tool, args.bin))
    for tool in ("/usr/bin/time", FILTERS + "/imagetopdf", FILTERS + "/imagetoraster"):
        if not os.access(tool, os.X_OK):
            sys.exit("compare.py: %s is missing (see bench/README.md)" % tool)
    img2pdf = shutil.which("img2pdf")

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    names = ("scan-colour.png", "scan-gray.png", "fax-g4.tif", "page-colour.png", "page-colour.jpg",
             "page-gray.png", "fax-8pages.tif", "photo-gray-600.png")
    inputs = {name: os.path.join(work, name) for name in names}
    if not all(os.path.exists(p) for p in inputs.values()):
        subprocess.check_call([binary("make_bench_inputs"), work])

    # lucentra prints on Letter whatever the locale, from a printers file of its own.
    config = os.path.join(work, "config")
    os.makedirs(os.path.join(config, "pagewright"), exist_ok=True)
    with open(os.path.join(config, "pagewright", "printers"), "w") as f:
        f.write("[PDF]\npaper = letter\n")
    env = dict(os.environ, XDG_CONFIG_HOME=config, SOURCE_DATE_EPOCH="0", LC_ALL="C")

    def filter_env(ppd, content_type):
        return dict(env, PPD=os.path.join(PPDS, ppd) if "/" not in ppd else ppd, CONTENT_TYPE=content_type)

    ours_pdf = os.path.join(work, "ours.pdf")
    ref_out = os.path.join(work, "reference.out")
    img2pdf_out = os.path.join(work, "img2pdf.pdf")
    wanted = args.jobs.split(",")
    ipp = Ipp(work) if "2" in wanted else None
    ipp_black = Ipp(work, "benchblack", BLACK1_PRINTER) if "6" in wanted else None
    size_of = lambda path: (lambda: os.path.getsize(path))

    def lucentra_pdf(scans):
        return ("lucentra", [binary("lucentra"), "print"] + scans + ["--printer", "PDF", "--output", ours_pdf,
                "--scale", args.scale, "-q"], env, None, size_of(ours_pdf))

    # Each job: sides in the order they run; the first is lucentra, the second the
    # reference the ratios are taken against.
    def pdf_job(key, title, scan, content_type):
        options = "fit-to-page media=Letter" if args.scale == "fit" else "media=Letter"
        sides = [lucentra_pdf([scan]),
                 ("imagetopdf", [FILTERS + "/imagetopdf", "1", "user", "title", "1", options, scan],
                  filter_env("Generic-PDF_Printer-PDF.ppd", content_type), ref_out, size_of(ref_out))]
        if img2pdf:
            # img2pdf fits into the page it is given; without one, the page is the scan's own size.
            fit = ["--pagesize", "Letter"] if args.scale == "fit" else []
            sides.append(("img2pdf", [img2pdf] + fit + ["-o", img2pdf_out, scan], env, None, size_of(img2pdf_out)))
        return dict(key=key, title=title, input=[scan], sides=sides)

    # lucentra to a loopback IPP printer against imagetoraster with a PPD of the
    # same printer, fitted to Letter at 600 dpi.
    def raster_job(key, title, scan, printer, options, ppd):
        return dict(key=key, title=title, input=[scan], sides=[
            ("lucentra", [binary("lucentra"), "print", scan, "--printer", printer.uri, "--scale", "fit", "-q"],
             env, None, printer.take_document),
            ("imagetoraster", [FILTERS + "/imagetoraster", "1", "user", "title", "1",
                               ("fit-to-page PageSize=Letter Resolution=600dpi " + options).strip(), scan],
             filter_env(ppd, "image/png"), ref_out, size_of(ref_out))])

    jobs = []
    pdf_jobs = {"1": ("colour scan to PDF", "scan-colour.png", "image/png"),
                "3a": ("G4 fax page to PDF", "fax-g4.tif", "image/tiff"),
                "3b": ("gray scan to PDF", "scan-gray.png", "image/png"),
                "4a": ("colour page PNG to PDF", "page-colour.png", "image/png"),
                "4b": ("colour page JPEG to PDF", "page-colour.jpg", "image/jpeg"),
                "4c": ("long gray page PNG to PDF", "page-gray.png", "image/png"),
                "4d": ("8-page G4 fax TIFF to PDF", "fax-8pages.tif", "image/tiff")}
    for key in wanted:
        if key in pdf_jobs:
            title, name, content_type = pdf_jobs[key]
            jobs.append(pdf_job(key, title, inputs[name], content_type))
        elif key == "2" and ipp:
            jobs.append(raster_job("2", "colour scan to 600-dpi raster", inputs["scan-colour.png"], ipp,
                                   "ColorModel=RGB", "pxlcolor.ppd"))
        elif key == "6" and ipp_black:
            jobs.append(raster_job("6", "gray photo to a 600-dpi black_1 printer", inputs["photo-gray-600.png"],
                                   ipp_black, "", os.path.join(ROOT, "bench", "black1-600dpi.ppd")))
        elif key == "5":
            # Many pages against one: the reference is the one-page job, so the
            # wall ratio over the page count is the per-page time against it.
            scan = inputs["page-colour.jpg"]
            many = lucentra_pdf([scan] * args.pages)
            jobs.append(dict(key="5", title="%d colour pages (JPEG) to PDF" % args.pages, input=[scan],
                             sides=[("lucentra %d pages" % args.pages,) + many[1:],
                                    ("lucentra 1 page",) + lucentra_pdf([scan])[1:]]))
        elif key == "7":
            # Many regions against one: the same pixels, cut into a grid of
            # boxes that tile the scan (neighbours share their edges).
            scan = inputs["page-colour.png"]
            width, height = 2658, 3262
            cols = max(1, round(args.regions ** 0.5))
            rows = max(1, args.regions // cols)

            def layout(name, nx, ny):
                boxes = [[width * i // nx, height * j // ny, width * (i + 1) // nx, height * (j + 1) // ny]
                         for j in range(ny) for i in range(nx)]
                path = os.path.join(work, name)
                with open(path, "w") as f:
                    json.dump({"version": 1, "pages": [{"scan": os.path.basename(scan), "resolution": 300,
                               "regions": [{"class": "colour-3102", "box": b} for b in boxes]}]}, f)
                return path
            many = lucentra_pdf([layout("regions-%d.json" % (cols * rows), cols, rows)])
            one = lucentra_pdf([layout("regions-1.json", 1, 1)])
            jobs.append(dict(key="7", title="a page of %d regions to PDF" % (cols * rows), input=[scan],
                             sides=[("lucentra %d regions" % (cols * rows),) + many[1:],
                                    ("lucentra 1 region",) + one[1:]]))
        else:
            sys.exit("compare.py: no job %s" % key)

    if args.baseline:
        # The same command with the other build's lucentra, right after ours.
        other = os.path.join(os.path.abspath(args.baseline), "lucentra")
        for job in jobs:
            name, cmd, run_env, stdout_path, size = job["sides"][0]
            job["sides"].insert(1, ("baseline",) + ([other] + cmd[1:], run_env, stdout_path, size))
            # Ratios stay against the reference, which follows the baseline.
            job["sides"][1], job["sides"][2] = job["sides"][2], job["sides"][1]

    rows = []
    loads = [load_average()]
    try:
        for job in jobs:
            sides = job["sides"] + [("decode only", [binary("decode_only")] + job["input"], env, None, lambda: 0)]
            samples = {side[0]: {"wall": [], "cpu": [], "peak": [], "size": []} for side in sides}
            for run in range(args.runs + 1):  # the first round warms the caches and is not counted
                # Each round starts at the next side, so that no side always
                # runs right after the same one: the memory the one before
                # freed (img2pdf: up to 100 MB) changes how fast the next one
                # is given its own.
                turn = run % len(sides)
                for name, cmd, run_env, stdout_path, size in sides[turn:] + sides[:turn]:
                    wall, cpu, peak = measure(cmd, run_env, stdout_path)
                    if run > 0:
                        for k, v in (("wall", wall), ("cpu", cpu), ("peak", peak), ("size", size())):
                            samples[name][k].append(v)
            med = [(side[0], {k: statistics.median(v) for k, v in samples[side[0]].items()}) for side in sides]
            rows.append((job, med, samples))
            loads.append(load_average())
            print("job %s done (load %s)" % (job["key"], loads[-1]), file=sys.stderr)
    finally:
        for printer in (ipp, ipp_black):
            if printer:
                printer.close()

    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print("%s, %d cores; %d counted runs each, in turns, medians; scale %s; load average %s" % (
        cpu, os.cpu_count(), args.runs, args.scale, " -> ".join(loads)))
    print()
    print("| job | tool | wall s | CPU s | peak MiB | output | wall ratio | CPU ratio | peak ratio | size ratio "
          "| wall / decode | CPU / decode |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for job, med, samples in rows:
        ref = med[1][1]
        decode = med[-1][1]
        for i, (name, m) in enumerate(med):
            first = "%s %s" % (job["key"], job["title"]) if i == 0 else ""
            if name == "decode only":
                print("| | decode only | %.3f | %.3f | %.1f | | | | | | 1 | 1 |" % (m["wall"], m["cpu"], m["peak"] / 1024))
                continue
            ratio = lambda k: "%.2f" % (m[k] / ref[k]) if ref[k] else "-"
            print("| %s | %s | %.3f | %.3f | %.1f | %s | %s | %s | %s | %s | %.2f | %s |" % (
                first, name, m["wall"], m["cpu"], m["peak"] / 1024, human_bytes(m["size"]), ratio("wall"),
                ratio("cpu"), ratio("peak"), ratio("size"), m["wall"] / decode["wall"],
                "%.2f" % (m["cpu"] / decode["cpu"]) if decode["cpu"] else "-"))
    print()
    print("wall ranges (min..max): " + "; ".join(
        "%s %s" % (job["key"], ", ".join("%s %.3f..%.3f" % (name, min(s["wall"]), max(s["wall"]))
                                          for name, s in samples.items() if name != "decode only"))
        for job, _, samples in rows))
    print()
    # Paired ratios: run i of lucentra against run i of the reference (they ran
    # back to back), whose median is steadier on a busy machine than the ratio of medians.
    for job, med, samples in rows:
        ours, ref = samples[med[0][0]], samples[med[1][0]]
        walls = sorted(o / r for o, r in zip(ours["wall"], ref["wall"]))
        cpus = sorted(o / r for o, r in zip(ours["cpu"], ref["cpu"]) if r)
        print("job %s paired %s / %s: wall median %.2f (%.2f..%.2f)%s" % (
            job["key"], med[0][0], med[1][0], statistics.median(walls), walls[0], walls[-1],
            ", CPU median %.2f (%.2f..%.2f)" % (statistics.median(cpus), cpus[0], cpus[-1]) if cpus else ""))


if __name__ == "__main__":
    main()
