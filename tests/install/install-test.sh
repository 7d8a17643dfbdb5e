#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the tree elsewhere (an
# installed tree must not remember where it was put), then builds a small C
# program against it twice, with pkg-config and with find_package, and runs
# both. Also checks what the tree holds and what it must not hold.
#   install-test.sh <build-dir> <cmake> <c-compiler> <sanitizer: "", address, thread>
set -eu
build=$1 cmake=$2 cc=$3 sanitize=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The program must load the libraries of the tree, not those of the build.
uses_tree() {
  local where
  for lib in zota21 zutl21 zdat21; do
    where=$(ldd "$1" | awk -v l="lib$lib.so.21" '$1 == l { print $3 }')
    [ "$where" -ef "$libdir/lib$lib.so.21" ] || fail "$1 loads lib$lib.so.21 from '$where'"
  done
}

case $sanitize in
  address) sanflags="-fsanitize=address,undefined" ;;
  thread) sanflags="-fsanitize=thread" ;;
  *) sanflags="" ;;
esac

"$cmake" --install "$build" --prefix "$work/staged" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
"$cmake" --install "$build" --prefix "$work/staged" --component exercisers >>"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install --component exercisers"; }
mv "$work/staged" "$work/tree"
tree=$work/tree

# --- What the tree holds -------------------------------------------------
pcdir=$(dirname "$(find "$tree" -name zota21.pc | head -n 1)")
[ -f "$pcdir/zota21.pc" ] || fail "no zota21.pc in the tree"
libdir=$(cd "$pcdir/.." && pwd)
for lib in zota21 zutl21 zdat21; do
  [ -f "$libdir/lib$lib.so.21" ] || fail "lib$lib.so.21 missing from $libdir"
  [ -L "$libdir/lib$lib.so" ] || fail "lib$lib.so (the link name) missing"
  [ -f "$pcdir/$lib.pc" ] || fail "$lib.pc missing"
  soname=$(objdump -p "$libdir/lib$lib.so" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$lib.so.21" ] || fail "lib$lib.so has SONAME '$soname'"
done
for h in zota.h zutl.h zdat.h zota/zt_types.h zutl/zl_string.h zdat/zl_hash.h; do
  [ -f "$tree/include/$h" ] || fail "include/$h missing"
done
[ -f "$libdir/cmake/zota21/zota21Config.cmake" ] || fail "CMake package missing"
unwanted=$(find "$tree" \( -name '*.a' -o -name 'test_*' -o -name 'bench_*' -o -name '*testing*' \) -print)
[ -z "$unwanted" ] || fail "the tree holds test files: $unwanted"

# --- pkg-config ------------------------------------------------------------
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$pcdir
  unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
  [ "$(pkg-config --modversion zota21)" = "$(pkg-config --modversion zutl21)" ] ||
    fail "pkg-config versions differ"
  flags=$(pkg-config --cflags --libs zutl21 zdat21) || fail "pkg-config zutl21 zdat21"
  case $flags in *-lzota21*) ;; *) fail "zutl21.pc does not bring -lzota21: $flags" ;; esac
  # shellcheck disable=SC2086
  "$cc" -std=c99 -Wall -Wextra -Werror $sanflags "$here/consumer.c" -o "$work/app-pc" \
    $flags -Wl,-rpath,"$libdir" || fail "building with pkg-config flags: $flags"
  uses_tree "$work/app-pc"
  out=$("$work/app-pc") || fail "app built with pkg-config exited $?: $out"
  [ "$out" = "consumer ok" ] || fail "app built with pkg-config said: $out"
  echo "pkg-config: $out"
else
  echo "pkg-config not installed: that half is not checked"
fi

# --- find_package ----------------------------------------------------------
mkdir -p "$work/proj"
cat >"$work/proj/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(consumer C)
find_package(zota21 3 REQUIRED)
add_executable(app "$here/consumer.c")
set_target_properties(app PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
target_compile_options(app PRIVATE -Wall -Wextra -Werror)
# Only the companion libraries: the runtime must come along with them.
target_link_libraries(app PRIVATE zota21::zutl21 zota21::zdat21)
CMAKE
"$cmake" -S "$work/proj" -B "$work/proj/build" -DCMAKE_PREFIX_PATH="$tree" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$sanflags" -DCMAKE_BUILD_TYPE=Release \
  >"$work/proj.log" 2>&1 || { cat "$work/proj.log"; fail "configuring with find_package"; }
"$cmake" --build "$work/proj/build" >>"$work/proj.log" 2>&1 ||
  { cat "$work/proj.log"; fail "building with find_package"; }
uses_tree "$work/proj/build/app"
out=$("$work/proj/build/app") || fail "app built with find_package exited $?: $out"
[ "$out" = "consumer ok" ] || fail "app built with find_package said: $out"
echo "find_package: $out"

# --- The exercisers, when the build has them ---------------------------------
if [ -x "$tree/bin/firsoke" ]; then
  out=$(cd "$work" && "$tree/bin/firsoke") || fail "installed firsoke exited $?"
  case $out in *PASSED*) ;; *) fail "installed firsoke said: $out" ;; esac
  echo "exercisers: installed firsoke runs from the tree"
fi
