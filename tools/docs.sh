#!/usr/bin/env bash
# Writes the program's output shown in README.md and docs/guide.md from the
# CLI of build/ (knitr computes the vignette's); with --check changes nothing
# and fails when an excerpt, the guide's reference or the vignette's prose no
# longer matches the sources (tools/docs.py).
set -euo pipefail
exec python3 "$(dirname "$0")/docs.py" "$@"
