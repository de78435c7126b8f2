#!/usr/bin/env bash
# Installs what building and testing objstore needs on a Debian machine, when
# it is missing: a C++20 compiler, CMake, pkg-config, libzip, libdeflate
# (reads container entries) and GoogleTest for the library and its tests; Google Benchmark and SQLite for the
# benchmarks; CLI11, nlohmann/json and help2man for the command-line tool; LMDB and
# LevelDB, the peers the benchmarks measure beside SQLite; pybind11,
# python3-dev and pytest for the Python package. With the argument "fuzz"
# it also installs clang and its runtime libraries for the fuzz targets.
set -euo pipefail

have_header() { [ -e "/usr/include/$1" ] || [ -e "/usr/local/include/$1" ]; }

missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
command -v make >/dev/null 2>&1 || missing+=(make)
pkg-config --exists libzip 2>/dev/null || missing+=(libzip-dev)
pkg-config --exists libdeflate 2>/dev/null || missing+=(libdeflate-dev)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] \
  || [ -n "$(find /usr/lib /usr/local/lib -name GTestConfig.cmake 2>/dev/null | head -n 1)" ] \
  || missing+=(libgtest-dev libgmock-dev)
have_header benchmark/benchmark.h || missing+=(libbenchmark-dev)
have_header sqlite3.h || missing+=(libsqlite3-dev)
have_header CLI/CLI.hpp || missing+=(libcli11-dev)
have_header nlohmann/json.hpp || missing+=(nlohmann-json3-dev)
have_header lmdb.h || missing+=(liblmdb-dev)
have_header leveldb/db.h || missing+=(libleveldb-dev)
have_header pybind11/pybind11.h || missing+=(pybind11-dev)
[ -n "$(find /usr/include -maxdepth 2 -name Python.h -path '*python3*' 2>/dev/null | head -n 1)" ] || missing+=(python3-dev)
/usr/bin/python3 -c 'import pytest' >/dev/null 2>&1 || missing+=(python3-pytest)
command -v help2man >/dev/null 2>&1 || missing+=(help2man)
if [ "${1:-}" = "fuzz" ]; then
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  [ -n "$(find /usr/lib/llvm-* -name 'libclang_rt.fuzzer-x86_64.a' 2>/dev/null | head -n 1)" ] \
    || missing+=(libclang-rt-dev)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
