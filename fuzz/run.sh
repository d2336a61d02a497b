#!/usr/bin/env bash
# Runs every fuzz harness of a KORVO_FUZZ=ON build for a fixed time each, on
# a temporary copy of its seed corpus (the repository is never written), and
# fails when any harness reports a finding: a crash, an uncaught exception, a
# broken property, a sanitizer report, a leak, an input that runs over 10 s
# or a memory use over 2 GB. A failed harness leaves its log and the input
# in the temporary folder, whose path is printed; otherwise it is removed.
# Harnesses run side by side, one per processor (KORVO_FUZZ_JOBS to change).
# Usage: fuzz/run.sh <build-dir> <seconds-per-harness> [harness ...]
set -euo pipefail

usage="usage: fuzz/run.sh <build-dir> <seconds-per-harness> [harness ...]"
fuzz_dir="$(cd "$(dirname "$0")" && pwd)"
build_dir="${1:?$usage}"
seconds="${2:?$usage}"
shift 2
jobs="${KORVO_FUZZ_JOBS:-$(nproc)}"
harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
  for source in "$fuzz_dir"/*_fuzz.cpp; do
    name="$(basename "$source" .cpp)"
    harnesses+=("${name%_fuzz}")
  done
fi
for name in "${harnesses[@]}"; do
  [[ -x "$build_dir/fuzz/${name}_fuzz" ]] || {
    echo "fuzz: no harness $build_dir/fuzz/${name}_fuzz (build with -DKORVO_FUZZ=ON)" >&2
    exit 1
  }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/korvo-fuzz.XXXXXX")"

# Runs one harness in $work/<name>/; its exit status is the harness's.
run_one() {
  local name="$1"
  local folder="$work/$name"
  mkdir -p "$folder/corpus" "$folder/tmp"
  cp "$fuzz_dir/corpus/$name"/* "$folder/corpus/"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$folder/")
  if [[ -f "$fuzz_dir/dict/$name.dict" ]]; then
    options+=(-dict="$fuzz_dir/dict/$name.dict")
  fi
  # The harness's own temporary files go to its folder, gone with it.
  TMPDIR="$folder/tmp" "$build_dir/fuzz/${name}_fuzz" "${options[@]}" "$folder/corpus" >"$folder/log" 2>&1
}

declare -A running=()  # pid -> harness
failed=()
# Waits for one running harness and reports it.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name="${running[$pid]}"
  unset "running[$pid]"
  if [[ $status -ne 0 ]]; then
    failed+=("$name")
    tail -n 60 "$work/$name/log" >&2
    echo "fuzz: $name found a fault (exit $status); input and log in $work/$name/" >&2
  else
    # The last status line carries the coverage (cov, ft) and the speed.
    echo "fuzz: $name ${seconds}s: $(grep -E '^#[0-9]+' "$work/$name/log" | tail -n 1 || true)"
  fi
}

for name in "${harnesses[@]}"; do
  while [[ ${#running[@]} -ge $jobs ]]; do reap; done
  run_one "$name" &
  running[$!]="$name"
done
while [[ ${#running[@]} -gt 0 ]]; do reap; done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in: ${failed[*]} (kept in $work)" >&2
  exit 1
fi
rm -rf "$work"
