"""The benchmark suite: every array function against NumPy, numexpr and Numba, one table.

    bash scripts/bench.sh [--quick]        # makes .venv-bench, installs the package, runs this

Each column set is measured by its own child process, all alive for the whole run:
  tarvix at one worker (TARVIX_NUM_THREADS=1), on 2 cores (TARVIX_NUM_THREADS=2, pinned to
  cores 0 and 1) and on all cores (the default); the one-thread peers (NumPy, numexpr at 1
  thread, Numba @njit); the two-thread peers (numexpr at 2 threads, Numba prange), pinned to
  cores 0 and 1 as well. The parent takes one function at a time through every child in turn
  (the tarvix ones in several rounds), so that the columns of a row are measured seconds apart.
  Figures are medians of repeated runs after a warm-up call.
"""

import argparse
import datetime
import gc
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402

from cases import CASES  # noqa: E402

TWO_CORES = {0, 1}
# Peer column -> the peers child that measures it (its thread count), the kind of peer
# (cases.PEER_KINDS), and its name in the notes below the table.
PEER_COLUMNS = {
    "numpy": (1, "numpy", "NumPy"),
    "careful": (1, "careful", "NumPy careful"),
    "numexpr1": (1, "numexpr", "numexpr 1 thread"),
    "numexpr2": (2, "numexpr", "numexpr 2 threads"),
    "njit": (1, "njit", "Numba njit"),
    "prange": (2, "prange", "Numba prange 2 threads"),
}


# --- Measurement ------------------------------------------------------------------------------

def measure(call, quick):
    """Median seconds of a call after one warm-up call, whose time is returned apart."""
    min_runs, max_runs, budget = (2, 3, 0.5) if quick else (3, 5, 1.0)
    start = time.perf_counter()
    r = call()
    first = time.perf_counter() - start
    del r
    times = []
    while len(times) < max_runs and (len(times) < min_runs or sum(times) < budget):
        start = time.perf_counter()
        r = call()
        times.append(time.perf_counter() - start)
        del r  # the result is freed outside the timed span, for every contender alike
    return {"median": statistics.median(times), "runs": len(times), "first": first}


def _ordered(bits):
    return bits if bits >= 0 else -(1 << 63) - bits


def compare(ours, theirs):
    """Bit for bit, any NaN matching any NaN: how many elements differ, and by how many ulp."""
    ours, theirs = np.asarray(ours, dtype=np.float64), np.asarray(theirs, dtype=np.float64)
    if ours.shape != theirs.shape:
        return {"identical": False, "shape": [list(ours.shape), list(theirs.shape)]}
    nan_a, nan_b = np.isnan(ours), np.isnan(theirs)
    a, b = ours.view(np.int64), theirs.view(np.int64)
    differ = (a != b) & ~(nan_a & nan_b)
    numbers = differ & ~nan_a & ~nan_b
    ulp = max((abs(_ordered(int(x)) - _ordered(int(y)))
               for x, y in zip(a[numbers], b[numbers])), default=0)
    return {"identical": not differ.any(), "differ": int(differ.sum()), "of": int(ours.size),
            "nan": int((nan_a != nan_b).sum()), "ulp": ulp}


def native_function(case):
    from tarvix_native import _tarvix_native as native

    return getattr(getattr(native, case.submodule), case.name, None)


def timed_calls(call, batches, per_batch):
    """Median time of one call in microseconds, from batches of back-to-back calls."""
    clock = time.perf_counter_ns
    samples = []
    for _ in range(batches):
        start = clock()
        for _ in range(per_batch):
            call()
        samples.append((clock() - start) / per_batch)
    return statistics.median(samples) / 1000.0


def after_idle(call, samples):
    """Times of single calls each made after 1 s of idle, in microseconds."""
    times = []
    for _ in range(samples):
        time.sleep(1.0)
        start = time.perf_counter_ns()
        call()
        times.append((time.perf_counter_ns() - start) / 1000.0)
    return times


# --- Children ---------------------------------------------------------------------------------
# Every column set is a child process that lives for the whole run and measures on request, so
# that the parent can take the columns of one function in turn, seconds apart.

class TarvixChild:
    def __init__(self, quick):
        from tarvix_native._tarvix_native import gradient as g

        self.quick, self.g = quick, g
        self.two, self.one = np.array([10.0, 20.0]), np.array([10.0])
        start = time.perf_counter_ns()
        g.rad_lat_wgs84_array(self.two)  # the first call of the process
        self.first_call = (time.perf_counter_ns() - start) / 1000.0
        self.case, self.args = None, None

    def row(self, case):
        f = native_function(case)
        if f is None:
            return None
        if self.case is not case:
            self.case, self.args = None, None  # frees the previous inputs first
            self.case, self.args = case, case.inputs("quick" if self.quick else "full")
        args = self.args
        return measure(lambda: f(*args), self.quick)

    def small(self):
        g, one, two = self.g, self.one, self.two
        self.case, self.args = None, None
        batches, per_batch = (20, 200) if self.quick else (100, 500)
        calls = {
            "hypot": lambda: math.hypot(3.0, 4.0),
            "scalar": lambda: g.rad_lat_wgs84_scalar(10.0),
            "empty1": lambda: np.empty(1),
            "array1": lambda: g.rad_lat_wgs84_array(one),
            "array2": lambda: g.rad_lat_wgs84_array(two),
        }
        small = {name: timed_calls(call, batches, per_batch) for name, call in calls.items()}
        idle = 2 if self.quick else 5
        small["hypot_idle"] = after_idle(calls["hypot"], idle)  # the machine's own wake-up
        small["array1_idle"] = after_idle(calls["array1"], idle)
        small["array2_idle"] = after_idle(calls["array2"], idle)
        return {"first_call": self.first_call, "small": small}


class PeersChild:
    """The one-thread peers (threads=1) or the two-thread ones (threads=2)."""

    def __init__(self, threads, quick):
        import numba
        import numexpr

        import peers_numba
        import peers_numexpr

        self.quick, self.threads = quick, threads
        peers_numexpr.set_threads(threads)
        peers_numba.set_threads(threads)
        self.columns = {column: kind for column, (n, kind, _) in PEER_COLUMNS.items()
                        if n == threads}
        self.versions = {"numpy": np.__version__, "numexpr": numexpr.__version__,
                         "numba": numba.__version__}

    def row(self, case):
        ours = native_function(case)
        sample = case.inputs("sample")
        reference = ours(*sample) if ours is not None else None
        args = case.inputs("quick" if self.quick else "full")
        row = {}
        for column, kind in self.columns.items():
            f = case.peer(kind)
            if f is None:
                continue
            cell = measure(lambda: f(*args), self.quick)
            if reference is not None:
                cell["same"] = compare(reference, f(*sample))
            row[column] = cell
        return row

    def small(self):
        import numba

        result = {"versions": self.versions}
        if self.threads == 1:
            result["floors"] = numpy_floors(self.quick)
        else:
            result["versions"]["numba_layer"] = numba.threading_layer()
        return result


def serve(kind, quick):
    """A child's loop: one JSON request per line on stdin, one JSON reply per line."""
    replies = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)  # anything else printed goes to standard error
    child = TarvixChild(quick) if kind == "tarvix" else PeersChild(int(kind[-1]), quick)
    gc.disable()
    by_name = {case.name: case for case in CASES}
    for line in sys.stdin:
        request = json.loads(line)
        if request["do"] == "row":
            reply = child.row(by_name[request["case"]])
        else:
            reply = child.small()
        replies.write(json.dumps(reply) + "\n")
        replies.flush()


def numpy_floors(quick):
    n = 1_000_000 if quick else 10_000_000
    x = np.random.default_rng(1).uniform(0.0, 1.0, n)
    floors = {"copy_n": n, "copy": measure(lambda: x.copy(), quick)["median"]}
    # NumPy's vector functions, per element, on the ranges of the C library loop.
    rng = np.random.default_rng(2)
    m = 1 << 16
    out = np.empty(m)
    vector = {}
    for name, f, lo, hi in (("exp", np.exp, -2.0, 6.0), ("log", np.log, 0.01, 1.0),
                            ("sin", np.sin, -1.39, 4.9), ("cos", np.cos, -1.5708, 1.5708),
                            ("tan", np.tan, -1.5707, 1.5707), ("acos", np.arccos, -1.0, 1.0)):
        v = rng.uniform(lo, hi, m)
        vector[name] = timed_calls(lambda: f(v, out=out), 20, 50) * 1000.0 / m
    # acos on the clamped arguments of a daylight grid, 365 days by 180 latitudes.
    from constants import DAY_ANGLE, DAY_PHASE, DECL_AMPLITUDE, DEG

    days, lats = np.arange(1.0, 366.0), np.linspace(-90.0, 90.0, 180)
    decl = np.sin(days * DAY_ANGLE - DAY_PHASE) * DECL_AMPLITUDE
    c = np.clip(np.tan(decl)[:, None] * -np.tan(lats * DEG)[None, :], -1.0, 1.0).reshape(-1)
    out = np.empty_like(c)
    vector["acos_daylight"] = timed_calls(lambda: np.arccos(c, out=out), 20, 50) * 1000.0 / c.size
    floors["numpy_vector_ns"] = vector
    return floors


# --- Parent -----------------------------------------------------------------------------------

class ChildProcess:
    """A child process that lives for the whole run, placed like `taskset -c 0,1` or let loose
    on every core, answering one JSON request per line with one JSON line. It gets the
    environment of this process without the pool's settings, then `env`, and OpenBLAS on one
    thread: no contender uses BLAS, and its threads would only spin beside them after the
    import."""

    def __init__(self, label, cmd, env, cores=None):
        full_env = {k: v for k, v in os.environ.items()
                    if k not in ("TARVIX_NUM_THREADS", "TARVIX_NUM_CPUS")}
        full_env.update(env)
        full_env["OPENBLAS_NUM_THREADS"] = "1"
        allowed = cores or os.sched_getaffinity(0)
        self.label = label
        self.proc = subprocess.Popen(cmd, env=full_env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True,
                                     preexec_fn=lambda: os.sched_setaffinity(0, allowed))

    def ask(self, **request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise SystemExit(f"benchmark child {self.label} failed with status "
                             f"{self.proc.wait()}")
        return json.loads(line)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class Child(ChildProcess):
    """One column set of the table: `kind` is "tarvix", "peers1" or "peers2"."""

    def __init__(self, key, kind, quick, env, cores=None):
        cmd = [sys.executable, os.path.abspath(__file__), "--child", kind]
        if quick:
            cmd.append("--quick")
        cache = os.environ.get("NUMBA_CACHE_DIR",
                               os.path.join(ROOT, "build", "bench-numba-cache"))
        env = {"NUMBA_CACHE_DIR": cache, **env}
        super().__init__(key, cmd, env, cores)
        self.key = key


def median_cell(cells):
    """One tarvix cell from its rounds: the median of the rounds' medians."""
    return {"median": statistics.median(c["median"] for c in cells),
            "runs": sum(c["runs"] for c in cells), "first": cells[0]["first"]}


def measure_all(children, rounds):
    """Every function's columns, one function at a time: the tarvix columns in `rounds` rounds
    taken in turn, the peers once, after the first round; then the small calls and the floors,
    one child after the other."""
    tarvix = [c for c in children if c.key.startswith("tarvix")]
    peers = [c for c in children if c.key.startswith("peers")]
    results = {c.key: {"rows": {}} for c in children}
    for case in CASES:
        print(f"measuring: {case.name} ...", file=sys.stderr, flush=True)
        cells = {c.key: [] for c in tarvix}
        for r in range(rounds):
            for child in tarvix:
                cell = child.ask(do="row", case=case.name)
                if cell is not None:
                    cells[child.key].append(cell)
                time.sleep(0.2)  # the last contender's idle threads go to sleep meanwhile
            if r == 0:
                for child in peers:
                    results[child.key]["rows"][case.name] = child.ask(do="row", case=case.name)
                    time.sleep(0.2)
        for key, runs in cells.items():
            if runs:
                results[key]["rows"][case.name] = median_cell(runs)
    print("measuring: small calls and floors ...", file=sys.stderr, flush=True)
    for child in children:
        results[child.key].update(child.ask(do="small"))
        child.close()
    return results


def libm_floor():
    """Builds and runs the C library loop; ns per call, or None without a compiler."""
    cxx = os.environ.get("CXX", "g++")
    if shutil.which(cxx) is None:
        return None, f"{cxx} not found"
    out_dir = os.path.join(ROOT, "build", "bench-floor")
    os.makedirs(out_dir, exist_ok=True)
    exe = os.path.join(out_dir, "libm_floor")
    flags = ["-std=c++20", "-O2", "-ffp-contract=off"]
    subprocess.run([cxx, *flags, "-o", exe, os.path.join(HERE, "libm_floor.cpp"), "-lm"],
                   check=True)
    version = subprocess.run([cxx, "--version"], capture_output=True,
                             text=True).stdout.splitlines()[0]
    lines = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
    return {ln.split()[0]: float(ln.split()[1]) for ln in lines.splitlines()}, \
        f"{version}, {' '.join(flags)}"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def git_commit():
    proc = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                          capture_output=True, text=True)
    return proc.stdout.strip() or "unknown"


def ms(cell):
    return cell["median"] * 1e3


def fmt_ms(value):
    if value is None:
        return "n/a"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def fmt_ratio(value):
    return "" if value is None else f"{value:.2f}"


def print_table(header, rows, left=1):
    """A pipe table, aligned; the first `left` columns left-aligned."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]

    def line(cells):
        return "| " + " | ".join(
            str(c).ljust(w) if i < left else str(c).rjust(w)
            for i, (c, w) in enumerate(zip(cells, widths))) + " |"

    print(line(header))
    print("|" + "|".join("-" * (w + 2) if i < left else "-" * (w + 1) + ":"
                         for i, w in enumerate(widths)) + "|")
    for r in rows:
        print(line(r))


def peer_cell(cell):
    if cell is None:
        return "-"
    same = cell.get("same")
    mark = "" if same is None else (" =" if same["identical"] else " ~")
    return fmt_ms(ms(cell)) + mark


def print_preamble(mode, machine, results):
    """The run, the machine, the software and the method."""
    v = results["peers1"]["versions"]
    print(f"tarvix benchmark, {mode} mode, {machine['date']}, commit {machine['commit']}")
    print(f"machine: {machine['cpu']}, {machine['cores']} cores ({machine['usable']} usable), "
          f"{machine['memory']}; kernel {machine['kernel']}; transparent huge pages "
          f"{machine['thp']}")
    print(f"load average (1, 5, 15 min): {machine['load_start']} at start, "
          f"{machine['load_end']} at end")
    print(f"software: Python {platform.python_version()}, NumPy {v['numpy']}, "
          f"numexpr {v['numexpr']}, Numba {v['numba']} "
          f"(threading layer {results['peers2']['versions']['numba_layer']})")
    runs = "2-3" if mode == "quick" else "3-5"
    rounds = machine["rounds"]
    print(f"method: milliseconds, median of {runs} runs after one warm-up call, each column set "
          f"in its own process; '2 cores' and every 2-thread peer pinned to cores 0 and 1")
    if rounds > 1:
        print(f"tarvix columns: the median of {rounds} rounds; the columns of one function are "
              "taken in turn, seconds apart, by child processes that live for the whole run")


def throughput_row(case, size, ours, peers, floors, libm):
    """One function's cells: ours at 1 worker, on 2 cores and on all, each peer, and the
    ratios."""
    a, b, c = (None if o is None else ms(o) for o in ours)
    # Lead: the fastest peer against us on 2 cores; one thread against one for a function
    # that runs in the caller's thread.
    if case.one_thread:
        pool = [ms(peers[k]) for k in ("numpy", "careful", "numexpr1", "njit") if k in peers]
        lead = None if a is None else min(pool) / a
    else:
        pool = [ms(p) for p in peers.values()]
        lead = None if b is None else min(pool) / b
    vs_numpy = None if a is None or "numpy" not in peers else ms(peers["numpy"]) / a
    scaling = None if a is None or b is None else a / b
    floor = None
    if b is not None and case.floor == "copy":
        floor_ms = floors["copy"] * 1e3 * case.out_len(size) / floors["copy_n"]
        floor = b / floor_ms
    elif b is not None and case.floor == "acos" and libm:
        floor = b / (libm["acos_daylight"] * 1e-6 * case.out_len(size) / 2)
    return [case.name + (" +" if case.one_thread else ""), case.label(size),
            fmt_ms(a), fmt_ms(b), fmt_ms(c), *(peer_cell(peers.get(k)) for k in PEER_COLUMNS),
            fmt_ratio(lead), fmt_ratio(vs_numpy), fmt_ratio(scaling), fmt_ratio(floor)]


def difference_notes(case, peers):
    """A line for each way in which peers' results differ from ours on the sample."""
    differences = {}  # text -> the peers it describes
    for column, (_, _, name) in PEER_COLUMNS.items():
        same = (peers.get(column) or {}).get("same")
        if same and not same["identical"]:
            if "shape" in same:
                text = f"shape {same['shape'][1]}, ours {same['shape'][0]}"
            else:
                text = f"{same['differ']} of {same['of']} elements differ"
                if same["ulp"]:
                    text += f", by up to {same['ulp']} ulp"
                if same["nan"]:
                    text += f", {same['nan']} NaN against a number"
            differences.setdefault(text, []).append(name)
    return [f"- {case.name}, {', '.join(who)}: {text}" for text, who in differences.items()]


def throughput_table(results, quick, ncpu, libm):
    """The table of every function against its peers, its legend and the notes on results
    that differ."""
    tarvix = [results[k] for k in ("tarvix1", "tarvix2", "tarvixall")]
    p1, p2 = results["peers1"], results["peers2"]
    rows, notes, missing = [], [], []
    for case in CASES:
        size = case.sizes["quick" if quick else "full"]
        ours = [r["rows"].get(case.name) for r in tarvix]
        if ours[0] is None:
            missing.append(case.name)
        peers = {**p1["rows"].get(case.name, {}), **p2["rows"].get(case.name, {})}
        rows.append(throughput_row(case, size, ours, peers, p1["floors"], libm))
        notes += difference_notes(case, peers)

    header = ["function", "size", "1 worker", "2 cores", f"all {ncpu}", "NumPy",
              "NumPy careful", "numexpr 1", "numexpr 2", "njit 1", "prange 2",
              "lead", "NumPy/1w", "1w/2c", "floor"]
    print_table(header, rows, left=2)
    print()
    print("= bit-identical to ours on a sample, ~ not (below); - the formula does not fit the "
          "tool; n/a not in the installed module.")
    print("lead: fastest peer's time / ours on 2 cores (+: one thread, against ours at 1 "
          "worker); NumPy/1w: plain NumPy / ours at 1 worker; 1w/2c: speed-up on 2 cores;")
    print("floor: ours on 2 cores / the floor: x.copy() per output byte (memory-bound rows), "
          "one C library acos per element on 2 workers, at its cost on a daylight grid's "
          "arguments (max_daylight_grid).")
    if missing:
        print(f"n/a (not in the installed module yet): {', '.join(missing)}")
    if notes:
        print()
        print("Results that differ from ours on the sample:")
        print("\n".join(notes))


def calls_table(results, ncpu):
    """The first call of each tarvix process, and small calls back to back and after idle."""
    tarvix = [results[k] for k in ("tarvix1", "tarvix2", "tarvixall")]
    print("Calls in microseconds (median; after idle: median / max of "
          f"{len(tarvix[0]['small']['array1_idle'])} calls, each after 1 s of sleep)")
    rows = [["first call of the process (2 elements)"] +
            [f"{r['first_call']:.1f}" for r in tarvix]]
    for key, text in (("hypot", "math.hypot(3.0, 4.0)"),
                      ("scalar", "rad_lat_wgs84_scalar(10.0)"),
                      ("empty1", "numpy.empty(1)"),
                      ("array1", "rad_lat_wgs84_array, 1 element, back to back"),
                      ("array2", "rad_lat_wgs84_array, 2 elements, back to back")):
        rows.append([text] + [f"{r['small'][key]:.3f}" for r in tarvix])
    for key, text in (("hypot_idle", "math.hypot(3.0, 4.0), after 1 s idle"),
                      ("array1_idle", "rad_lat_wgs84_array, 1 element, after 1 s idle"),
                      ("array2_idle", "rad_lat_wgs84_array, 2 elements, after 1 s idle")):
        rows.append([text] + [
            f"{statistics.median(r['small'][key]):.1f} / {max(r['small'][key]):.1f}"
            for r in tarvix])
    print_table(["call", "1 worker", "2 cores", f"all {ncpu}"], rows)


def floors_table(floors, libm, libm_note):
    """x.copy()'s bandwidth, and the C library's and NumPy's cost per element of each
    function."""
    copy_ms = floors["copy"] * 1e3
    n = floors["copy_n"]
    gbs = 2 * 8 * n / floors["copy"] / 1e9
    print(f"Floors: x.copy() of {n:.0e} doubles: {copy_ms:.1f} ms "
          f"({gbs:.1f} GB/s read + written, one fresh array)")
    vector = floors["numpy_vector_ns"]
    rows = []
    for name, text in (("exp", "exp"), ("log", "log"), ("sin", "sin"), ("cos", "cos"),
                       ("tan", "tan"), ("acos", "acos"),
                       ("acos_daylight", "acos, on a daylight grid's arguments")):
        c_lib = f"{libm[name]:.1f}" if libm else "n/a"
        rows.append([text, c_lib, f"{vector[name]:.2f}"])
    print_table(["function", "C library, ns per call", "NumPy vector, ns per element"], rows)
    print(f"(C library: {libm_note})")


def report(mode, machine, results, libm, libm_note):
    """The run's description, then the throughput, calls and floors tables."""
    print_preamble(mode, machine, results)
    print()
    throughput_table(results, mode == "quick", machine["cores"], libm)
    print()
    calls_table(results, machine["cores"])
    print()
    floors_table(results["peers1"]["floors"], libm, libm_note)


def machine_info():
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            thp = next(w.strip("[]") for w in f.read().split() if w.startswith("["))
    except (OSError, StopIteration):
        thp = "unknown"
    pages = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "commit": git_commit(), "cpu": cpu_model(), "cores": os.cpu_count(),
        "usable": len(os.sched_getaffinity(0)), "memory": f"{pages / 2 ** 30:.0f} GiB",
        "kernel": platform.release(), "thp": thp,
        "load_start": " ".join(f"{x:.2f}" for x in os.getloadavg()),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="development run: sizes divided by 10, fewer repeats")
    parser.add_argument("--rounds", type=int, default=None,
                        help="rounds of the tarvix columns (default 3, quick mode 1)")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        serve(args.child, args.quick)
        return

    if args.rounds is None:
        args.rounds = 1 if args.quick else 3
    if args.rounds < 1:
        raise SystemExit("--rounds must be at least 1")
    if not TWO_CORES <= os.sched_getaffinity(0):
        raise SystemExit("cores 0 and 1 must be usable for the 2-core columns")
    machine = machine_info()
    machine["rounds"] = args.rounds
    libm, libm_note = libm_floor()
    one = {"OMP_NUM_THREADS": "1", "NUMBA_NUM_THREADS": "1", "NUMEXPR_NUM_THREADS": "1",
           "TARVIX_NUM_THREADS": "1"}
    two = {"OMP_NUM_THREADS": "2", "NUMBA_NUM_THREADS": "2", "NUMEXPR_NUM_THREADS": "2",
           "TARVIX_NUM_THREADS": "1"}
    children = [
        Child("tarvix1", "tarvix", args.quick, {"TARVIX_NUM_THREADS": "1"}),
        Child("tarvix2", "tarvix", args.quick, {"TARVIX_NUM_THREADS": "2"}, TWO_CORES),
        Child("tarvixall", "tarvix", args.quick, {}),
        Child("peers1", "peers1", args.quick, one),
        Child("peers2", "peers2", args.quick, two, TWO_CORES),
    ]
    results = measure_all(children, args.rounds)
    machine["load_end"] = " ".join(f"{x:.2f}" for x in os.getloadavg())
    report("quick" if args.quick else "full", machine, results, libm, libm_note)


if __name__ == "__main__":
    main()
