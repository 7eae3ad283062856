#!/usr/bin/python3
"""The default closed loop solved by scipy's solve_ivp (RK45, its default tolerances unless
given) with the states on a 1 ms output grid (t_eval), writing no file: one alternative of the
whole-run benchmark. The right-hand side is the one of bench/work_precision/scipy_closed_loop.py,
written from the model's equations. Prints the solve's own wall time and the final state.

    /usr/bin/python3 scipy_loop.py [--t-end T] [--rtol R --atol A]
"""
import argparse
import os
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "work_precision"))
from scipy_closed_loop import rhs  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--t-end", type=float, default=10.0)
    parser.add_argument("--rtol", type=float)
    parser.add_argument("--atol", type=float)
    args = parser.parse_args()
    tolerances = {}
    if args.rtol is not None:
        tolerances["rtol"] = args.rtol
    if args.atol is not None:
        tolerances["atol"] = args.atol
    grid = np.arange(0, round(args.t_end / 0.001) + 1) * 0.001
    began = time.perf_counter()
    sol = solve_ivp(rhs, (0.0, grid[-1]), [0.0] * 6, method="RK45", t_eval=grid, **tolerances)
    seconds = time.perf_counter() - began
    if not sol.success:
        print(f"scipy_loop: solve_ivp failed: {sol.message}", file=sys.stderr)
        return 1
    print(f"solve_seconds {seconds!r}")
    print("t " + repr(float(sol.t[-1])) + " final " + " ".join(repr(float(v)) for v in sol.y[:, -1]))
    print(f"rows {sol.t.size} evaluations {sol.nfev}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
