#!/usr/bin/env bash
# Installs what the project needs, builds the player and its demo collection,
# and starts the player on that collection. Run it from a desktop session with
# a sound server, as yourself: packages are installed through sudo when you
# are not root, while the player runs as you.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target moxvale2
if cmake --build build/release --target help | grep -q '^demo_collection:'; then
  cmake --build build/release -j"$(nproc)" --target demo_collection
fi

demo=build/release/demo
mkdir -p "$demo"
cd "$demo"
exec ../src/app/moxvale2 "$@"
