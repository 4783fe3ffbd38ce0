#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it, notes its process id, its
# inspector address (for attaching again after the page crashed) and its standard error,
# and records its exit status, which the driver itself never reports.
"$DUSKVANEOS_BINARY" 2>"$DUSKVANEOS_STATUS_FILE.stderr" &
pid=$!
echo "$pid" > "$DUSKVANEOS_STATUS_FILE.pid"
echo "$WEBKIT_INSPECTOR_SERVER" > "$DUSKVANEOS_STATUS_FILE.inspector"
wait "$pid"
status=$?
echo "$status" > "$DUSKVANEOS_STATUS_FILE"
exit "$status"
