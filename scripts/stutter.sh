#!/usr/bin/env bash
# stutter.sh RUN_MS STOP_MS CMD...: runs CMD while it and its children get the CPU only RUN_MS out of
# every RUN_MS+STOP_MS (SIGSTOP/SIGCONT on its process group), the way a heavily loaded machine feels.
set -u
run=$(echo "scale=3; $1/1000" | bc) stop=$(echo "scale=3; $2/1000" | bc); shift 2
set -m
"$@" &
pid=$!
( while kill -0 "$pid" 2>/dev/null; do
    sleep "$run"; kill -STOP -"$pid" 2>/dev/null
    sleep "$stop"; kill -CONT -"$pid" 2>/dev/null
  done ) &
staller=$!
while :; do
  wait "$pid"; rc=$?
  kill -0 "$pid" 2>/dev/null || break   # wait also returns when the job is stopped
done
kill "$staller" 2>/dev/null; wait "$staller" 2>/dev/null
exit $rc
