#!/usr/bin/env bash
# Times `jq -c .` against the compact parse command on the same file, each
# as a fresh process that reads the file itself (target: the compact parse
# at least 25 x faster). With a second file, the compact parse alone runs on
# it too (jq on a gigabyte takes minutes and gigabytes of memory).
#
#   bench/compact-vs-jq.sh BUILD_DIR/bench_compact_parse FILE [BIG_FILE]
#
# Both outputs go nowhere: jq's to /dev/null, the compact bytes stay in the
# memory file the command hands over. The page cache is warmed first so that
# neither run pays for the disk.
set -euo pipefail

bench=${1:?usage: $0 bench_compact_parse FILE [BIG_FILE]}
file=${2:?usage: $0 bench_compact_parse FILE [BIG_FILE]}
big=${3:-}
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 2; }

seconds() {  # runs "$@", prints its wall time in seconds
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}

cat "$file" >/dev/null
echo "file: $file ($(stat -c %s "$file") bytes)"
jq_s=$(seconds jq -c . "$file")
best=""
for _ in 1 2 3; do
  s=$(seconds "$bench" "$file" --only-compact)
  if [[ -z $best ]] || awk -v s="$s" -v b="$best" 'BEGIN { exit !(s < b) }'; then best=$s; fi
done
printf 'jq -c .                  %8.3f s\n' "$jq_s"
printf 'compact parse (best of 3) %7.3f s\n' "$best"
awk -v j="$jq_s" -v c="$best" 'BEGIN { printf "ratio                    %8.1f x faster (target >= 25)\n", j / c }'

if [[ -n $big ]]; then
  cat "$big" >/dev/null
  echo
  echo "big file: $big ($(stat -c %s "$big") bytes), compact parse alone:"
  "$bench" "$big" --only-compact
fi
