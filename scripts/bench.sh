#!/usr/bin/env bash
# The benchmark suite: every array function against NumPy, numexpr and Numba, one table.
#   bash scripts/bench.sh            # full sizes: several minutes
#   bash scripts/bench.sh --quick    # sizes divided by 10, fewer repeats: for development
# The bench environment .venv-bench holds numexpr and Numba, which the package never needs;
# it is made once and reused, and the package is rebuilt into it on every run.
source "$(dirname "$0")/common.sh"

if ! .venv-bench/bin/python -c 'import numpy, numexpr, numba' 2>/dev/null; then
    make_venv .venv-bench numpy numexpr numba
fi
install_package .venv-bench build/bench
.venv-bench/bin/python bench/run.py "$@"
