#!/usr/bin/env python3
"""Times several commands side by side over the same files.

    bench/paired_time.py [-r ROUNDS] -c NAME=COMMAND [-c NAME=COMMAND ...] FILE...

COMMAND is split like a shell line (quotes group, nothing is expanded); {in} stands for the input file
and {out} for an empty folder made fresh for every run (write {out}/x.pdf for a tool that wants a file
name). Every file is run ROUNDS times (default 5) by every command, the order of the commands shifting
by one from round to round, so that a busy, shared machine slows them alike. Each child's wall time, CPU
time (user + system) and peak resident memory come from wait4 on that child alone; the kernel counts
into the peak this timer's own size at the moment the child starts (some 15 MB), alike for every command.

Prints one line per command: the sum over the files of the median wall time, the sum of the median CPU
time, the largest peak memory in MB, and the ratios of these three to the first command's. A command
that exits with a failure is named on stderr, with how often; its times still count.

Example, a build against main and mutool over a damaged set:
    bench/paired_time.py -c before='build-main/bench/repair-driver {in} {out}' \\
        -c after='build/bench/repair-driver {in} {out}' -c mutool='mutool clean {in} {out}/x.pdf' set/*.pdf
"""
import argparse
import os
import shlex
import shutil
import statistics
import sys
import tempfile
import time

# The child's standard streams: no input, and its output would only slow it down and clutter ours.
SILENT = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_RDWR, 0) for fd in (0, 1, 2)]


def run_once(argv):
    """Runs argv to its end; returns (wall seconds, CPU seconds, peak KB, exit status)."""
    start = time.perf_counter()
    try:
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=SILENT)
    except OSError as error:
        sys.exit(f"paired_time: cannot run {argv[0]}: {error.strerror}")
    # wait4 returns when the child ends and gives its own usage alone: nothing is polled or shared.
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def parse_commands(specs):
    commands = []
    for spec in specs:
        name, _, text = spec.partition("=")
        argv = shlex.split(text)
        if not name or not argv:
            sys.exit(f"paired_time: '{spec}' is not NAME=COMMAND")
        if name in (n for n, _ in commands):
            sys.exit(f"paired_time: the name '{name}' is given twice")
        commands.append((name, argv))
    return commands


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-r", "--rounds", type=int, default=5)
    parser.add_argument("-c", "--command", action="append", required=True, metavar="NAME=COMMAND")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.rounds < 1:
        sys.exit("paired_time: ROUNDS must be at least 1")
    commands = parse_commands(args.command)
    names = [name for name, _ in commands]

    wall = dict.fromkeys(names, 0.0)  # sums over the files of the medians
    cpu = dict.fromkeys(names, 0.0)
    peak = dict.fromkeys(names, 0)  # KB
    failures = {}  # (name, file) -> runs that failed
    progress = sys.stderr.isatty()
    scratch = tempfile.mkdtemp(prefix="paired-time-")
    try:
        for number, path in enumerate(args.files, 1):
            walls = {name: [] for name in names}
            cpus = {name: [] for name in names}
            for round_ in range(args.rounds):
                shift = round_ % len(commands)
                for name, template in commands[shift:] + commands[:shift]:
                    out = os.path.join(scratch, name)
                    shutil.rmtree(out, ignore_errors=True)
                    os.mkdir(out)
                    argv = [a.replace("{in}", path).replace("{out}", out) for a in template]
                    w, c, m, code = run_once(argv)
                    walls[name].append(w)
                    cpus[name].append(c)
                    peak[name] = max(peak[name], m)
                    if code != 0:
                        failures[name, path] = failures.get((name, path), 0) + 1
            for name in names:
                wall[name] += statistics.median(walls[name])
                cpu[name] += statistics.median(cpus[name])
            if progress:
                print(f"\r{number}/{len(args.files)} files", end="", file=sys.stderr, flush=True)
        if progress:
            print(file=sys.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for (name, path), count in failures.items():
        print(f"paired_time: {name} failed {count} of {args.rounds} runs on {path}", file=sys.stderr)

    first = names[0]

    def ratio(value, base):
        return value / base if base else float("nan")

    print(f"{'command':<12} {'wall s':>9} {'cpu s':>9} {'peak MB':>8}"
          f" {'wall/' + first:>12} {'cpu/' + first:>12} {'peak/' + first:>12}")
    for name in names:
        print(f"{name:<12} {wall[name]:9.3f} {cpu[name]:9.3f} {peak[name] / 1024:8.1f}"
              f" {ratio(wall[name], wall[first]):12.3f} {ratio(cpu[name], cpu[first]):12.3f}"
              f" {ratio(peak[name], peak[first]):12.3f}")


if __name__ == "__main__":
    main()
