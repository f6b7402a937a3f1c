#!/usr/bin/env bash
# The component in an installed tree, as a branch's integrator gets it: installs the build into a
# temporary prefix, registers the component and its scanner control with the installed cqreg in a private
# store, builds a branch client against the installed files alone (pkg-config cqcom), and reads cheques
# with it on the installed simulator; then the installed cqbranch reads a stack of its own.
#   componentInstallTest.sh BUILD-DIR C++-COMPILER "C++-FLAGS" GENERATOR
set -euo pipefail
build=$1 cxx=$2 cxxflags=$3 generator=$4
. "$(dirname "$0")/installedTree.sh"
installed_tree cqcomponent

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(dirname "$(find "$prefix" -name libcqcom.so | head -1)")
[ -n "$lib" ] || fail "libcqcom.so is not installed"
for f in bin/cqreg bin/cqbranch include/cqscan/com/messageLoop.h include/cqscan/cqctl/comunica.h; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for f in libcqctl.so libcqteller.so pkgconfig/cqcom.pc; do
  [ -e "$lib/$f" ] || fail "$f is not installed beside libcqcom.so"
done

# Registered in a private store with the installed tool.
export CQ_COM_REGISTRY=$work/registry.ini
"$prefix/bin/cqreg" register "$lib/libcqctl.so" "$lib/libcqteller.so" >"$work/cqreg.out" 2>&1 ||
  { cat "$work/cqreg.out"; fail "the component does not register"; }
"$prefix/bin/cqreg" list | grep -q "^cqctl.Comunica	" || fail "cqreg does not list the component"

# The client: outside the source tree, against the installed files only.
cp -r "$(dirname "$0")/branch" "$work/branch"
cmake -S "$work/branch" -B "$work/branch-build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$cxxflags" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the client does not configure"; }
cmake --build "$work/branch-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the client does not build"; }

# The component's settings beside it, the installed simulator with three cheques in the bank's layout.
mkdir -p "$work/images"
cat >"$lib/Config.ini" <<INI
[Kardeno]
Ancho=210
Alto=100
ResolucionAR=200
TipoImagenAR=5
Cut=1
DirectorioImg=$work/images
INI
{
  printf '[Device]\nPreset=micr\n[Defaults]\nFont=CMC7\n'
  for d in 1 2 3; do printf '[Doc%d]\nCodeLine=+000000%d#0049+1234#5678901234-1234>000012345+311299>\n' "$d" "$d"; done
} >"$work/cheques.ini"
start_simulator --stack "$work/cheques.ini"
export CQ_DEVICE_ROOT=$root CQ_SEM_PREFIX=$sem TMPDIR=$work CQ_GUI=off
sanitized=()
[ -n "$cxxflags" ] && sanitized=(env "LD_LIBRARY_PATH=$lib")

(cd "$work" && "${sanitized[@]}" timeout 120 "$work/branch-build/branchClient" 3) >"$work/client.out" 2>&1 ||
  { cat "$work/client.out"; fail "the client did not read the cheques"; }
grep -q '^reader on$' "$work/client.out" || { cat "$work/client.out"; fail "the reader did not switch on"; }
[ "$(grep -c '^cheque 000000[1-3] 0049$' "$work/client.out")" = 3 ] || { cat "$work/client.out"; fail "not three cheques"; }
for n in 1 2 3; do
  for side in ANV REV; do
    [ -s "$work/images/${side}0049000000$n.JPG" ] || fail "no image ${side}0049000000$n.JPG"
  done
done

# The installed cqbranch, by name through PATH, with no scanner on the bus: its own simulated stack.
export CQ_DEVICE_ROOT=$work/nobus
(cd "$work" && PATH="$prefix/bin:$PATH" "${sanitized[@]}" timeout 180 cqbranch --folder "$work/branch-folder") \
  >"$work/cqbranch.out" 2>&1 || { cat "$work/cqbranch.out"; fail "the installed cqbranch did not read"; }
grep -q '^5 cheques, 0 with errors$' "$work/cqbranch.out" || { cat "$work/cqbranch.out"; fail "cqbranch's stack"; }
echo "installed, registered, built against and read"
