#!/bin/sh
# Runs the host and two clients of the network peer test as separate processes on loopback and
# compares each machine's trace with the expected one. The first client is killed (SIGKILL) once
# it has done its part. Announcements go to the loopback broadcast address, so that every client
# listening on port 3000 hears them; nothing leaves 127.0.0.0/8.
set -u
peer=$1
dir=$2
out=$(mktemp -d)
export VW_NETWORK_HOST=127.0.0.1
export VW_NETWORK_BROADCAST=127.255.255.255
# Other checkouts on this machine may run this test at the same time on the same port: each run
# announces and hears only its own game. The machines leave marks for each other in $out.
export VW_PEER_GAME="peertest$$"
export VW_PEER_MARKS="$out"
# How long the machines may run, all told: generous for a loaded machine, and short of ctest's
# time limit for the test, so that a machine still waiting says for what. Each machine gets what is
# left when it starts.
deadline=$(($(date +%s) + 270))
left() { echo $((deadline - $(date +%s))); }

# wait_for FILE PATTERN PID: until the file holds a matching line or the process is gone (each
# machine ends itself at its time limit).
wait_for() {
    while ! grep -q "$2" "$1" && kill -0 "$3" 2> /dev/null; do
        sleep 0.1
    done
}

# Each machine has an X server of its own, as each player has a screen of their own: a key one
# client holds in its window is never taken by another client's window taking the focus.
xserver="$dir/../../with-x-server.sh"

sh "$xserver" "$peer" "$dir/host.lua" "$(left)" > "$out/host" 2> "$out/host.err" &
host=$!
# The first client measures how soon it hears the session, so it starts once the host announces.
wait_for "$out/host" "^host true" $host
# In a process group of its own (setsid runs in place, as a background job leads no group), so
# that the kill below takes the client, its X server and the script that runs them at once.
setsid sh "$xserver" "$peer" "$dir/guest.lua" "$(left)" > "$out/guest" 2> "$out/guest.err" &
guest=$!
# The second client comes once the first has joined, so that it finds the session full.
wait_for "$out/guest" "^create group true" $guest
sh "$xserver" "$peer" "$dir/late.lua" "$(left)" > "$out/late" 2> "$out/late.err" &
late=$!

wait_for "$out/guest" "waiting to be killed" $guest
kill -9 -$guest 2> /dev/null
wait $guest 2> /dev/null
wait $host
hostStatus=$?
wait $late
lateStatus=$?

status=0
for machine in host guest late; do
    if ! diff -u "$dir/$machine.expected" "$out/$machine"; then
        echo "--- $machine stderr:"
        cat "$out/$machine.err"
        status=1
    fi
done
[ $hostStatus -eq 0 ] || { echo "host exited with $hostStatus"; status=1; }
[ $lateStatus -eq 0 ] || { echo "late client exited with $lateStatus"; status=1; }
rm -rf "$out"
exit $status
