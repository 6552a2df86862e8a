/*
 * Logs a failed argument check; the bracketed value is a constant 0.
 */
#include "common/diag.h"

namespace velm {

void log_invalid_argument(const char *source, int line, const char *condition) {
    syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", source, line, condition, 0);
}

}  // namespace velm
