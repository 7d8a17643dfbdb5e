#!/usr/bin/env bash
# Checks the export tables of the shared libraries.
#   exported-symbols.sh [--leaks | --declared] <c-compiler> <include-dir> <library>...
#
# Every dynamic symbol a library defines must either carry one of the
# system's prefixes or be a name the public headers declare for export
# (ZT_EXTERN / ZL_EXTERN and their _DATA forms); anything else, C++ names
# above all, is a leak. In the other direction, every name the headers
# declare for export must be defined by one of the libraries, or a caller
# that uses it fails to link. --leaks and --declared run one check alone.
set -eu
check=both
case ${1:-} in --leaks) check=leaks; shift ;; --declared) check=declared; shift ;; esac
cc=$1 incdir=$(cd "$2" && pwd)
shift 2
libs=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The declared names: preprocess every public header (the export macros
# become visibility attributes), take each declaration that carries
# visibility("default") and keep its name: the identifier before the first
# parenthesis of a function, the last identifier of a variable.
find "$incdir" -name '*.h' | LC_ALL=C sort | sed 's/.*/#include "&"/' >"$work/all.c"
"$cc" -E -P -I"$incdir" "$work/all.c" >"$work/all.i"
tr '\n' ' ' <"$work/all.i" | tr ';{}' '\n\n\n' |
  grep -E 'visibility *\( *"default" *\)' |
  sed -E 's/__attribute__ *\(\(([^()]|\([^()]*\))*\)\)/ /g; s/\[[^]]*\]//g' |
  sed -E -n 's/^[^(]*[^A-Za-z0-9_(]([A-Za-z_][A-Za-z0-9_]*) *\(.*/\1/p
             t
             s/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) *$/\1/p' |
  LC_ALL=C sort -u >"$work/declared"
if [ ! -s "$work/declared" ]; then
  echo "no exported declarations found under $incdir" >&2
  exit 1
fi

prefixes='^(ZT_|ZTP_|_ZT_|_ZTI_|_zt_|ZL_|LL_|ll_|_MD_)'
# Some linkers put these markers in every shared object's table.
linker_marks='^(_init|_fini|_edata|_end|__bss_start)$'

status=0
: >"$work/defined"
for lib in "${libs[@]}"; do
  # AddressSanitizer adds a marker __odr_asan.<name> beside each exported
  # variable; the variable's own name is what counts.
  nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//; s/^__odr_asan\.//' |
    LC_ALL=C sort -u >"$work/syms"
  if [ ! -s "$work/syms" ]; then
    echo "$lib: exports nothing" >&2
    status=1
    continue
  fi
  cat "$work/syms" >>"$work/defined"
  [ $check = declared ] && continue
  leaks=$(grep -Ev "$prefixes" "$work/syms" | grep -Ev "$linker_marks" |
          LC_ALL=C comm -23 - "$work/declared" || true)
  if [ -n "$leaks" ]; then
    echo "$(basename "$lib") exports names that are neither prefixed nor declared in a public header:" >&2
    echo "$leaks" | sed 's/^/    /' >&2
    status=1
  fi
done

LC_ALL=C sort -u -o "$work/defined" "$work/defined"
missing=$(LC_ALL=C comm -23 "$work/declared" "$work/defined")
if [ $check != leaks ] && [ -n "$missing" ]; then
  echo "declared for export in $incdir but defined by no library:" >&2
  echo "$missing" | sed 's/^/    /' >&2
  status=1
fi

if [ $status -eq 0 ]; then
  echo "$(wc -l <"$work/declared") names declared for export; ${#libs[@]} libraries checked ($check)"
fi
exit $status
