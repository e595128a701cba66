#!/usr/bin/env bash
# Runs a command under a virtual X server of its own:
#   xvfb.sh COMMAND [ARGUMENTS...]
# The server picks a free display number itself and writes it once it accepts clients, so that
# several of these started at once never race for the same number; the command then runs with
# DISPLAY set, and the server is ended after it. The command's exit status is the script's.
set -euo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX")"
server_pid=""
command_pid=""
cleanup() {
  [[ -n "$command_pid" ]] && kill "$command_pid" 2>/dev/null || true
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$work/display"
# -noreset: the server stays as it is when its last client goes, between the programs a command
# runs one after another, rather than starting afresh while the next one connects.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$work/display" >"$work/server.log" 2>&1 &
server_pid=$!
# Blocks until the server has written its number, or has ended without (the pipe then closes empty).
display=""
read -r display <"$work/display" || true
if [[ ! "$display" =~ ^[0-9]+$ ]]; then
  echo "xvfb.sh: the X server did not start" >&2
  sed 's/^/  Xvfb: /' "$work/server.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# In the background, so that a stop request ends the command and the server at once.
"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
# A server that ended under the command explains its failure; say so.
if ! kill -0 "$server_pid" 2>/dev/null; then
  echo "xvfb.sh: the X server on $DISPLAY ended while the command ran" >&2
  sed 's/^/  Xvfb: /' "$work/server.log" >&2
  [[ $status -ne 0 ]] || status=1
fi
exit "$status"
