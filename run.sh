#!/usr/bin/env bash
# Installs what is missing, builds Quillmoor and runs it with the given arguments.
#   ./run.sh            the main job
#   ./run.sh --help     every command
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps
build=build/release
log="$build.log"
mkdir -p build
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=OFF &&
       cmake --build "$build" -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; the full output is in $log." >&2
  exit 1
fi
exec "$build/quillmoor" "$@"
