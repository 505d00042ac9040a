#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C and C++ sources are laid out as .clang-format says
# (scripts/check-format --fix rewrites the files that are not).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/check-format
