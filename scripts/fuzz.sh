#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs
# each for SECONDS seconds (default 30). New inputs go to a scratch folder, not
# into the kept corpora; a crash leaves its input in build-fuzz/crashes/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
shift || true
# Every target a fuzz/<folder>/CMakeLists.txt adds, with that folder's corpus.
declare -A corpus
for f in fuzz/*/CMakeLists.txt; do
  d=$(dirname "$f")
  for t in $(sed -n 's/.*torvex_add_fuzzer(\s*\([A-Za-z0-9_]*\).*/\1/p' "$f"); do corpus[$t]="$root/$d/corpus"; done
done
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${!corpus[@]}")

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTORVEX_FUZZ=ON -DTORVEX_BUILD_EDITOR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}" -j2

mkdir -p "$build/crashes"
status=0
for t in "${targets[@]}"; do
  name=$t
  scratch="$build/corpus/$name"
  mkdir -p "$scratch"
  echo "== $t for ${seconds}s"
  if ! "$build/bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -artifact_prefix="$build/crashes/$name-" "$scratch" ${corpus[$t]:+"${corpus[$t]}"}; then
    echo "!! $t found a failure; its input is in $build/crashes/ (add it to ${corpus[$t]:-its corpus})"
    status=1
  fi
done
exit $status
