/*
 * Walks a table of upgrade steps in order and runs the rows that fit the given build and event. A
 * failed step is logged and remembered but does not stop the walk, so later rows still run and the
 * result is -1 at the end.
 */
#include <syslog.h>

#include "common/diag.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("libconfigupdate.c");

namespace {

// The wildcard works one way: a caller that gives the all code matches every row, but a row that
// holds it runs only for such a caller.
bool event_matches(int given, int row) { return given == CONFIG_UPDATE_EVENT_ALL || given == row; }

// A selected row whose step is not built cannot migrate anything: it counts
// as a failed step.
int run_step(const CONFIG_UPDATE_STEP &row) {
    if (row.step) return row.step();
    VELM_LOG(LOG_ERR, "step %s is not available", row.name);
    return -1;
}

}  // namespace

extern "C" int VELMConfigUpdateStepsRun(uint32_t build, int event, const CONFIG_UPDATE_STEP *pSteps) {
    if (!pSteps) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    int result = 0;
    // The table must end with a row that has neither step nor name. A row with a name alone is
    // still visited.
    for (const CONFIG_UPDATE_STEP *row = pSteps; row->step || row->name; ++row) {
        // Build 0 marks a row that runs whatever the build is; only the event decides.
        if (row->build == 0) {
            if (!event_matches(event, row->event)) continue;
            if (run_step(*row) < 0) {
                VELM_LOG(LOG_ERR, "failed to update config for version: %d", static_cast<int>(build));
                result = -1;
            }
            continue;
        }
        // With build 100, rows for 100 and 120 run and a row for 90 is skipped.
        if (row->build < build || !event_matches(event, row->event)) continue;
        VELM_LOG(LOG_ERR, "update config for version: %d", static_cast<int>(row->build));
        if (run_step(*row) < 0) {
            VELM_LOG(LOG_ERR, "failed to exec %d", static_cast<int>(row->build));
            result = -1;
        }
    }
    return result;
}
