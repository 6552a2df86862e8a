/*
 * Sets LC_ALL, then LANG, in /etc/profile; a failure on the first skips the second.
 */
#include "step_helpers.h"
#include "velm/migration.h"

// Log-in shells get a UTF-8 locale.
extern "C" int UpdateProfileLocale(void) {
    if (ReplaceOrAddLine("/etc/profile", "export LC_ALL", "export LC_ALL=en_US.UTF-8") != 0) return -1;
    return ReplaceOrAddLine("/etc/profile", "export LANG", "export LANG=en_US.UTF-8") != 0 ? -1 : 0;
}
