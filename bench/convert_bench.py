#!/usr/bin/env python3
"""tevrin-convert against iconv, cat and tr, and its peak memory: a tiny file, 10,000 small
files, a pipe, and 1 GiB of generated text.

Usage: bench/convert_bench.py PATH/TO/tevrin-convert [MiB] [RUNS]   (1024 MiB, 5 runs)

The input is generated into a temporary folder on a tmpfs (/dev/shm when there is one)
and removed at the end; every output goes to /dev/null. Each command reads the same file
from its standard input; the median of RUNS wall-clock times is reported, with the ratios
that the goals are stated in, all from this one run.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Prose as people write it: mostly ASCII, with the accented letters, curly quotes, dashes
# and euro signs of Windows-1252 (none of them "þ" or "ÿ", which have no encrypted form).
WORDS = ("the of and to in is was that for it with as on be at by this had not are but from "
         "or have an they which one you were her all she there would their we him been has "
         "when who will more no if out so said what up its about into than them can only "
         "other new some could time these two may then do first any my now such like our "
         "over man me even most made after also did many before must through back years "
         "café naïve façade über Straße déjà résumé señor smörgåsbord garçon").split()
PUNCT = [",", ".", ";", ":", "!", "?", " \u2013", " \u2014", "\u2026"]


def make_block(size, seed):
    rng = random.Random(seed)
    parts = []
    length = 0
    line = 0
    while length < size:
        word = rng.choice(WORDS)
        roll = rng.random()
        if roll < 0.02:
            word = "\u201C" + word + "\u201D"
        elif roll < 0.025:
            word = "\u20AC" + str(rng.randint(1, 999))
        piece = word + (rng.choice(PUNCT) if rng.random() < 0.1 else "")
        line += len(piece) + 1
        if line > 72:
            piece += "\r\n" if rng.random() < 0.5 else "\n"
            line = 0
        else:
            piece += " "
        parts.append(piece)
        length += len(piece.encode())
    return "".join(parts).encode()[:size].decode("utf-8", "ignore").encode()


def write_file(path, block, total):
    with open(path, "wb") as f:
        written = 0
        while written + len(block) <= total:
            f.write(block)
            written += len(block)


def timed(command, stdin_path, runs):
    times = []
    for _ in range(runs):
        with open(stdin_path, "rb") as src, open(os.devnull, "wb") as sink:
            start = time.perf_counter()
            result = subprocess.run(command, stdin=src, stdout=sink, stderr=subprocess.PIPE)
            times.append(time.perf_counter() - start)
        if result.returncode != 0:
            sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.decode()[:400]}")
    return statistics.median(times)


def peak_and_cpu(command, stdin_path):
    """Peak resident memory in KiB and CPU seconds of all threads, from /usr/bin/time -v."""
    with open(stdin_path, "rb") as src, open(os.devnull, "wb") as sink:
        result = subprocess.run(["/usr/bin/time", "-v"] + command, stdin=src, stdout=sink,
                                stderr=subprocess.PIPE, check=True)
    peak, cpu = None, 0.0
    for line in result.stderr.decode().splitlines():
        if "Maximum resident set size" in line:
            peak = int(line.split()[-1])
        elif "User time" in line or "System time" in line:
            cpu += float(line.split()[-1])
    if peak is None:
        sys.exit("no peak memory from /usr/bin/time -v")
    return peak, cpu


def timed_shell(script, runs, arguments=()):
    """The median wall-clock time of a shell script, run RUNS times."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["sh", "-c", script, "sh", *arguments], check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def tiny_runs(command, path, count):
    """Median wall-clock time of one process start to end on a tiny file, of COUNT runs
    interleaved in rounds so that both commands see the same machine."""
    times = []
    for _ in range(count):
        with open(path, "rb") as src:
            start = time.perf_counter()
            subprocess.run(command, stdin=src, stdout=subprocess.DEVNULL, check=True)
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    total = mib * 1024 * 1024
    root = "/dev/shm" if os.path.isdir("/dev/shm") else None
    folder = tempfile.mkdtemp(prefix="tevrin-convert-bench.", dir=root)
    try:
        block = make_block(1024 * 1024, 1)
        utf8 = os.path.join(folder, "text.utf8")
        write_file(utf8, block, total)
        size = os.path.getsize(utf8)
        encrypted = os.path.join(folder, "text.encrypted.utf8")
        subprocess.run([program, "encrypt", "-o", encrypted, utf8], check=True)
        cp1252 = os.path.join(folder, "text.cp1252")
        write_file(cp1252, block.decode().encode("cp1252"), total)

        # tr with the same 256-byte map as --code-page encrypt (254 and 255, which have no
        # encrypted form, map to themselves).
        table = bytes(range(256))
        mapped = bytes((b + 2) if b <= 253 else b for b in range(256))
        octal = lambda bs: "".join(f"\\{b:03o}" for b in bs)
        tr = ["tr", octal(table), octal(mapped)]

        # One tiny file, process start to end, both commands in turn for a fair machine.
        tiny = os.path.join(folder, "tiny.txt")
        with open(tiny, "wb") as f:
            f.write("Grüße, “tiny” file.\n".encode())
        t_tiny, t_tiny_iconv = [], []
        for _ in range(10):
            t_tiny.append(tiny_runs([program, "encrypt"], tiny, 30))
            t_tiny_iconv.append(tiny_runs(["iconv", "-f", "UTF-8", "-t", "WINDOWS-1252"], tiny, 30))
        t_tiny, t_tiny_iconv = statistics.median(t_tiny), statistics.median(t_tiny_iconv)

        # 10,000 files of 1 KiB, one process each, from one shell loop.
        many = os.path.join(folder, "many")
        os.mkdir(many)
        kib = block[:1024].decode("utf-8", "ignore").encode()
        for i in range(10000):
            with open(os.path.join(many, f"{i:05}.txt"), "wb") as f:
                f.write(kib)
        loop = 'd=$1; shift; for f in "$d"/*.txt; do "$@" < "$f"; done'
        t_many = timed_shell(loop, 3, [many, program, "encrypt"])
        t_many_iconv = timed_shell(loop, 3, [many, "iconv", "-f", "UTF-8", "-t", "WINDOWS-1252"])

        # 256 MiB through a pipe on each side, against cat | cat | cat; and on one core.
        piped = os.path.join(folder, "piped.utf8")
        write_file(piped, block, min(total, 256 * 2**20))
        t_pipe = timed_shell(f"cat '{piped}' | '{program}' encrypt | cat", runs)
        t_pipe_one = timed_shell(f"cat '{piped}' | taskset -c 0 '{program}' encrypt | cat", runs)
        t_pipe_cat = timed_shell(f"cat '{piped}' | cat | cat", runs)
        os.remove(piped)

        rows = []
        t_convert = timed([program, "encrypt"], utf8, runs)
        t_decrypt = timed([program, "decrypt"], encrypted, runs)
        t_iconv = timed(["iconv", "-f", "UTF-8", "-t", "WINDOWS-1252"], utf8, runs)
        t_cat = timed(["cat"], utf8, runs)
        t_page = timed([program, "encrypt", "--code-page"], cp1252, runs)
        t_tr = timed(tr, cp1252, runs)
        peak, cpu = peak_and_cpu([program, "encrypt"], utf8)
        peak_page, cpu_page = peak_and_cpu([program, "encrypt", "--code-page"], cp1252)
        _, cpu_cat = peak_and_cpu(["cat"], utf8)

        gib = size / 2**30
        print(f"input: {size / 2**20:.0f} MiB of UTF-8 text in {folder}, median of {runs} runs\n")
        print(f"{'command':<44} {'seconds':>8} {'GiB/s':>7}")
        for name, t in [("tevrin-convert encrypt", t_convert), ("tevrin-convert decrypt", t_decrypt),
                        ("iconv -f UTF-8 -t WINDOWS-1252", t_iconv), ("cat", t_cat),
                        ("tevrin-convert encrypt --code-page", t_page), ("tr (256-byte map)", t_tr)]:
            print(f"{name:<44} {t:8.3f} {gib / t:7.2f}")
        print(f"\nCPU seconds of all threads: tevrin-convert encrypt {cpu:.2f}, "
              f"--code-page {cpu_page:.2f}, cat {cpu_cat:.2f} (one thread reads and writes, "
              f"up to four convert)\n")
        print(f"one tiny file: tevrin-convert {t_tiny * 1000:.2f} ms, iconv {t_tiny_iconv * 1000:.2f} ms; "
              f"10,000 files of 1 KiB: {t_many:.2f} s against {t_many_iconv:.2f} s")
        print(f"256 MiB through pipes: {t_pipe:.3f} s, on one core {t_pipe_one:.3f} s, "
              f"cat | cat | cat {t_pipe_cat:.3f} s\n")
        print(f"{'goal':<52} {'figure':>10}  met")
        goals = [
            ("one tiny file: time vs iconv <= 1.1x", t_tiny / t_tiny_iconv, t_tiny / t_tiny_iconv <= 1.1, "x"),
            ("10,000 files of 1 KiB: time vs iconv <= 1.0x", t_many / t_many_iconv, t_many / t_many_iconv <= 1.0,
             "x"),
            ("pipe: time vs cat | cat | cat <= 1.3x", t_pipe / t_pipe_cat, t_pipe / t_pipe_cat <= 1.3, "x"),
            ("pipe: one core vs default >= 1.0x", t_pipe_one / t_pipe, t_pipe_one / t_pipe >= 1.0, "x"),
            ("UTF-8 encrypt: throughput vs iconv >= 3x", t_iconv / t_convert, t_iconv / t_convert >= 3, "x"),
            ("UTF-8 encrypt: time vs cat <= 1.5x", t_convert / t_cat, t_convert / t_cat <= 1.5, "x"),
            ("UTF-8 decrypt: time vs cat <= 1.5x", t_decrypt / t_cat, t_decrypt / t_cat <= 1.5, "x"),
            ("--code-page: time vs tr <= 0.5x", t_page / t_tr, t_page / t_tr <= 0.5, "x"),
            ("peak memory, UTF-8, MiB <= 16", peak / 1024, peak <= 16 * 1024, ""),
            ("peak memory, --code-page, MiB <= 16", peak_page / 1024, peak_page <= 16 * 1024, ""),
        ]
        for name, figure, met, unit in goals:
            print(f"{name:<52} {figure:9.2f}{unit or ' '}  {'yes' if met else 'NO'}")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
