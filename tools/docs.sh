#!/usr/bin/env bash
# Writes the program's output shown in README.md, docs/guide.md and the
# vignette from the CLI of build/; with --check changes nothing and fails when
# an excerpt or the guide's reference no longer matches (tools/docs.py).
set -euo pipefail
exec python3 "$(dirname "$0")/docs.py" "$@"
