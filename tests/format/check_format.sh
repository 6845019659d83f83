#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it (.clang-format at the root).
# Prints the files and clang-format's first complaints; `clang-format -i <file>` mends them.
set -euo pipefail
root=${1:?usage: check_format.sh <source root>}
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
mapfile -t files < <(find app host engine tests bench -name '*.cpp' -o -name '*.h' | sort)
out=$(clang-format --dry-run "${files[@]}" 2>&1 || true)
if [ -n "$out" ]; then
  echo "Not formatted:" >&2
  grep -o '^[a-z][^:]*\.\(cpp\|h\)' <<<"$out" | sort -u >&2
  head -40 <<<"$out" >&2
  exit 1
fi
echo "${#files[@]} files formatted"
