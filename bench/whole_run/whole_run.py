#!/usr/bin/python3
"""The whole-run benchmark: the default run of `quarvelin simulate` beside a plain C++ loop of
the same model, scipy and Octave, in interleaved rounds (each round runs every variant once, in
an order that turns from round to round), and the peak memory of long runs against short ones.
Prints each variant's wall time (median and min..max over the rounds), each goal's ratio (the
ratio of the two variants in the same round: median and min..max) and whether it is met.

    /usr/bin/python3 whole_run.py ROOT BUILD [ROUNDS [MEMORY_ROUNDS]]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

EXPECTED_X12 = "0.10079584296722088"  # the default run's final x12


def run(argv, folder, environment=None):
    """Runs argv in folder; answers (wall seconds, peak resident KiB, standard output)."""
    out_path = os.path.join(folder, ".stdout")
    with open(out_path, "wb") as out, open(os.devnull, "wb") as null:
        began = time.perf_counter()
        child = subprocess.Popen(argv, cwd=folder, stdout=out, stderr=null, stdin=subprocess.DEVNULL,
                                 env=environment)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - began
        child.returncode = os.waitstatus_to_exitcode(status)
    with open(out_path, encoding="utf-8", errors="replace") as out:
        text = out.read()
    if child.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} ended with status {child.returncode}:\n{text}")
    return seconds, usage.ru_maxrss, text


def final_x12(text):
    """The final x12 of a summary or of a plain loop's, scipy's or Octave's answer."""
    for line in text.splitlines():
        words = line.split()
        if "final" in words:
            if "x12" in words:
                return words[words.index("x12") + 1]
            return words[words.index("final") + 1]
    raise RuntimeError("no final state in:\n" + text)


def solve_seconds(text):
    for line in text.splitlines():
        if line.startswith("solve_seconds "):
            return float(line.split()[1])
    return None


def describe(values, unit="s", scale=1.0, digits=3):
    v = [x * scale for x in values]
    return f"{statistics.median(v):.{digits}f} {unit} ({min(v):.{digits}f} .. {max(v):.{digits}f})"


def main():
    root, build = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    memory_rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    here = os.path.join(root, "bench", "whole_run")
    tool = os.path.join(build, "quarvelin")
    plain = os.path.join(build, "bench", "whole_run", "quarvelin_plain_loop")
    octave = shutil.which("octave-cli")
    if octave is None:
        print("whole_run: octave-cli is missing (Debian's octave; scripts/install-deps --all installs it)",
              file=sys.stderr)
        return 1
    variants = [
        ("default (CSV+PNG)", [tool, "simulate", "--out", "run", "--no-progress"], True),
        ("--no-plot", [tool, "simulate", "--out", "run", "--no-progress", "--no-plot"], True),
        ("plain loop", [plain], True),
        ("plain loop + CSV", [plain, "--csv", "run/trajectory.csv"], True),
        ("scipy RK45", ["/usr/bin/python3", os.path.join(here, "scipy_loop.py")], False),
        ("octave ode45", [octave, "--no-gui", "--norc", os.path.join(here, "octave_loop.m")], False),
    ]
    for program in (tool, plain):
        if not os.access(program, os.X_OK):
            print(f"whole_run: build the default preset first ({program} is missing)", file=sys.stderr)
            return 1
    times = {name: [] for name, _, _ in variants}
    solves = {name: [] for name, _, _ in variants}
    folder = tempfile.mkdtemp(prefix="quarvelin-whole-run-")
    try:
        os.makedirs(os.path.join(folder, "run"))
        print(f"whole-run benchmark: {rounds} rounds of {len(variants)} variants, "
              f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the start", flush=True)
        for r in range(rounds):
            order = variants[r % len(variants):] + variants[:r % len(variants)]
            for name, argv, exact in order:
                seconds, _, text = run(argv, folder)
                x12 = final_x12(text)
                if exact and x12 != EXPECTED_X12:
                    raise RuntimeError(f"{name}: final x12 {x12}, not {EXPECTED_X12}")
                if not exact and abs(float(x12) - float(EXPECTED_X12)) > 1e-4:
                    raise RuntimeError(f"{name}: final x12 {x12}, far from {EXPECTED_X12}")
                times[name].append(seconds)
                if solve_seconds(text) is not None:
                    solves[name].append(solve_seconds(text))
            print(f"  round {r + 1}: " + ", ".join(f"{n} {times[n][-1]:.3f}" for n, _, _ in variants), flush=True)

        print("\nwall time of the whole process, median (min .. max) over the rounds:")
        for name, _, _ in variants:
            line = f"  {name:20s} {describe(times[name])}"
            if solves[name]:
                line += f"; the solve alone {describe(solves[name])}"
            print(line)

        def ratio(a, b):
            return [x / y for x, y in zip(times[a], times[b])]

        goals = [
            ("default run / scipy", ratio("default (CSV+PNG)", "scipy RK45"), 0.25),
            ("default run / plain loop + CSV", ratio("default (CSV+PNG)", "plain loop + CSV"), 2.0),
            ("--no-plot / plain loop + CSV", ratio("--no-plot", "plain loop + CSV"), 1.3),
        ]
        print("\nratios of the same round, median (min .. max), and the goals:")
        for name, values, goal in goals:
            met = "met" if statistics.median(values) <= goal else "NOT met"
            print(f"  {name:34s} {describe(values, unit='', digits=3)}   goal <= {goal:g}: {met} "
                  f"(at the median; {sum(v <= goal for v in values)} of {len(values)} rounds)")
        informative = [
            ("default run / scipy's solve alone", [x / y for x, y in zip(times["default (CSV+PNG)"], solves["scipy RK45"])]),
            ("default run / octave", ratio("default (CSV+PNG)", "octave ode45")),
            ("plain loop + CSV / plain loop", ratio("plain loop + CSV", "plain loop")),
        ]
        for name, values in informative:
            print(f"  {name:34s} {describe(values, unit='', digits=3)}")

        # the peak memory of a long run against a short one, with and without the picture
        print(f"\npeak resident memory (ru_maxrss of the child), {memory_rounds} rounds:")
        memory = {(plot, t_end): [] for plot in (True, False) for t_end in ("10", "1000")}
        for r in range(memory_rounds):
            for (plot, t_end), values in memory.items():
                argv = [tool, "simulate", "--out", "run", "--no-progress", "--t-end", t_end]
                if not plot:
                    argv.append("--no-plot")
                _, peak, _ = run(argv, folder)
                values.append(peak)
                os.remove(os.path.join(folder, "run", "trajectory.csv"))
        for plot in (True, False):
            short, long = memory[(plot, "10")], memory[(plot, "1000")]
            values = [b / a for a, b in zip(short, long)]
            met = "met" if statistics.median(values) <= 1.2 else "NOT met"
            label = "with the picture" if plot else "--no-plot"
            print(f"  {label:18s} 10 s {describe(short, 'KiB', digits=0)}, 1000 s {describe(long, 'KiB', digits=0)}")
            print(f"  {'':18s} 1000 s / 10 s {describe(values, unit='', digits=3)}   goal <= 1.2: {met}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
