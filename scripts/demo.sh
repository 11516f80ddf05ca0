#!/usr/bin/env bash
# Installs tarvix_native into .venv and runs a short real computation with it: a sounding's
# humidity, dew point and heat index, columns interpolated to pressure levels, and a picture of
# the maximum daylight (matplotlib is installed here for the picture only).
source "$(dirname "$0")/common.sh"

make_venv .venv numpy matplotlib
install_package .venv build/demo
.venv/bin/python examples/demo.py --picture daylight.png
