#!/usr/bin/env bash
# The installed tree as an integrator gets it: installs the build into a temporary prefix, builds a small
# application against the installed files alone (pkg-config), and scans the sample batch with it on the
# installed simulator; then the installed cqscan, started by name through PATH from a folder that holds
# a decoy front library, scans with the installed libraries.
#   installTest.sh BUILD-DIR C-COMPILER "C-FLAGS" GENERATOR
set -euo pipefail
build=$1 cc=$2 cflags=$3 generator=$4
. "$(dirname "$0")/installedTree.sh"
installed_tree cqinstall

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/cqscan bin/cqsim lib/libcqapi.so lib/libcqdevstd.so lib/libsetupapi.so lib/pkgconfig/cqapi.pc \
         include/cqscan/cqrun.h; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# The application: outside the source tree, against the installed files only.
cp -r "$(dirname "$0")/app" "$work/app"
cmake -S "$work/app" -B "$work/app-build" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$cflags" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the application does not configure"; }
cmake --build "$work/app-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the application does not build"; }

# The installed simulator with the sample batch.
start_simulator --sample
export CQ_DEVICE_ROOT=$root CQ_SEM_PREFIX=$sem TMPDIR=$work

mkdir -p "$work/images"
(cd "$work" && timeout 120 "$work/app-build/counter" "$work/images") >"$work/counter.out" 2>&1 ||
  { cat "$work/counter.out"; fail "the application did not scan the batch"; }
[ "$(grep -c '^codeline ' "$work/counter.out")" = 5 ] || { cat "$work/counter.out"; fail "not five code lines"; }
grep -q '^codeline <0005<:100200300:1234567894<$' "$work/counter.out" || fail "the fifth cheque's code line"
grep -q '^all done 5$' "$work/counter.out" || { cat "$work/counter.out"; fail "no end of the batch"; }
for n in 0001 0005; do
  for side in front back; do
    [ -s "$work/images/$side$n.JPG" ] || fail "no image $side$n.JPG"
  done
done

# The installed cqscan by name, from a folder with a decoy: its own folder is where it lies, never the
# current one, and the libraries come from the installed tree through its RUNPATH. A sanitizer's wrapper
# of dlopen hides the program's RUNPATH from the loader, so a sanitized build names the folder instead.
readelf -d "$prefix/bin/cqscan" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib' || fail "cqscan's RUNPATH"
readelf -d "$prefix/lib/libcqdevstd.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "the device library's RUNPATH"
sanitized=()
[ -n "$cflags" ] && sanitized=(env "LD_LIBRARY_PATH=$prefix/lib")
printf '[Stack]\nCount=2\n[Doc1]\nCodeLine=<1<\n[Doc2]\nCodeLine=<2<\n' >"$work/two.ini"
"$prefix/bin/cqsim" ctl "$root/cqsim.ctl" load-stack "$work/two.ini" >/dev/null || fail "the stack did not load"
mkdir -p "$work/decoy"
touch "$work/decoy/cqscan"
echo "not a library" >"$work/decoy/libcqapi.so"
(cd "$work/decoy" && PATH="$prefix/bin:$PATH" "${sanitized[@]}" timeout 120 cqscan --no-simulator) >"$work/cqscan.out" 2>&1 ||
  { cat "$work/cqscan.out"; fail "the installed cqscan did not scan"; }
[ "$(grep -c '^codeline ' "$work/cqscan.out")" = 2 ] || { cat "$work/cqscan.out"; fail "not two code lines"; }
echo "installed, built against and scanned"
