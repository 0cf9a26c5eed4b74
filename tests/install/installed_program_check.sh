#!/usr/bin/env bash
# Checks an installed station: the files laid out (and nothing else), the menu entry and icons, and a
# start of the installed program offscreen against the stand-in server with its settings and first log
# in the per-user data folder, nothing written beside the program, and the login entry it writes; and
# the installed halvorix-page, which lists the server's zones with the station's settings, and its
# --version.
#   --build DIR [--cmake CMAKE]: installs the build folder DIR with `cmake --install` into a temporary prefix
#   --root DIR: an unpacked package (dpkg -x) in DIR, installed for the prefix /usr
#   --server EXE: the stand-in paging server program; --server-config FILE: its configuration, whose
#     notifications' bitmaps must then appear in the per-user data folder too
set -euo pipefail

build="" cmake_exe="cmake" root="" server="" server_config=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --cmake) cmake_exe=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --server-config) server_config=$2; shift 2 ;;
    *) echo "installed_program_check: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$server" ] || { [ -z "$build" ] && [ -z "$root" ]; }; then
  echo "usage: installed_program_check.sh (--build DIR [--cmake CMAKE] | --root DIR) --server EXE [--server-config FILE]" >&2
  exit 2
fi

work=$(mktemp -d)
server_pid="" station_pid=""
# shellcheck disable=SC2317  # called through the EXIT trap
cleanup() {
  for pid in $station_pid $server_pid; do
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=SCRIPTDIR/../support/check_helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/check_helpers.sh"

if [ -n "$build" ]; then
  files="$work/prefix"
  installed_as="$files"
  "$cmake_exe" --install "$build" --prefix "$files" >"$work/install.out" || { cat "$work/install.out" >&2; exit 1; }
else
  files="$root/usr"
  installed_as="/usr"
fi

# --- The layout: the program, its menu entry, icons, manual page, help file, copyright and changelog, and the
# command-line companion with its manual page; no server, tests or anything else.
sizes="16 24 32 48 64 128"
expected="bin/halvorix-paging
bin/halvorix-page
share/applications/halvorix-paging.desktop
share/man/man1/halvorix-paging.1.gz
share/man/man1/halvorix-page.1.gz
share/halvorix-paging/hxpaging.html
share/doc/halvorix-paging/copyright
share/doc/halvorix-paging/changelog.gz"
for s in $sizes; do expected+=$'\n'"share/icons/hicolor/${s}x${s}/apps/halvorix-paging.png"; done
actual=$(cd "$files" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  fail "installed files differ from the layout:"$'\n'"$actual"
fi
[ -x "$files/bin/halvorix-paging" ] || fail "bin/halvorix-paging is not executable"
for s in $sizes; do
  icon="$files/share/icons/hicolor/${s}x${s}/apps/halvorix-paging.png"
  file -b "$icon" | grep -q "^PNG image data, $s x $s," || fail "$icon is not a $s x $s PNG: $(file -b "$icon")"
done

# (Read whole before matching: with pipefail, a reader that stops early would fail the decompressor.)
man_text=$(zcat "$files/share/man/man1/halvorix-paging.1.gz" 2>/dev/null) || fail "the manual page is not a gzip file"
grep -q '^\.TH HALVORIX-PAGING 1 ' <<<"$man_text" || fail "the manual page has no title line"
page_man=$(zcat "$files/share/man/man1/halvorix-page.1.gz" 2>/dev/null) || fail "halvorix-page's manual page is not a gzip file"
grep -q '^\.TH HALVORIX-PAGE 1 ' <<<"$page_man" || fail "halvorix-page's manual page has no title line"
grep -q '<h2>SYNOPSIS</h2>' "$files/share/halvorix-paging/hxpaging.html" || fail "the help file holds no manual page"
grep -q '^Copyright: ' "$files/share/doc/halvorix-paging/copyright" || fail "the copyright file states no copyright"
changes=$(zcat "$files/share/doc/halvorix-paging/changelog.gz" 2>/dev/null) || fail "the changelog is not a gzip file"
[[ "$changes" == "halvorix-paging ("* ]] || fail "the changelog does not start with the package's entry"

entry="$files/share/applications/halvorix-paging.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
grep -qx 'Name=Halvorix Paging Station' "$entry" || fail "menu entry: Name"
grep -qx 'Icon=halvorix-paging' "$entry" || fail "menu entry: Icon"
grep -qx "Exec=\"$installed_as/bin/halvorix-paging\"" "$entry" || fail "menu entry: Exec is $(grep '^Exec=' "$entry")"

# --- The installed programs name their version and end at once: no server, no display and no settings
# needed.
mkdir -p "$work/version-home" "$work/version-lock"
mkdir -m 0700 "$work/version-runtime"
for program in halvorix-paging halvorix-page; do
  version_out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME HOME="$work/version-home" \
    XDG_RUNTIME_DIR="$work/version-runtime" HX_GLOBAL_LOCK_DIR="$work/version-lock" QT_QPA_PLATFORM=offscreen timeout 20 "$files/bin/$program" --version 2>&1) ||
    fail "$program --version failed or did not end within 20 s: $version_out"
  grep -qE "^$program .*[0-9]+\.[0-9]+\.[0-9]+" <<<"$version_out" || fail "$program --version printed: $version_out"
done
[ -z "$(ls -A "$work/version-home")" ] || fail "--version wrote into the home folder: $(ls -A "$work/version-home")"
rm -rf "$work/version-home" "$work/version-lock" "$work/version-runtime"

# --- A start of the installed program, as a desktop user with a fresh account.
server_args=(--bind 127.0.0.1 --tcp-port 0 --udp-port 0)
[ -z "$server_config" ] || server_args+=(--config "$server_config")
"$server" "${server_args[@]}" >"$work/server.out" 2>&1 </dev/null &
server_pid=$!
wait_for 10 grep -qs '^udp-port ' "$work/server.out" || { cat "$work/server.out" >&2; echo "the stand-in server did not start" >&2; exit 1; }
tcp_port=$(awk '$1 == "tcp-port" { print $2 }' "$work/server.out")
udp_port=$(awk '$1 == "udp-port" { print $2 }' "$work/server.out")

home="$work/home"
data="$home/.local/share/halvorix-paging"  # XDG_DATA_HOME is unset: the default per-user folder
mkdir -p "$data" "$work/config" "$work/lock"
mkdir -m 0700 "$work/runtime"
printf '[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=%s\r\nhalvorixudpport=%s\r\n' "$tcp_port" "$udp_port" \
  >"$data/halvorixpaging.ini"

env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u SESSION_MANAGER \
  HOME="$home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HX_GLOBAL_LOCK_DIR="$work/lock" \
  QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$files/bin/halvorix-paging" >"$work/station.out" 2>&1 </dev/null &
station_pid=$!

log_has_banner() { cat "$data"/logs/*.log 2>/dev/null | grep -q 'Halvorix Server: 127\.0\.0\.1'; }
autostart="$work/config/autostart/halvorix-paging-station.desktop"
if wait_for 30 log_has_banner; then
  logs=("$data"/logs/*.log)  # date-time names: the first is the oldest
  grep -q ' Starting Halvorix Paging Station' "${logs[0]}" || fail "the first log lacks the start line"
else
  fail "no log with the settings banner in $data/logs"
fi
# The banner is logged before the window exists; the window writes the settings file when it is made.
wait_for 30 grep -q $'^Version=2\r$' "$data/halvorixpaging.ini" || fail "the settings file in $data was not written"
# The notifications' bitmaps, saved when the shown window fetches the list: the server's icon files.
if [ -n "$server_config" ]; then
  icons=$(awk -F '=' '/^\[/ { in_list = ($0 ~ /^\[notifications\]/); next }
                      in_list && /=/ && $0 !~ /^[#;]/ { gsub(/^ +| +$/, "", $1); gsub(/^ +| +$/, "", $2); if ($2 != "") print $1 "=" $2 }' \
          "$server_config")
  while IFS='=' read -r name icon; do
    [ -n "$name" ] || continue
    bitmap="$data/$name.bmp"
    if wait_for 20 test -s "$bitmap"; then
      cmp -s "$bitmap" "$(dirname "$server_config")/$icon" || fail "$bitmap differs from the server's $icon"
    else
      fail "no notification bitmap $bitmap"
    fi
  done <<<"$icons"
  [ -n "$icons" ] || fail "the server configuration names no notification icons"
fi
# The program's own folder stays as installed.
[ "$(ls -A "$files/bin" | LC_ALL=C sort | tr '\n' ' ')" = "halvorix-page halvorix-paging " ] ||
  fail "files appeared beside the program: $(ls -A "$files/bin")"

# The command-line companion, beside the running station, with the station's per-user settings; it
# writes nothing there.
before=$(ls -A "$data" | LC_ALL=C sort)
page_zones=$(cd "$work" && env -u XDG_DATA_HOME HOME="$home" timeout 20 "$files/bin/halvorix-page" zones 2>"$work/page.err") ||
  fail "halvorix-page zones failed: $(cat "$work/page.err")"
[ -n "$page_zones" ] || fail "halvorix-page zones printed no zone"
if [ -n "$server_config" ]; then
  first_zone=$(awk -F '=' '/^\[/ { in_list = ($0 ~ /^\[zones\]/); next }
                           in_list && /=/ && $0 !~ /^[#;]/ { gsub(/^ +| +$/, "", $2); print $2; exit }' "$server_config")
  [ "$(head -n 1 <<<"$page_zones")" = "$first_zone" ] || fail "halvorix-page zones printed: $page_zones"
fi
[ "$(ls -A "$data" | LC_ALL=C sort)" = "$before" ] || fail "halvorix-page wrote into $data"
[ -z "$(ls -A "$work" | grep -v -x -e prefix -e home -e config -e lock -e runtime -e '.*\.out' -e page.err)" ] ||
  fail "halvorix-page wrote into its current folder: $(ls -A "$work")"

# The login entry is written at start (start with the desktop is on by default) and runs this program.
if wait_for 10 test -e "$autostart"; then
  desktop-file-validate "$autostart" || fail "desktop-file-validate rejects the login entry"
  exe_real=$(readlink -f "$files/bin/halvorix-paging")
  grep -qxF "Exec=\"$exe_real\" startup" "$autostart" || fail "login entry: $(grep '^Exec=' "$autostart")"
else
  fail "no login entry at $autostart"
fi

# Ended as a desktop logout ends it; a station that hangs is killed after 20 s and fails the check.
kill -TERM "$station_pid"
# An ended child stays a zombie until it is waited for, so "ended" is its state, not kill -0.
# (The state follows the command name in parentheses, which may hold blanks.)
ended() {
  local stat
  stat=$(cat "/proc/$station_pid/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}
wait_for 20 ended || { fail "the station did not end within 20 s of SIGTERM"; kill -KILL "$station_pid"; }
status=0
wait "$station_pid" || status=$?
station_pid=""
[ "$status" -eq 0 ] || fail "the station ended with status $status"

if [ "$failures" -ne 0 ]; then
  echo "--- station output:" >&2; cat "$work/station.out" >&2
  exit 1
fi
echo "installed_program_check: passed ($files)"
