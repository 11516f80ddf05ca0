#!/usr/bin/env bash
# Installs tarvix_native into .venv and runs a short computation with it.
source "$(dirname "$0")/common.sh"

make_venv .venv numpy
install_package .venv build/demo
.venv/bin/python examples/wgs84_demo.py
