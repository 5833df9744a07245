"""Start-up figures: time from exec to the first window being mapped (the splash), and peak
resident memory, of Tevrin against a bare Qt program that maps one frameless window of the
splash's size with the same picture (bench/bare_splash.cpp), in the same run, on one
private Xvfb with openbox. Runs alternate between the two programs; medians are reported.

Usage: python3 bench/startup_bench.py tevrin bare_splash map_watcher [runs]
"""

import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True
from harness import Display  # noqa: E402

SHOWN_FOR = 0.5  # seconds a program runs after its first map; less than the splash's 1.5 s


def one_run(display, watcher, program):
    """(milliseconds from exec to the first MapNotify, peak RSS in KiB) of one start."""
    started = time.monotonic_ns()
    process = subprocess.Popen([program], env=display.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    mapped = None
    while mapped is None:
        line = watcher.stdout.readline()
        if not line:
            raise RuntimeError("the map watcher stopped")
        stamp = int(line.split()[0])
        if stamp >= started:
            mapped = stamp
    time.sleep(SHOWN_FOR)
    process.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(process.pid, 0)  # this child's own rusage, not the X server's
    process.returncode = 0  # reaped here; keeps Popen from waiting again
    return (mapped - started) / 1e6, usage.ru_maxrss


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    tevrin, bare, watcher_binary = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 25
    display = Display()
    try:
        watcher = display.spawn([watcher_binary], stdout=subprocess.PIPE, text=True)
        assert watcher.stdout.readline().strip() == "ready"
        results = {tevrin: [], bare: []}
        one_run(display, watcher, bare)  # warms the caches for both
        for _ in range(runs):
            for program in (tevrin, bare):
                results[program].append(one_run(display, watcher, program))
        median = {p: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
                  for p, rs in results.items()}
        for name, program in (("tevrin", tevrin), ("bare Qt splash", bare)):
            times = sorted(r[0] for r in results[program])
            print(f"{name:15} exec->mapped median {median[program][0]:7.1f} ms "
                  f"(min {times[0]:.1f}, max {times[-1]:.1f}), "
                  f"peak RSS median {median[program][1] / 1024:6.1f} MiB, {runs} runs")
        time_ratio = median[tevrin][0] / median[bare][0]
        rss_ratio = median[tevrin][1] / median[bare][1]
        print(f"ratio tevrin/bare: start-up time {time_ratio:.2f}x, peak RSS {rss_ratio:.2f}x "
              f"(goal <= 1.2x: {'met' if max(time_ratio, rss_ratio) <= 1.2 else 'NOT met'})")
    finally:
        display.stop()


if __name__ == "__main__":
    main()
