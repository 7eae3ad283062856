#!/usr/bin/python3
"""Speed at equal accuracy: for each point of another tool's work-precision curve, the time
our solver needs for the same final-state error (interpolated log-log along our curve), and the
ratio of the two times (least times of the repetitions; the ratio's range uses the other
ends). Also the derivative evaluations beside RK4 at 1 ms at tolerances 1e-6 and looser.

    /usr/bin/python3 compare.py simulator.csv scipy.csv octave.csv
"""
import csv
import math
import sys


def read(path):
    rows = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            rows.setdefault(row["method"], []).append(row)
    return rows


def curve(rows):
    """(log error, log seconds_min, log seconds_max), ordered by error, monotone in time."""
    points = sorted((float(r["error"]), float(r["seconds_min"]), float(r["seconds_max"]))
                    for r in rows if float(r["error"]) > 0)
    return [(math.log(e), math.log(lo), math.log(hi)) for e, lo, hi in points]


def time_at(points, error):
    """Our least and largest time at `error`, or None outside our curve's range."""
    le = math.log(error)
    for (e0, lo0, hi0), (e1, lo1, hi1) in zip(points, points[1:]):
        if e0 <= le <= e1:
            w = 0 if e1 == e0 else (le - e0) / (e1 - e0)
            return math.exp(lo0 + w * (lo1 - lo0)), math.exp(hi0 + w * (hi1 - hi0))
    return None


def main():
    ours = read(sys.argv[1])
    others = {}
    for path in sys.argv[2:]:
        others.update(read(path))
    for solver in ("dopri5", "bdf"):
        points = curve(ours[solver])
        print(f"\nat equal final-state error: {solver} against")
        print(f"  {'method':16} {'tol':>7} {'error':>10} {'its s':>10} {solver + ' s':>19} {'faster':>14}")
        for method in ("scipy-RK45", "scipy-DOP853", "scipy-LSODA", "octave-ode45"):
            for r in others.get(method, []):
                error = float(r["error"])
                mine = time_at(points, error)
                if mine is None:
                    continue
                theirs_lo, theirs_hi = float(r["seconds_min"]), float(r["seconds_max"])
                print(f"  {method:16} {r['tolerance']:>7} {error:10.2e} {theirs_lo:10.4f} "
                      f"{mine[0]:8.5f} .. {mine[1]:8.5f} {theirs_lo / mine[1]:6.0f} .. {theirs_hi / mine[0]:<6.0f}")
    rk4 = ours["rk4-1ms"][0]
    rk4_calls = int(rk4["evaluations"])
    print(f"\nderivative evaluations beside rk4 at 1 ms ({rk4_calls}, error {float(rk4['error']):.2e}):")
    for solver in ("dopri5", "bs23", "bdf"):
        for r in ours[solver]:
            if float(r["tolerance"]) >= 1e-6:
                n = int(r["evaluations"])
                print(f"  {solver:7} tol {r['tolerance']:>6}: {n:6d} ({n / rk4_calls:.2f} of rk4's), "
                      f"with the major steps' calls {n + int(r['major_calls']):6d}, error {float(r['error']):.2e}")


if __name__ == "__main__":
    main()
