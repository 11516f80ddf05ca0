"""Builds the core library's native test programs with CMake, once per flavour and session."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def _tool(name):
    # The test environment installs cmake and ninja next to its interpreter.
    path = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
    return shutil.which(name, path=path)


def build_core_tests(flavour, sanitize=""):
    """Configures and builds core/ standalone into build/core-tests-<flavour>; returns the dir."""
    cmake = _tool("cmake")
    if cmake is None:
        raise RuntimeError("cmake is needed to build the native test programs")
    build_dir = REPO / "build" / f"core-tests-{flavour}"
    configure = [cmake, "-S", str(REPO / "core"), "-B", str(build_dir),
                 "-DCMAKE_BUILD_TYPE=Release", f"-DTARVIX_SANITIZE={sanitize}"]
    ninja = _tool("ninja")
    if ninja is not None and not (build_dir / "CMakeCache.txt").exists():
        configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    env = native_env()
    subprocess.run(configure, check=True, capture_output=True, env=env)
    subprocess.run([cmake, "--build", str(build_dir), "-j", str(os.cpu_count() or 2)],
                   check=True, capture_output=True, env=env)
    return build_dir


def native_env(**overrides):
    """The environment for a native program: no preloaded sanitizer runtime of the suite's own."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_PRELOAD", "TARVIX_BACKTRACE", "TARVIX_NUM_THREADS", "TARVIX_NUM_CPUS",
                        "TARVIX_MIN_STACK")}
    env.update(overrides)
    return env
