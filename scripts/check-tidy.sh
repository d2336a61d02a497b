#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over our C++ sources with the
# compile commands of a build tree configured for it (default: build-tidy).
# Fails on any finding.
#
# Usage: scripts/check-tidy.sh [--changed] [build-dir]
#
# --changed checks only the sources a change touches: the .cpp files that
# differ from the merge base of HEAD and origin's main (committed or not, and
# new ones), with the .cpp files that include a changed header; on origin's
# main itself (HEAD is the merge base), those of its last commit.
# KORVO_TIDY_BASE names another base than origin/main. When the base cannot
# be found (no such ref, or a shallow clone that does not reach the merge
# base), every source is checked. A clean CI clone has the base after
#   git fetch --no-tags origin main:refs/remotes/origin/main
# (with --unshallow in a shallow clone).
set -euo pipefail
cd "$(dirname "$0")/.."

changed_only=false
if [[ "${1:-}" == "--changed" ]]; then
  changed_only=true
  shift
fi
build="${1:-build-tidy}"

# The sources clang-tidy reads: ours, with compile commands in the tidy tree
# (the fuzz harnesses are built by clang alone and left out).
our_sources() { grep -E '\.cpp$' | grep -v -E '(^|/)node_modules/|^fuzz/' || true; }

# The files a change touches against the merge base, one a line; fails when
# there is no base to compare with.
touched_files() {
  local base_ref="${KORVO_TIDY_BASE:-origin/main}" base
  git rev-parse --verify --quiet "${base_ref}^{commit}" >/dev/null || return 1
  base=$(git merge-base HEAD "$base_ref" 2>/dev/null) || return 1
  if [[ "$base" == "$(git rev-parse HEAD)" ]]; then
    base=$(git rev-parse --verify --quiet 'HEAD^') || return 1
  fi
  {
    git diff --name-only --diff-filter=d "$base" --
    git ls-files --others --exclude-standard
  } | sort -u
}

# The changed sources and the sources that include a changed header.
changed_sources() {
  local file
  while IFS= read -r file; do
    case "$file" in
      *.cpp) echo "$file" ;;
      *.hpp | *.h) git grep -l -F "#include \"$file\"" -- '*.cpp' || true ;;
    esac
  done | our_sources | sort -u
}

if $changed_only && touched=$(touched_files); then
  mapfile -t files < <(changed_sources <<<"$touched")
  echo "clang-tidy: ${#files[@]} changed source files"
else
  if $changed_only; then
    echo "clang-tidy: no merge base with ${KORVO_TIDY_BASE:-origin/main}; checking every source"
  fi
  mapfile -t files < <(git ls-files '*.cpp' | our_sources)
fi
if [[ ${#files[@]} -eq 0 ]]; then
  exit 0
fi

# clang-tidy reads GCC's precompiled headers no better than clang does: a
# tree of its own without them.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_PCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# run-clang-tidy takes regular expressions of compile-command paths: each
# file's path from the repository's top, its dots escaped.
patterns=()
for file in "${files[@]}"; do
  patterns+=("(^|/)${file//./\\.}\$")
done
run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet "${patterns[@]}"
