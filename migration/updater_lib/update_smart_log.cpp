#include "step_helpers.h"
#include "velm/migration.h"

// SMART test history is now keyed by the disk's serial number. A log that
// could not be written keeps its old lines and fails the step: the next run
// converts it (converted lines are kept as they are).
extern "C" int UpdateSmartLog(void) {
    const int quick = UpdateSmartLogFile("/var/log/smart_quick_log");
    const int extend = UpdateSmartLogFile("/var/log/smart_extend_log");
    return quick == 0 && extend == 0 ? 0 : -1;
}
