#!/bin/bash
# Formats every C++ file of the tree with the repository's .clang-format, or
# with --check lists the files that differ from it and fails if any does.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
CHECK=""
case "${1:-}" in
  "") ;;
  --check) CHECK=1 ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "format.sh: clang-format is missing (apt-get install clang-format)" >&2; exit 2; }
files() { git ls-files -z '*.cpp' '*.h' '*.inl'; }
if [ -n "$CHECK" ]; then
  report=$(mktemp)
  trap 'rm -f "$report"' EXIT
  if ! files | xargs -0 -r -P "$(nproc)" -n 32 clang-format --dry-run -Werror 2>"$report"; then
    grep -o '^[^:]*\.\(cpp\|h\|inl\):' "$report" | sort -u | sed 's/:$//; s/^/format.sh: differs from .clang-format: /' >&2
    echo "format.sh: run scripts/format.sh to format them" >&2
    exit 1
  fi
  echo "format.sh: every file follows .clang-format"
else
  files | xargs -0 -r -P "$(nproc)" -n 32 clang-format -i
fi
