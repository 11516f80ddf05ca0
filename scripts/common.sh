# Shared by the scripts: the interpreter and virtual-environment set-up. Sourced, not run.
set -euo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_root"

# python3.12 comes from pyenv on these machines; .python-version at the root selects it.
python_bin=${TARVIX_PYTHON:-python3.12}

# Runs a pip command without the machine's noise about unused index locations; with pipefail
# the status is pip's.
quiet_pip() {
    "$@" 2>&1 | { grep -v -e '^WARNING: Location' -e '^\[notice\]' || true; }
}

# make_venv DIR PACKAGE...: a fresh virtual environment with the given packages.
make_venv() {
    local dir=$1
    shift
    rm -rf "$dir"
    "$python_bin" -m venv "$dir"
    quiet_pip "$dir/bin/python" -m pip install --quiet --disable-pip-version-check "$@"
}

# install_package VENV BUILD_DIR [CMAKE_DEFINE...]: builds and installs this package.
install_package() {
    local venv=$1 build_dir=$2
    shift 2
    local defines=()
    for define in "$@"; do defines+=("-Ccmake.define.$define"); done
    quiet_pip "$venv/bin/python" -m pip install --quiet --disable-pip-version-check \
        "-Cbuild-dir=$build_dir" "${defines[@]}" .
}
