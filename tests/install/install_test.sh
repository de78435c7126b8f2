#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds a small user
# program against it twice: through find_package(objstore) and through
# pkg-config. Each program must run and print what it stored.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir/consumer" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
(cd "$work" && "$work/with-cmake/consumer") | grep -qx "f 7.5"

pc_dir=$(dirname "$(find "$work/prefix" -name objstore.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs objstore)
# shellcheck disable=SC2086
cc "$source_dir/consumer/consumer.c" -o "$work/with-pkg-config" $flags
(cd "$work" && "$work/with-pkg-config") | grep -qx "f 7.5"
echo "installed objstore builds and runs with find_package and with pkg-config"
