#!/bin/sh
# with-x-server.sh COMMAND [ARGUMENT...]
# Runs the command on a virtual X server (1280x768, 24 bits) of its own, with SDL held to X and no
# D-Bus session bus.
#
# The server chooses its display number itself (-displayfd): it takes the first number whose lock
# it wins and only then writes the number out. `xvfb-run -a` instead picks the first number without
# a lock file and starts a server on it; when several start at once (a parallel test run, other
# runs on the machine), two pick the same number, the loser's server fails, and the loser can still
# run its command on the winner's display with a cookie that server does not know. Its clients were
# refused, and SDL quietly went on to another video driver.
set -eu

dir=$(mktemp -d "${TMPDIR:-/tmp}/x-server.XXXXXX")
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2> /dev/null || :
    wait "$server" 2> /dev/null || :
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server takes every cookie of its file whatever display the entry names; clients look up the
# one of their display, added once the number is known.
cookie=$(mcookie)
touch "$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie"
mkfifo "$dir/display"
# -noreset: by default the server resets itself each time its last client leaves, and a client
# that connects while it does so is refused; a test that starts a program after the one before
# has ended (or the last test of a run, alone on the run's server) would then find no display.
Xvfb -displayfd 3 -screen 0 1280x768x24 -nolisten tcp -noreset -auth "$dir/auth" 3> "$dir/display" > "$dir/server.log" 2>&1 &
server=$!
number=
read -r number < "$dir/display" || :
if [ -z "$number" ]; then
  echo "with-x-server.sh: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
xauth -q -f "$dir/auth" add ":$number" . "$cookie"

# SDL's video asks for the session bus as it starts. Without an address, D-Bus looks for one on the
# X server and otherwise forks to launch a bus of its own for that display, in every program that
# opens a window; with one, the tests would reach the desktop session of whoever runs them. The
# address names a socket that is not there: the connection fails at once, and SDL goes on without.
status=0
DISPLAY=":$number" XAUTHORITY="$dir/auth" SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus" \
  "$@" || status=$?
exit "$status"
