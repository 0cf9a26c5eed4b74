#!/usr/bin/env bash
# Checks scripts/run on a build folder as it stands, offscreen, in a program folder of its own: what it says
# once the station is up (its log, the server it talks to, that Ctrl+C ends both), that it warns before the
# station starts when the settings name another server than the stand-in one, and that ending it ends the
# station and the server.
#   --source DIR: the checkout (scripts/run); --build DIR: the build folder it runs
set -euo pipefail

source_dir="" build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_dir=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "run_check: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$source_dir" ] || [ -z "$build" ]; then
  echo "usage: run_check.sh --source DIR --build DIR" >&2
  exit 2
fi

work=$(mktemp -d)
run_pid=""
# shellcheck disable=SC2317  # called through the EXIT trap
cleanup() {
  # scripts/run ends its station and server on SIGTERM; a check that failed half-way asks it to.
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=SCRIPTDIR/../support/check_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/check_helpers.sh"

# One run of scripts/run in program folder $1 until it has said Ctrl+C ends both, then ended as a logout
# ends it. Its output is left in $1.out.
run_once() {
  local dir=$1 out=$1.out
  mkdir -p "$work/home" "$work/lock" "$work/config"
  [ -d "$work/runtime" ] || mkdir -m 0700 "$work/runtime"
  (cd "$source_dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u SESSION_MANAGER -u XDG_DATA_HOME \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HX_GLOBAL_LOCK_DIR="$work/lock" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=offscreen \
    HX_BUILD_DIR="$build" HX_RUN_BUILD=0 HX_RUN_DIR="$dir" scripts/run) >"$out" 2>&1 </dev/null &
  run_pid=$!
  if ! wait_for 60 grep -q '^run: Ctrl+C ends the station and the server$' "$out"; then
    fail "scripts/run did not say that Ctrl+C ends both:"$'\n'"$(cat "$out")"
  fi
  tcp_port=$(sed -n 's/^run: stand-in paging server on 127\.0\.0\.1, TCP \([0-9]*\),.*/\1/p' "$out")
  kill -TERM "$run_pid"
  local status=0
  wait_for 20 bash -c "! kill -0 $run_pid 2>/dev/null" || fail "scripts/run did not end within 20 s of SIGTERM"
  wait "$run_pid" || status=$?
  run_pid=""
  [ "$status" -eq 143 ] || fail "scripts/run ended with status $status on SIGTERM"
  pgrep -f "^$dir/halvorix-paging" >/dev/null && fail "the station outlived scripts/run"
  if [ -n "$tcp_port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$tcp_port") 2>/dev/null; then
    fail "the stand-in server outlived scripts/run (port $tcp_port still answers)"
  fi
  return 0
}

# --- The first run: the settings point at the stand-in server; scripts/run names the log and the server.
first="$work/first"
run_once "$first"
out=$(cat "$first.out")
grep -qE "^run: the station's log: $first/logs/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9.]{8}(_[0-9]+)?\.log$" <<<"$out" ||
  fail "no line naming the station's log file:"$'\n'"$out"
log=$(sed -n "s|^run: the station's log: ||p" <<<"$out")
[ -f "$log" ] || fail "the log named does not exist: $log"
grep -qE '^run: the station talks to 127\.0\.0\.1, TCP [0-9]+, UDP [0-9]+$' <<<"$out" || fail "no line naming the server"
server_line=$(grep '^run: stand-in paging server on ' <<<"$out" || true)
ports=$(sed -n 's/^run: stand-in paging server on 127\.0\.0\.1, \(TCP [0-9]*, UDP [0-9]*\) .*/\1/p' <<<"$server_line")
grep -qx "run: the station talks to 127.0.0.1, $ports" <<<"$out" || fail "the station talks elsewhere than $ports"
grep -q 'not the stand-in server' <<<"$out" && fail "a warning about another server on the first run"

# --- An address changed by hand: said before the station starts, and the station keeps that address.
second="$work/second"
mkdir -p "$second"
printf '[Main]\r\nhalvorixip=127.0.0.2\r\nhalvorixport=1\r\nhalvorixudpport=2\r\nAutoStart=0\r\n' >"$second/halvorixpaging.ini"
run_once "$second"
out=$(cat "$second.out")
warning=$(grep -n "^run: $second/halvorixpaging.ini names the server 127.0.0.2, TCP 1, UDP 2, not the stand-in server (127.0.0.1, TCP [0-9]*, UDP [0-9]*)" <<<"$out" | cut -d: -f1 || true)
log_line=$(grep -n "^run: the station's log: " <<<"$out" | cut -d: -f1 || true)
if [ -z "$warning" ]; then
  fail "no warning that the settings name another server:"$'\n'"$out"
elif [ -n "$log_line" ] && [ "$warning" -gt "$log_line" ]; then
  fail "the warning came only after the station was up"
fi
grep -qx 'run: the station talks to 127.0.0.2, TCP 1, UDP 2' <<<"$out" || fail "the station's server is not named"
grep -q $'^halvorixip=127.0.0.2\r$' "$second/halvorixpaging.ini" || fail "the address set by hand was changed"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "run_check: passed"
