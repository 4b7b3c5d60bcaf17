#!/usr/bin/env bash
# Builds every tree and runs all their tests; with no tree named, then makes
# the release packages and checks them. Usage: test.sh [tree...]
#
# The trees build one after another, each with every core. A tree's tests
# start as soon as it is built, while the next tree builds. The tests spend
# most of their time waiting on simulated serial lines, simulated boards and
# Wine (two cores running one tree's tests with ctest -j 2 were busy 7 % of
# the time), so the build takes only the processor time they leave idle: it
# runs in the scheduler's idle class (chrt --idle, ionice -c 3), which never
# takes a core from a test that wants it. Two trees' tests run at a time,
# each with as many CTest jobs as there are cores. Each step writes its own
# log in build/logs/; this prints what starts and ends with its duration,
# the output of whatever failed in full, and a summary.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trees=("$@")
[ "${#trees[@]}" -gt 0 ] || trees=(linux win32 win64 sanitize)
for tree in "${trees[@]}"; do
  case "$tree" in
    linux|win32|win64|sanitize) ;;
    *) echo "test.sh: unknown tree '$tree' (linux, win32, win64, sanitize)" >&2; exit 2 ;;
  esac
done

cores="$(nproc)"  # the cores this process may run on (taskset included)
test_trees_at_once=2
logs="$root/build/logs"
mkdir -p "$logs"
started=$SECONDS

say() { printf 'test.sh [%s] %s\n' "$(clock $((SECONDS - started)))" "$*"; }
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
duration() { if [ "$1" -ge 60 ]; then printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi; }

# A failed step's log, in full, between two rulers.
show_log() {
  echo "----- $1 ($2) -----"
  cat "$2"
  echo "----- end of $1 -----"
}

# What the tree's CTest log says: passed, failed and skipped counts, and its
# slowest tests.
declare -A passed=() failed=() skipped=() slowest=()
read_test_log() {
  local tree=$1 log="$logs/$1-test.log" total fails
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
  fails=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  skipped[$tree]=$(grep -c '(Skipped)$' "$log")
  failed[$tree]=${fails:-0}
  passed[$tree]=$(( ${total:-0} - ${fails:-0} - ${skipped[$tree]} ))
  slowest[$tree]=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" |
                   sort -rn | head -3 | awk '{printf "%s%s %.0f s", (NR > 1 ? ", " : ""), $2, $1}')
}

declare -A build_status=() build_seconds=() test_status=() test_seconds=() step_start=()
declare -A job_tree=() job_kind=()
waiting_builds=("${trees[@]}")
built=()  # built trees whose tests wait for a slot
building=
testing=0

start_build() {
  local tree=$1 idle_class=() how=
  # Tests running or about to run come first.
  if [ "$testing" -gt 0 ] || [ "${#built[@]}" -gt 0 ]; then
    idle_class=(chrt --idle 0 ionice -c 3)
    how=", in the idle class beside the tests"
  fi
  say "$tree: configuring and building (cmake --preset $tree, cmake --build -j $cores$how; log build/logs/$tree-build.log)"
  step_start[$tree]=$SECONDS
  "${idle_class[@]}" bash "$root/scripts/build.sh" "$tree" >"$logs/$tree-build.log" 2>&1 </dev/null &
  job_tree[$!]=$tree job_kind[$!]=build
  building=$tree
}

start_tests() {
  local tree=$1
  say "$tree: testing (ctest -j $cores; log build/logs/$tree-test.log)"
  step_start[$tree]=$SECONDS
  ctest --test-dir "$root/build/$tree" --output-on-failure --timeout 600 -j "$cores" \
    >"$logs/$tree-test.log" 2>&1 </dev/null &
  job_tree[$!]=$tree job_kind[$!]=test
  testing=$((testing + 1))
}

# Each background step runs in its own process group: an interrupt ends
# them all, and nothing else.
set -m
stop_steps() {
  for job in "${!job_tree[@]}"; do kill -TERM -- "-$job" 2>/dev/null; done
  exit 130
}
trap stop_steps INT TERM

# Installing takes minutes and asks the network: in the foreground, said.
if ! missing="$(bash "$root/scripts/setup.sh" --check)"; then
  say "${missing#setup: }: installing it (scripts/setup.sh)"
  bash "$root/scripts/setup.sh" || exit 1
fi

say "$cores cores: ${trees[*]}; the trees build one after another, each tree's tests start once it is built, $test_trees_at_once trees' tests at a time"
while true; do
  while [ "$testing" -lt "$test_trees_at_once" ] && [ "${#built[@]}" -gt 0 ]; do
    start_tests "${built[0]}"
    built=("${built[@]:1}")
  done
  if [ -z "$building" ] && [ "${#waiting_builds[@]}" -gt 0 ]; then
    start_build "${waiting_builds[0]}"
    waiting_builds=("${waiting_builds[@]:1}")
  fi
  [ "${#job_tree[@]}" -gt 0 ] || break
  job=
  wait -n -p job "${!job_tree[@]}"
  status=$?
  if [ -z "$job" ]; then
    [ "$status" -gt 128 ] && continue  # a signal, handled by the trap
    echo "test.sh: no step left to wait for (status $status)" >&2
    exit 1
  fi
  tree=${job_tree[$job]} kind=${job_kind[$job]}
  unset "job_tree[$job]" "job_kind[$job]"
  seconds=$((SECONDS - step_start[$tree]))
  if [ "$kind" = build ]; then
    building=
    build_status[$tree]=$status build_seconds[$tree]=$seconds
    if [ "$status" -eq 0 ]; then
      say "$tree: built in $(duration "$seconds")"
      built+=("$tree")
    else
      say "$tree: BUILD FAILED after $(duration "$seconds") (status $status); its tests do not run"
      show_log "$tree build" "$logs/$tree-build.log"
    fi
  else
    testing=$((testing - 1))
    test_status[$tree]=$status test_seconds[$tree]=$seconds
    read_test_log "$tree"
    counts="${passed[$tree]} passed, ${failed[$tree]} failed, ${skipped[$tree]} skipped"
    if [ "$status" -eq 0 ]; then
      say "$tree: tests done in $(duration "$seconds"): $counts"
    else
      say "$tree: TESTS FAILED after $(duration "$seconds"): $counts"
      show_log "$tree tests" "$logs/$tree-test.log"
    fi
  fi
done
set +m

# With every tree built, the release packages are made and checked too.
package_status=
all_built=true
for tree in "${trees[@]}"; do [ "${build_status[$tree]:-1}" -eq 0 ] || all_built=false; done
if [ "$#" -eq 0 ] && ! $all_built; then
  say "release packages: not made, a tree did not build"
elif [ "$#" -eq 0 ]; then
  say "release packages: making and checking them (scripts/package.sh; log build/logs/packages.log)"
  package_start=$SECONDS
  bash "$root/scripts/package.sh" >"$logs/packages.log" 2>&1 </dev/null
  package_status=$?
  package_seconds=$((SECONDS - package_start))
  if [ "$package_status" -eq 0 ]; then
    say "release packages: made and checked in $(duration "$package_seconds")"
  else
    say "release packages: FAILED after $(duration "$package_seconds")"
    show_log "release packages" "$logs/packages.log"
  fi
fi

echo
echo "Summary (on $cores cores, $(duration $((SECONDS - started))) in all; logs in build/logs/):"
printf '  %-9s %-12s %-12s %s\n' tree build tests result
all_passed=0 all_failed=0 all_skipped=0 status=0
for tree in "${trees[@]}"; do
  if [ "${build_status[$tree]:-1}" -ne 0 ]; then
    printf '  %-9s %-12s %-12s %s\n' "$tree" "failed" "-" "not tested: the build failed"
    status=1
    continue
  fi
  all_passed=$((all_passed + passed[$tree])) all_failed=$((all_failed + failed[$tree]))
  all_skipped=$((all_skipped + skipped[$tree]))
  result="${passed[$tree]} passed, ${failed[$tree]} failed, ${skipped[$tree]} skipped"
  [ "${test_status[$tree]}" -eq 0 ] || { result="FAILED: $result"; status=1; }
  printf '  %-9s %-12s %-12s %s; slowest: %s\n' "$tree" "$(duration "${build_seconds[$tree]}")" \
    "$(duration "${test_seconds[$tree]}")" "$result" "${slowest[$tree]}"
done
if [ -n "$package_status" ]; then
  if [ "$package_status" -eq 0 ]; then result=passed; else result=FAILED; status=1; fi
  printf '  %-9s %-12s %-12s %s\n' packages "" "$(duration "$package_seconds")" "$result"
fi
[ "$status" -eq 0 ] && echo "test.sh: all trees passed" || echo "test.sh: FAILURES above" >&2
echo "total: $all_passed passed, $all_failed failed, $all_skipped skipped"
exit "$status"
