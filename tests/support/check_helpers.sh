# Helpers of the shell checks (sourced): `fail` notes a failure and goes on, `wait_for` bounds a wait.
# shellcheck shell=bash

failures=0
# Says what failed; the check goes on and ends with status 1 when any did.
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    if [ $SECONDS -ge $end ]; then return 1; fi
    sleep 0.1
  done
}
