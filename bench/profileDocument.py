#!/usr/bin/env python3
"""Where a document's CPU time goes: runs the whole-document benchmark under perf and prints, per item,
milliseconds per document spent by the device library's threads.

    bench/profileDocument.py BUILD/bin [perf.data]

The scale comes from the run itself: the benchmark's main thread does nothing but the reference's
compressions (and the harness's own set-up), so its libjpeg samples stand for the reference's reported
milliseconds per document. The library's threads also run the set-up batch (BMP, no JPEG), one batch in
eleven, so their sum is a little above the measured figure. Needs perf and root (or a low
perf_event_paranoid).
"""
import collections
import os
import re
import subprocess
import sys


def run(bindir, data):
    bench = subprocess.run(
        ["perf", "record", "-q", "-g", "-o", data, "./document_bench", "--benchmark_filter=WholeDocument"],
        cwd=bindir, capture_output=True, text=True, check=True).stdout
    script = subprocess.run(
        ["perf", "script", "-i", data, "--comm", "document_bench", "-F", "tid,ip,sym,dso"],
        capture_output=True, text=True, errors="replace").stdout
    return re.sub(r"\x1b\[[0-9;]*m", "", bench), script


def samples(text):
    cur = []
    for line in text.splitlines():
        if not line.strip():
            if cur:
                yield cur
            cur = []
        else:
            cur.append(line)
    if cur:
        yield cur


def frames(sample):
    out = []
    for line in sample[1:]:
        parts = line.strip().split(None, 1)
        if len(parts) < 2:
            continue
        rest = parts[1]
        at = rest.rfind(" (")
        out.append((rest[:at].split("+")[0], rest[at + 2:-1].split("/")[-1]))
    return out


def category(stack):
    sym, dso = stack[0]
    if dso.startswith("[kernel"):
        for s, _ in stack:
            if s.startswith("__x64_sys_"):
                return "system: " + s[len("__x64_sys_"):]
            if s == "exc_page_fault":
                return "system: page faults"
            if s == "ksys_write":
                return "system: write"
        return "system: other (interrupts, scheduling)"
    if dso.startswith("libjpeg"):
        return "user: libjpeg"
    sym = sym.replace("(anonymous namespace)::", "")
    return "user: " + (sym if dso == "libcqdevstd.so" else dso + " " + sym)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bindir = sys.argv[1]
    data = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "/tmp/document-profile.data")
    bench, script = run(bindir, data)
    ref = float(re.search(r"WholeDocument/reference\S*\s+([\d.]+) ms", bench).group(1))
    ours = re.search(r"WholeDocument/ours\S*\s+([\d.]+) ms\s+\S+ ms\s+\d+\s+([\d.]+)\s+([\d.]+)\s+"
                     r"([\d.]+)\s+([\d.]+)", bench)
    main_tid, reference, items = None, 0, collections.Counter()
    for s in samples(script):
        tid = s[0].split()[0]
        main_tid = main_tid or tid
        stack = frames(s)
        if not stack:
            continue
        if tid == main_tid:
            reference += stack[0][1].startswith("libjpeg")
        else:
            items[category(stack)] += 1
    if not reference:
        sys.exit("no reference samples")
    scale = ref / reference
    print(f"ours {float(ours.group(1)):.2f} ms/doc (user {float(ours.group(5)):.2f}, system "
          f"{float(ours.group(4)):.2f}), reference {ref:.2f}, ratio {float(ours.group(1)) / ref:.2f}")
    user = sum(n for c, n in items.items() if c.startswith("user")) * scale
    system = sum(n for c, n in items.items() if c.startswith("system")) * scale
    print(f"library threads in the profile: user {user:.2f}, system {system:.2f} ms/doc")
    for c, n in items.most_common():
        if n * scale >= 0.01:
            print(f"  {c[:66]:66s} {n * scale:6.3f}")


if __name__ == "__main__":
    main()
