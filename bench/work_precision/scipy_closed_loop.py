#!/usr/bin/python3
"""The default closed loop written directly from the model's equations (the controller's
computed drive and the plant's motion, both with Coulomb friction against the slide's
velocity), solved by scipy's solve_ivp with RK45, DOP853 and LSODA at tolerances 1e-3 .. 1e-10.
Prints CSV rows: method, tolerance, final-state error against the reference, wall time (least
and largest over the repetitions), derivative evaluations, steps.

    /usr/bin/python3 scipy_closed_loop.py REFERENCE.json [REPETITIONS]
"""
import json
import math
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp

G, L3, LS, M2, M3 = 9.81, 0.5, 0.25, 2.0, 0.5
I3S3 = M3 * L3 * L3 / 12
MII, B = 0.1, 0.5
GAIN = 100.0  # the controller's K = diag(100, 100) for position, velocity and integral


def sign(v):
    return 1.0 if v > 0 else -1.0 if v < 0 else 0.0


def demand(t):
    """The "sine" demand: x12d = 0.1 + 0.2 sin(pi t / 2), fi23d = 0.4 sin(pi t)."""
    ws, wa = math.pi / 2, math.pi
    qd = (0.1 + 0.2 * math.sin(ws * t), 0.4 * math.sin(wa * t))
    qdt = (0.2 * ws * math.cos(ws * t), 0.4 * wa * math.cos(wa * t))
    qdtt = (-0.2 * ws * ws * math.sin(ws * t), -0.4 * wa * wa * math.sin(wa * t))
    return qd, qdt, qdtt


def friction_solve(A, rhs):
    """The answer for a normal force N >= 0 (friction +mu N), else the one with -mu N."""
    x = np.linalg.solve(A, rhs)
    if x[4] >= 0:
        return x
    A = A.copy()
    A[0, 4] = -A[0, 4]
    return np.linalg.solve(A, rhs)


def rhs(t, y):
    x12, fi, x12t, fit, e1, e2 = y
    qd, qdt, qdtt = demand(t)
    mu = MII * sign(x12t)
    c, s = math.cos(fi), math.sin(fi)
    # controller: the accelerations it demands, then the drive that gives them
    e = (qd[0] - x12, qd[1] - fi)
    et = (qdt[0] - x12t, qdt[1] - fit)
    a1 = qdtt[0] + GAIN * et[0] + GAIN * e[0] + GAIN * e1
    a2 = qdtt[1] + GAIN * et[1] + GAIN * e[1] + GAIN * e2
    # unknowns F12, M23, X, Y, N
    A = np.array([[-1.0, 0.0, -1.0, 0.0, mu],
                  [0.0, 0.0, 0.0, -1.0, -1.0],
                  [0.0, 0.0, 1.0, 0.0, 0.0],
                  [0.0, 0.0, 0.0, 1.0, 0.0],
                  [0.0, -1.0, -LS * c, -LS * s, 0.0]])
    r = np.array([-B * x12t - M2 * a1,
                  -M2 * G,
                  M3 * LS * s * fit * fit - M3 * a1 - M3 * LS * c * a2,
                  -M3 * LS * c * fit * fit - M3 * G - M3 * LS * s * a2,
                  -I3S3 * a2])
    drive = friction_solve(A, r)
    F12, M23 = drive[0], drive[1]
    # plant: unknowns x12tt, fi23tt, X, Y, N
    A = np.array([[M2, 0.0, -1.0, 0.0, mu],
                  [0.0, 0.0, 0.0, -1.0, -1.0],
                  [M3, M3 * LS * c, 1.0, 0.0, 0.0],
                  [0.0, M3 * LS * s, 0.0, 1.0, 0.0],
                  [0.0, I3S3, -LS * c, -LS * s, 0.0]])
    r = np.array([-B * x12t + F12,
                  -M2 * G,
                  M3 * LS * s * fit * fit,
                  -M3 * LS * c * fit * fit - M3 * G,
                  M23])
    motion = friction_solve(A, r)
    return [x12t, fit, motion[0], motion[1], e[0], e[1]]


def main():
    reference = np.array(json.load(open(sys.argv[1]))["final"])
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("method,tolerance,error,seconds_min,seconds_max,evaluations,steps", flush=True)
    for method in ("RK45", "DOP853", "LSODA"):
        for k in range(3, 11):
            tol = 10.0 ** -k
            times = []
            for _ in range(repetitions):
                began = time.perf_counter()
                sol = solve_ivp(rhs, (0.0, 10.0), [0.0] * 6, method=method, rtol=tol, atol=tol)
                times.append(time.perf_counter() - began)
            error = float(np.max(np.abs(sol.y[:, -1] - reference))) if sol.success else float("nan")
            print(f"scipy-{method},{tol:g},{error:.6e},{min(times):.6e},{max(times):.6e},"
                  f"{sol.nfev},{sol.t.size - 1}", flush=True)


if __name__ == "__main__":
    main()
