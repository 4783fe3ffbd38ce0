#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it, notes its process id and
# records its exit status, which the driver itself never reports.
"$DUSKVANEOS_BINARY" &
pid=$!
echo "$pid" > "$DUSKVANEOS_STATUS_FILE.pid"
wait "$pid"
status=$?
echo "$status" > "$DUSKVANEOS_STATUS_FILE"
exit "$status"
