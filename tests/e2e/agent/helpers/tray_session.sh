#!/bin/sh
# Runs inside dbus-run-session: the watcher stand-in, then the agent; the agent's exit code goes to
# OUT/exit. Usage: tray_session.sh WATCHER OUT CLICKS VNAGENT ARGS...
watcher=$1 out=$2 clicks=$3
shift 3
/usr/bin/python3 "$watcher" "$out" "$clicks" &
watcher_pid=$!
i=0
while [ ! -e "$out/ready" ] && [ $i -lt 400 ]; do sleep 0.1; i=$((i + 1)); done
"$@" &
agent_pid=$!
echo "$agent_pid" > "$out/agent_pid"
wait "$watcher_pid"
# A watcher that got no menu clicked nothing: the agent is ended instead of waited for.
[ -e "$out/layout" ] || kill -KILL "$agent_pid"
wait "$agent_pid"
echo $? > "$out/exit"
