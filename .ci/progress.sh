# Progress lines for long steps that print nothing while they work (sourced
# by ./run and .ci/target-check). A ticker in the background prints
# "    N of M <what>" every 20 s while the count changes or not, so a
# step never sits silent for more than half a minute.
#   progress_start <command printing the count so far> <total> <what>
#   ...the long step...
#   progress_stop
PROGRESS_PID=

progress_start() {
    local count=$1 total=$2 what=$3
    (
        while sleep "${VELM_PROGRESS_SECONDS:-20}"; do
            echo "    $(eval "$count" 2>/dev/null || echo 0) of $total $what"
        done
    ) &
    PROGRESS_PID=$!
}

progress_stop() {
    [ -n "$PROGRESS_PID" ] || return 0
    kill "$PROGRESS_PID" 2>/dev/null || true
    wait "$PROGRESS_PID" 2>/dev/null || true
    PROGRESS_PID=
}
