#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/diag.h"
#include "common/rewrite.h"
#include "velm/core/proc.h"
#include "velm/scheduler/power.h"

VELM_SOURCE_NAME("external_auto_power_conf_get");

int VELMAutoPowerConfSet(int section, int count, const AUTO_POWER_ENTRY *pEntries) {
    VLIBC_ARG_CHECK(count >= 0, -1);
    VLIBC_ARG_CHECK(count == 0 || pEntries != nullptr, -1);

    // The other section is kept; one that cannot be read is written empty.
    AUTO_POWER_ENTRY other[VELM_POWER_ENTRY_MAX];
    int otherCount = VELMAutoPowerConfGet(section == VELM_POWER_ON ? VELM_POWER_OFF : VELM_POWER_ON,
                                          VELM_POWER_ENTRY_MAX, other);
    if (otherCount < 0) otherCount = 0;
    const bool powerOn = section == VELM_POWER_ON;

    // A scratch copy in "/tmp", removed on every way out.
    velm::TempFile scratch("/tmp/power_sched.conf.tmpXXXXXX");
    FILE *fp = scratch.stream().release();
    if (!fp) return VLIBC_FAIL(VELMERR_OPEN);
    bool written =
        VELMAutoPowerConfSectionWrite(fp, VELM_POWER_ON, powerOn ? count : otherCount, powerOn ? pEntries : other) == 0 &&
        VELMAutoPowerConfSectionWrite(fp, VELM_POWER_OFF, powerOn ? otherCount : count, powerOn ? other : pEntries) == 0;
    // The schedule is world-readable like the other settings files.
    written = fchmod(fileno(fp), 0644) == 0 && written;
    written = fclose(fp) == 0 && written;
    if (!written) return VLIBC_FAIL(VELMERR_WRITE);
    // cp keeps the live file's inode (and its mode) when it exists.
    if (VLIBCProcExecl("/bin/cp", 0, scratch.path().c_str(), VELM_POWER_SCHED_PATH, nullptr) != 0)
        return VLIBC_FAIL(VELMERR_EXEC);
    return count + otherCount;
}
