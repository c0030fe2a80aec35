#!/usr/bin/env python3
"""Load test of a CUPS server printing scans: pagewright-filter beside
cups-filters' imagetopdf, on one private cupsd.

50 one-page scans are submitted with `lp` by 4 concurrent clients (each client one after
another, 13 + 13 + 12 + 12) to a queue whose scans go through pagewright-filter
(made by `lucentra queue add`), then the same to a queue whose scans go through
imagetopdf; both queues send to one loopback ippeveprinter. For each queue:
every job completed, jobs completed in the order each client submitted them, no
filter left running, no document left in the spool; throughput in pages a
minute (first submission to last completion) and the server's peak memory (the
resident memory of cupsd and all its children, sampled every 20 ms).

Needs root (cupsd runs jobs as lp), a build (--bin), cups-daemon, cups-client,
cups-filters and cups-ipp-utils. Not part of the test suite.

    bench/cups_load.py --bin build/bin [--scan bench-inputs/scan-colour.png]
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def tree_rss_kb(pid):
    """Resident memory of `pid` and every descendant, in kB."""
    children = {}
    rss = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ppid = int(fields[1])
            with open(f"/proc/{entry}/statm") as f:
                pages = int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
        rss[int(entry)] = pages * os.sysconf("SC_PAGE_SIZE") // 1024
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        total += rss.get(p, 0)
        todo.extend(children.get(p, []))
    return total


def processes_running(paths):
    n = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") in paths:
                    n += 1
            except OSError:
                pass
    return n


class Server:
    def __init__(self, work, bin_dir):
        self.dir = tempfile.mkdtemp(prefix="pw-load-", dir=work)
        os.chmod(self.dir, 0o755)
        d = self.dir
        import grp
        lp_gid = grp.getgrnam("lp").gr_gid
        for sub in ("root/ppd", "spool", "tmp", "cache", "state", "log", "bin/filter", "pagewright"):
            os.makedirs(f"{d}/{sub}", exist_ok=True)
        for sub in ("root", "root/ppd", "cache", "state", "bin", "bin/filter", "pagewright"):
            os.chmod(f"{d}/{sub}", 0o755)
        for sub in ("spool", "tmp"):
            os.chown(f"{d}/{sub}", 0, lp_gid)
            os.chmod(f"{d}/{sub}", 0o770)
        for name in os.listdir(bin_dir):
            if name in ("pagewright-filter", "pagewright.dst") or name.endswith(".so"):
                shutil.copy(f"{bin_dir}/{name}", f"{d}/pagewright/{name}")
                os.chmod(f"{d}/pagewright/{name}", 0o755)
        for name in os.listdir("/usr/lib/cups"):
            if name != "filter":
                os.symlink(f"/usr/lib/cups/{name}", f"{d}/bin/{name}")
        for name in os.listdir("/usr/lib/cups/filter"):
            os.symlink(f"/usr/lib/cups/filter/{name}", f"{d}/bin/filter/{name}")
        os.symlink(f"{d}/pagewright/pagewright-filter", f"{d}/bin/filter/pagewright-filter")
        shutil.copy(f"{ROOT}/host/cups/pagewright.convs", f"{d}/root/pagewright.convs")
        self.filter = f"{d}/pagewright/pagewright-filter"
        self.port = free_port()
        with open(f"{d}/root/cupsd.conf", "w") as f:
            f.write(f"Listen 127.0.0.1:{self.port}\nWebInterface No\nBrowsing Off\nLogLevel info\n"
                    "MaxJobs 0\nPreserveJobHistory Yes\nPreserveJobFiles No\n"
                    "<Location />\nOrder allow,deny\nAllow 127.0.0.1\n</Location>\n"
                    "DefaultPolicy open\n<Policy open>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n")
        with open(f"{d}/root/cups-files.conf", "w") as f:
            f.write(f"ServerRoot {d}/root\nRequestRoot {d}/spool\nTempDir {d}/tmp\nCacheDir {d}/cache\n"
                    f"StateDir {d}/state\nErrorLog {d}/log/error_log\nAccessLog {d}/log/access_log\n"
                    f"PageLog {d}/log/page_log\nServerBin {d}/bin\nDataDir /usr/share/cups\nUser lp\nGroup lp\n")
        self.proc = subprocess.Popen(["/usr/sbin/cupsd", "-f", "-c", f"{d}/root/cupsd.conf", "-s",
                                      f"{d}/root/cups-files.conf"])
        if not wait_port(self.port):
            sys.exit("cupsd did not start")
        self.env = dict(os.environ, CUPS_SERVER=f"localhost:{self.port}")

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True)

    def ppd(self, queue):
        import urllib.request
        return urllib.request.urlopen(f"http://localhost:{self.port}/printers/{queue}.ppd").read().decode()

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def job_states(server, queue):
    test = os.path.join(server.dir, "get-jobs.test")
    with open(test, "w") as f:
        f.write('{\nOPERATION Get-Jobs\nGROUP operation-attributes-tag\n'
                'ATTR charset attributes-charset utf-8\nATTR naturalLanguage attributes-natural-language en\n'
                'ATTR uri printer-uri $uri\nATTR keyword which-jobs all\nATTR integer limit 10000\n'
                'ATTR keyword requested-attributes job-id,job-state,time-at-completed,job-impressions-completed\n'
                'DISPLAY job-id\nDISPLAY job-state\nDISPLAY time-at-completed\nDISPLAY job-impressions-completed\n}\n')
    out = server.run("ipptool", "-c", f"ipp://localhost:{server.port}/printers/{queue}", test).stdout
    jobs = {}
    for line in out.splitlines()[1:]:
        parts = line.split(",")
        if len(parts) >= 2 and parts[0].isdigit():
            jobs[int(parts[0])] = (parts[1], int(parts[2]) if len(parts) > 2 and parts[2].isdigit() else 0,
                                   int(parts[3]) if len(parts) > 3 and parts[3].isdigit() else 0)
    return jobs


def load(server, queue, scan, scans=50, clients=4):
    share = [scans // clients + (1 if i < scans % clients else 0) for i in range(clients)]
    submitted = [[] for _ in range(clients)]
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], tree_rss_kb(server.proc.pid))
            time.sleep(0.02)

    def client(i):
        for _ in range(share[i]):
            r = server.run("lp", "-d", queue, scan)
            m = re.search(rf"request id is {queue}-(\d+)", r.stdout)
            if not m:
                sys.exit(f"lp failed: {r.stdout}{r.stderr}")
            submitted[i].append(int(m.group(1)))

    sampler = threading.Thread(target=sample)
    sampler.start()
    start = time.time()
    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ids = [j for ids in submitted for j in ids]
    while True:
        jobs = job_states(server, queue)
        if all(jobs.get(j, ("",))[0] in ("completed", "aborted", "canceled", "processing-stopped") for j in ids):
            break
        time.sleep(0.1)
    elapsed = time.time() - start
    done.set()
    sampler.join()
    states = [jobs[j][0] for j in ids]
    in_order = all(all(jobs[a][1] <= jobs[b][1] for a, b in zip(s, s[1:])) and s == sorted(s) for s in submitted)
    pages = states.count("completed")  # one page a scan
    # Which filters the server ran for these jobs (LogLevel info names each).
    with open(f"{server.dir}/log/error_log", errors="replace") as f:
        log = f.read()
    wanted = set(ids)
    ran = set()
    for m in re.finditer(r"\[Job (\d+)\] Started filter (\S+)", log):
        if int(m.group(1)) in wanted:
            ran.add(os.path.basename(m.group(2)))
    # The spool and the processes settle once cupsd has reaped the last job.
    for _ in range(50):
        if not processes_running({server.filter, "/usr/lib/cups/filter/imagetopdf"}):
            break
        time.sleep(0.1)
    time.sleep(0.5)
    left = [n for n in os.listdir(f"{server.dir}/spool") if n.startswith("d")]
    filters = processes_running({server.filter, "/usr/lib/cups/filter/imagetopdf"})
    return {
        "completed": states.count("completed"), "jobs": len(ids), "in_order": in_order, "pages": pages,
        "seconds": elapsed, "ppm": pages / elapsed * 60 if elapsed else 0, "peak_mb": peak[0] / 1024,
        "spool_left": len(left), "filters_left": filters, "filters_run": ",".join(sorted(ran)),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--scan", action="append", help="scan to submit (repeatable; default: bench inputs)")
    ap.add_argument("--work", default="/tmp")
    ap.add_argument("--rounds", type=int, default=2,
                    help="runs of each queue, alternating which goes first (the machine may be shared)")
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    scans = a.scan
    inputs = None
    if not scans:
        inputs = tempfile.mkdtemp(prefix="pw-load-inputs-", dir=a.work)
        subprocess.check_call([f"{bin_dir}/make_bench_inputs", inputs])
        scans = [f"{inputs}/scan-colour.png", f"{inputs}/scan-gray.png"]
    subprocess.run([f"{ROOT}/scripts/start-services.sh"], check=False)

    spool = tempfile.mkdtemp(prefix="pw-load-ipp-", dir=a.work)
    ipp_port = free_port()
    printer = subprocess.Popen(["/usr/sbin/ippeveprinter", "-r", "off", "-n", "localhost", "-p", str(ipp_port), "-d",
                                spool, "-k", "-c", "/bin/true", "-f", "application/pdf,image/pwg-raster", "-s", "10,10",
                                "pw-load"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_port(ipp_port):
        sys.exit("ippeveprinter did not start")
    uri = f"ipp://localhost:{ipp_port}/ipp/print"
    server = Server(a.work, bin_dir)
    try:
        r = server.run(f"{bin_dir}/lucentra", "queue", "add", "PW", "--device", uri)
        if r.returncode:
            sys.exit(r.stderr)
        # The same printer through imagetopdf: the queue's own lines send scans there.
        r = server.run("lpadmin", "-p", "IT", "-E", "-v", uri, "-m", "everywhere")
        for _ in range(100):
            try:
                ppd = server.ppd("IT")
                if "cupsFilter2" in ppd:
                    break
            except Exception:
                pass
            time.sleep(0.1)
        types = ["image/png", "image/tiff", "image/jpeg", "image/x-portable-anymap"]
        lines = "".join(f'*cupsFilter2: "{t} application/pdf 0 imagetopdf"\n' for t in types)
        ppd = ppd.replace("*cupsFilter2:", lines + "*cupsFilter2:", 1)
        with open(f"{server.dir}/it.ppd", "w") as f:
            f.write(ppd)
        r = server.run("lpadmin", "-p", "IT", "-P", f"{server.dir}/it.ppd")
        if r.returncode:
            sys.exit(r.stderr)
        print("| scan | round | queue | load before | jobs completed | in order per client | pages | time | pages/min "
              "| server peak memory | filters left | spool files left | filters run |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
        queues = [("PW", "pagewright-filter"), ("IT", "imagetopdf")]
        for scan in scans:
            for rnd in range(a.rounds):
                for queue, label in (queues if rnd % 2 == 0 else queues[::-1]):
                    before = os.getloadavg()[0]
                    res = load(server, queue, scan)
                    print(f"| {os.path.basename(scan)} | {rnd + 1} | {label} | {before:.1f} | "
                          f"{res['completed']} of {res['jobs']} | {'yes' if res['in_order'] else 'NO'} | "
                          f"{res['pages']} | {res['seconds']:.1f} s | {res['ppm']:.0f} | {res['peak_mb']:.0f} MB | "
                          f"{res['filters_left']} | {res['spool_left']} | {res['filters_run']} |", flush=True)
    finally:
        server.close()
        printer.terminate()
        printer.wait()
        shutil.rmtree(spool, ignore_errors=True)
        if inputs:
            shutil.rmtree(inputs, ignore_errors=True)


if __name__ == "__main__":
    main()
