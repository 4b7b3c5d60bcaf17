# Sourced by the test scripts. skip_test MESSAGE ends a test that cannot run
# its real parts on this machine (no private mount namespace, no Xvfb...) as
# skipped, CTest's code 77; under CI (CI=true) it fails instead, so that a
# green CI always means the integration tests ran.
skip_test() {
  if [ "${CI:-}" = true ]; then
    echo "$1; under CI a test that cannot run fails" >&2
    exit 1
  fi
  echo "$1; skipping" >&2
  exit 77
}
