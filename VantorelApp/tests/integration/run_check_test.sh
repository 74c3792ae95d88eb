#!/usr/bin/env bash
# scripts/run --check names the part of the desktop session that is missing, in one line, and
# fails; inside a complete session it passes.
set -u
run_check="$1"
failures=0
expect() {
  local name=$1 expected=$2
  shift 2
  local output status
  output=$(env "$@" "$run_check" --check 2>&1)
  status=$?
  if [ "$status" -eq 0 ] || [ "$output" != "$expected" ]; then
    echo "FAIL $name: status $status, output: $output"
    failures=$((failures + 1))
  fi
}
expect "no display" 'make run needs an X11 display ($DISPLAY is not set); run it inside a desktop session, or without one inside scripts/test-session (a private virtual session)' -u DISPLAY
expect "display that cannot be opened" 'make run needs an X11 display ($DISPLAY=:97 cannot be opened); run it inside a desktop session, or without one inside scripts/test-session (a private virtual session)' DISPLAY=:97
expect "no session bus" 'make run needs a D-Bus session bus ($DBUS_SESSION_BUS_ADDRESS); run it inside a desktop session, or without one inside scripts/test-session (a private virtual session)' -u DBUS_SESSION_BUS_ADDRESS
if ! "$run_check" --check; then
  echo "FAIL the test session itself is refused"
  failures=$((failures + 1))
fi
exit "$failures"
