#!/usr/bin/env python3
"""SciPy yardstick of tr_bench (an oracle only; nothing here is part of the library).

usage: tr_scipy.py TR_BENCH NAME...

For each problem the program TR_BENCH is started as `TR_BENCH --serve NAME`: it prints
the problem (n, start, bounds) and then answers evaluation requests on its standard input
("f x..." -> value and gradient, "h x..." -> the Hessian row by row).  Unconstrained
problems are solved with trust-exact and trust-krylov, problems with a finite bound with
L-BFGS-B.  One JSON object per run on standard output.
"""
import json
import subprocess
import sys
import time

import numpy as np
from scipy.optimize import minimize

INF = 1e19


class Served:
    def __init__(self, bench, name):
        self.p = subprocess.Popen([bench, "--serve", name], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        head = self.p.stdout.readline().split()
        self.n = int(head[0])
        vals = [float(v) for v in head[1:]]
        n = self.n
        self.x0 = np.array(vals[:n])
        self.xl = np.array(vals[n:2 * n])
        self.xu = np.array(vals[2 * n:3 * n])
        self.bounded = bool(np.any(self.xl > -INF) or np.any(self.xu < INF))

    def ask(self, kind, x):
        self.p.stdin.write(kind + " " + " ".join(repr(float(v)) for v in x) + "\n")
        return np.array([float(v) for v in self.p.stdout.readline().split()])

    def fg(self, x):
        a = self.ask("f", x)
        return a[0], a[1:]

    def hess(self, x):
        return self.ask("h", x).reshape(self.n, self.n)

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def run(bench, name, method):
    s = Served(bench, name)
    kw = {"jac": True, "method": method}
    if method in ("trust-exact", "trust-krylov"):
        kw["hess"] = s.hess
        kw["options"] = {"gtol": 1e-8, "maxiter": 3000}
    else:
        lo = [None if v <= -INF else v for v in s.xl]
        hi = [None if v >= INF else v for v in s.xu]
        kw["bounds"] = list(zip(lo, hi))
        kw["options"] = {"gtol": 1e-10, "ftol": 1e-15, "maxiter": 15000, "maxfun": 15000}
    t0 = time.perf_counter()
    try:
        r = minimize(s.fg, s.x0, **kw)
        out = {"problem": name, "method": method, "success": bool(r.success),
               "nit": int(getattr(r, "nit", 0)), "nfev": int(getattr(r, "nfev", 0)),
               "njev": int(getattr(r, "njev", 0)), "nhev": int(getattr(r, "nhev", 0)),
               "fun": float(r.fun), "time": time.perf_counter() - t0}
    except Exception as e:  # a method that cannot run on a problem is reported, not fatal
        out = {"problem": name, "method": method, "success": False, "error": str(e)}
    s.close()
    print(json.dumps(out), flush=True)


def main():
    bench = sys.argv[1]
    for name in sys.argv[2:]:
        s = Served(bench, name)
        bounded = s.bounded
        s.close()
        for method in (["L-BFGS-B"] if bounded else ["trust-exact", "trust-krylov"]):
            run(bench, name, method)


if __name__ == "__main__":
    main()
