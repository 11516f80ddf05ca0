#!/usr/bin/env bash
# The whole test suite, as CI runs it:
#   0. The C++ sources are formatted as .clang-format says.
#   1. NumPy 2 (latest), with dask: a wheel built, checked and installed; the pytest suite; the
#      native core tests (fault report, and the worker pool under ThreadSanitizer).
#   2. NumPy 1.26: build for -march=x86-64-v3 (a CPU with FMA), so that the bit-exactness tests
#      prove FMA contraction stays off; the pytest suite.
#   3. NumPy 2 with AddressSanitizer and UndefinedBehaviorSanitizer: the pytest suite.
# Exits non-zero at the first failing stage.
source "$(dirname "$0")/common.sh"
export TARVIX_FUZZ_SEED=${TARVIX_FUZZ_SEED:-20250612}  # CI's fuzz inputs repeat from run to run

# run_pytest VENV LABEL [ENV=VALUE...] : pytest's "no tests collected" (5) is a failure here.
run_pytest() {
    local venv=$1 label=$2
    shift 2
    echo "=== pytest: $label"
    local status=0
    env "$@" "$venv/bin/python" -m pytest -p no:cacheprovider -q tests || status=$?
    if [ "$status" -eq 5 ]; then
        echo "pytest collected no tests ($label)" >&2
        exit 1
    elif [ "$status" -ne 0 ]; then
        echo "pytest failed ($label) with status $status" >&2
        exit "$status"
    fi
}

test_deps=(pytest hypothesis cmake ninja "clang-format==23.1.5")

echo "=== formatting (clang-format)"
# dask only here: the README's chunked examples run in this stage.
make_venv .venv-test-numpy2 numpy "dask[array]" "${test_deps[@]}"
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
.venv-test-numpy2/bin/clang-format --dry-run --Werror "${sources[@]}"

echo "=== NumPy 2: build a wheel, check what it holds, install it"
rm -rf build/test-wheel
quiet_pip .venv-test-numpy2/bin/python -m pip wheel --quiet --disable-pip-version-check \
    --no-deps -Cbuild-dir=build/test-numpy2 -w build/test-wheel .
wheel=(build/test-wheel/tarvix_native-*.whl)
.venv-test-numpy2/bin/python scripts/check_wheel.py "${wheel[0]}"
quiet_pip .venv-test-numpy2/bin/python -m pip install --quiet --disable-pip-version-check \
    "${wheel[0]}"
# The installed package must not need the source tree.
(cd /tmp && "$repo_root/.venv-test-numpy2/bin/python" -c \
    "import tarvix_native, sys; assert 'site-packages' in tarvix_native.__file__; \
from tarvix_native import meteorology, gradient, interpolation")
run_pytest .venv-test-numpy2 "NumPy 2" TARVIX_NATIVE_TESTS=1

echo "=== NumPy 1.26: build for x86-64-v3"
make_venv .venv-test-numpy1 "numpy==1.26.*" "${test_deps[@]}"
arch_define=()
if grep -qw fma /proc/cpuinfo && grep -qw avx2 /proc/cpuinfo; then
    arch_define=(TARVIX_ARCH=x86-64-v3)
else
    echo "this CPU has no FMA: building for the baseline target" >&2
fi
install_package .venv-test-numpy1 build/test-numpy1 "${arch_define[@]}"
run_pytest .venv-test-numpy1 "NumPy 1.26${arch_define:+, x86-64-v3}" TARVIX_NATIVE_TESTS=0

echo "=== NumPy 2 with AddressSanitizer and UndefinedBehaviorSanitizer: build"
make_venv .venv-test-asan numpy "${test_deps[@]}"
install_package .venv-test-asan build/test-asan "TARVIX_SANITIZE=address,undefined"
asan_runtime=$(g++ -print-file-name=libasan.so)
ubsan_runtime=$(g++ -print-file-name=libubsan.so)
# The interpreter's own allocations swamp leak detection; reference and memory tests cover ours.
run_pytest .venv-test-asan "ASan+UBSan" \
    LD_PRELOAD="$asan_runtime $ubsan_runtime" PYTHONMALLOC=malloc \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    TARVIX_SANITIZED=1 TARVIX_NATIVE_TESTS=0

echo "=== all stages passed"
