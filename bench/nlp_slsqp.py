#!/usr/bin/env python3
"""SciPy SLSQP yardstick of nlp_bench (an oracle only; nothing here is part of the library).

usage: nlp_slsqp.py NLP_BENCH SIZE TOL MAXITER NAME...

For each problem the program NLP_BENCH is started as `NLP_BENCH --serve NAME --size SIZE`:
it prints the problem on one line (n, m, maximize flag, start, variable bounds, row
bounds) and then answers evaluation requests on its standard input ("f x..." -> value
and gradient, "c x..." -> row values and the dense Jacobian row by row).  Each problem
is solved with SLSQP (ftol TOL, at most MAXITER iterations): an equality row as one
equality, every finite side of another row as one inequality.  One JSON object per
problem on standard output, with the point reached.
"""
import json
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import minimize

INF = 1e19


class Served:
    def __init__(self, bench, name, size):
        self.p = subprocess.Popen([bench, "--serve", name, "--size", str(size)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  bufsize=1)
        head = self.p.stdout.readline().split()
        self.n, self.m, self.maximize = int(head[0]), int(head[1]), int(head[2]) == 1
        vals = [float(v) for v in head[3:]]
        n, m = self.n, self.m
        self.x0 = np.array(vals[:n])
        self.xl = np.array(vals[n:2 * n])
        self.xu = np.array(vals[2 * n:3 * n])
        self.cl = np.array(vals[3 * n:3 * n + m])
        self.cu = np.array(vals[3 * n + m:3 * n + 2 * m])
        self.nfev = self.ncev = 0
        self.cache = {}

    def ask(self, kind, x):
        self.p.stdin.write(kind + " " + " ".join(repr(float(v)) for v in x) + "\n")
        return np.array([float(v) for v in self.p.stdout.readline().split()])

    def fg(self, x):
        self.nfev += 1
        a = self.ask("f", x)
        s = -1.0 if self.maximize else 1.0
        return s * a[0], s * a[1:]

    def cj(self, x):
        key = x.tobytes()
        if key not in self.cache:
            self.ncev += 1
            a = self.ask("c", x)
            self.cache = {key: (a[:self.m], a[self.m:].reshape(self.m, self.n))}
        return self.cache[key]

    def constraints(self):
        out = []
        eq = [i for i in range(self.m) if self.cl[i] == self.cu[i]]
        lo = [i for i in range(self.m) if self.cl[i] != self.cu[i] and self.cl[i] > -INF]
        hi = [i for i in range(self.m) if self.cl[i] != self.cu[i] and self.cu[i] < INF]
        if eq:
            out.append({"type": "eq", "fun": lambda x: self.cj(x)[0][eq] - self.cl[eq],
                        "jac": lambda x: self.cj(x)[1][eq]})
        if lo:
            out.append({"type": "ineq", "fun": lambda x: self.cj(x)[0][lo] - self.cl[lo],
                        "jac": lambda x: self.cj(x)[1][lo]})
        if hi:
            out.append({"type": "ineq", "fun": lambda x: self.cu[hi] - self.cj(x)[0][hi],
                        "jac": lambda x: -self.cj(x)[1][hi]})
        return out

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def run(bench, name, size, tol, maxiter):
    s = Served(bench, name, size)
    lo = [None if v <= -INF else v for v in s.xl]
    hi = [None if v >= INF else v for v in s.xu]
    t0 = time.perf_counter()
    try:
        r = minimize(s.fg, s.x0, jac=True, method="SLSQP", bounds=list(zip(lo, hi)),
                     constraints=s.constraints(), options={"ftol": tol, "maxiter": maxiter})
        out = {"problem": name, "success": bool(r.success), "status": int(r.status),
               "nit": int(getattr(r, "nit", 0)), "nfev": s.nfev, "ncev": s.ncev,
               "time": time.perf_counter() - t0, "x": [float(v) for v in r.x]}
    except Exception as e:  # a problem the method cannot take is reported, not fatal
        out = {"problem": name, "success": False, "error": str(e),
               "time": time.perf_counter() - t0}
    s.close()
    print(json.dumps(out), flush=True)


def main():
    bench, size, tol, maxiter = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    for name in sys.argv[5:]:
        run(bench, name, size, tol, maxiter)


if __name__ == "__main__":
    main()
