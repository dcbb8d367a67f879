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

"$peer" "$dir/host.lua" 100 > "$out/host" 2> "$out/host.err" &
host=$!
sleep 0.3
"$peer" "$dir/guest.lua" 100 > "$out/guest" 2> "$out/guest.err" &
guest=$!
# The second client comes once the first has joined, so that it finds the session full.
i=0
while [ $i -lt 600 ] && ! grep -q "^join true" "$out/guest" && kill -0 $guest 2> /dev/null; do
    sleep 0.1
    i=$((i + 1))
done
"$peer" "$dir/late.lua" 100 > "$out/late" 2> "$out/late.err" &
late=$!

i=0
while [ $i -lt 900 ] && ! grep -q "waiting to be killed" "$out/guest" && kill -0 $guest 2> /dev/null; do
    sleep 0.1
    i=$((i + 1))
done
kill -9 $guest 2> /dev/null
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
