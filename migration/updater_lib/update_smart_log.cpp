#include "step_helpers.h"
#include "velm/migration.h"

// SMART test history is now keyed by the disk's serial number.
extern "C" int UpdateSmartLog(void) {
    UpdateSmartLogFile("/var/log/smart_quick_log");
    UpdateSmartLogFile("/var/log/smart_extend_log");
    return 0;
}
