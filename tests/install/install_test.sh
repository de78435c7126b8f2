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

# The library exports its C functions and ObParser, nothing of the standard
# library or of its internals.
lib=$(find "$work/prefix" -name 'libobjstore.so.*.*' | head -n 1)
stray=$(nm -D --defined-only "$lib" | awk '{print $3}' |
  grep -v -E '^(l_obj_|_zq_ld_|_zq_af3_|lo_|list2_|ftConvert|obj_err_get_error_text|objstore_|_ZN8ObParser|_ZNK8ObParser|_ZT[ISV]8ObParser)' || true)
if [ -n "$stray" ]; then
  echo "libobjstore.so exports more than its interface:" >&2
  echo "$stray" | head -n 20 >&2
  exit 1
fi

# The tool's man page and its bash completion.
if command -v help2man >/dev/null 2>&1; then
  page="$work/prefix/share/man/man1/objstore.1"
  grep -q '^\.SS diff' "$page"
fi
completion="$work/prefix/share/bash-completion/completions/objstore"
subcommands=$(bash -c "source '$completion'; PATH='$work/prefix/bin':\$PATH; COMP_WORDS=(objstore ''); COMP_CWORD=1; _objstore; echo \"\${COMPREPLY[*]}\"")
case " $subcommands " in
  *" convert "*" graph "*) ;;
  *) echo "the installed completion offers: $subcommands" >&2; exit 1 ;;
esac
echo "installed objstore builds and runs with find_package and with pkg-config; exports, man page and completion as they should be"
