#!/usr/bin/env bash
# Inside scripts/test-session a locked keyring shows its own unlock prompt on the session's
# display, as on a desktop: the prompt is a program the session bus starts on demand. The session
# is one of this test's own, so the keyring of the tests beside it stays unlocked.
set -u
test_session="$1"
"$test_session" bash -c '
  busctl --user call org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service Lock ao 1 \
    /org/freedesktop/secrets/collection/login >/dev/null || { echo "FAIL the keyring could not be locked"; exit 1; }
  # Storing into the locked keyring asks for it to be unlocked first.
  secret-tool store --label=probe vantorel-test probe <<<"probe" >/dev/null 2>&1 &
  store=$!
  shown=1
  for _ in $(seq 200); do
    if xdotool search --onlyvisible --class gcr-prompter >/dev/null 2>&1; then shown=0; break; fi
    sleep 0.1
  done
  kill "$store" 2>/dev/null
  wait "$store" 2>/dev/null
  [ "$shown" -eq 0 ] || echo "FAIL no unlock prompt appeared on the display"
  exit "$shown"
'
