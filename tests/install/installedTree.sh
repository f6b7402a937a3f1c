# Sourced by the installed-tree tests: a temporary folder with the install prefix and a private bus,
# removed at exit with the simulator started on it and the named semaphores' files.
#   installed_tree NAME    sets work, prefix, root and sem
#   start_simulator ARGS   the installed cqsim on the private bus, waited for until it is ready
installed_tree() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  prefix=$work/prefix root=$work/bus sem="$1$$_"
  sim=
  trap installed_tree_cleanup EXIT
}
installed_tree_cleanup() {
  if [ -n "$sim" ]; then
    "$prefix/bin/cqsim" ctl "$root/cqsim.ctl" quit >/dev/null 2>&1 || kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -f /dev/shm/*"$sem"* /tmp/*"$sem"* # the named semaphores' files carry the prefix
  rm -rf "$work"
}
fail() { echo "FAIL: $*" >&2; exit 1; }
start_simulator() {
  mkdir -p "$root"
  "$prefix/bin/cqsim" --root "$root" "$@" --ready >"$work/sim.out" 2>&1 &
  sim=$!
  while kill -0 "$sim" 2>/dev/null && ! grep -q '^READY$' "$work/sim.out"; do sleep 0.02; done
  grep -q '^READY$' "$work/sim.out" || { cat "$work/sim.out"; fail "the simulator did not start"; }
}
