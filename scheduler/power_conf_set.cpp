#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "diag.h"
#include "velm/core/proc.h"
#include "velm/scheduler/power.h"

VELM_SOURCE_NAME("external_auto_power_conf_get");

namespace {

// A scratch copy in "/tmp" that removes itself.
class ScratchFile {
public:
    ScratchFile() : fd_(mkstemp(path_)) {}
    ~ScratchFile() {
        if (fd_ >= 0) unlink(path_);
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    // A write stream on the file with a descriptor of its own; null on failure.
    FILE *stream() const {
        const int fd = fd_ >= 0 ? dup(fd_) : -1;
        FILE *fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!fp && fd >= 0) close(fd);
        return fp;
    }
    const char *path() const { return path_; }

private:
    char path_[32] = "/tmp/power_sched.conf.tmpXXXXXX";
    int fd_;
};

}  // namespace

int VELMAutoPowerConfSet(int section, int count, const AUTO_POWER_ENTRY *pEntries) {
    VLIBC_ARG_CHECK(count >= 0, -1);
    VLIBC_ARG_CHECK(count == 0 || pEntries != nullptr, -1);

    // The other section is kept; one that cannot be read is written empty.
    AUTO_POWER_ENTRY other[VELM_POWER_ENTRY_MAX];
    int otherCount = VELMAutoPowerConfGet(section == VELM_POWER_ON ? VELM_POWER_OFF : VELM_POWER_ON,
                                          VELM_POWER_ENTRY_MAX, other);
    if (otherCount < 0) otherCount = 0;
    const bool powerOn = section == VELM_POWER_ON;

    ScratchFile scratch;
    FILE *fp = scratch.stream();
    if (!fp) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return -1;
    }
    bool written =
        VELMAutoPowerConfSectionWrite(fp, VELM_POWER_ON, powerOn ? count : otherCount, powerOn ? pEntries : other) == 0 &&
        VELMAutoPowerConfSectionWrite(fp, VELM_POWER_OFF, powerOn ? otherCount : count, powerOn ? other : pEntries) == 0;
    // The schedule is world-readable like the other settings files.
    written = fchmod(fileno(fp), 0644) == 0 && written;
    written = fclose(fp) == 0 && written;
    if (!written) {
        VLIBC_ERR_SET(VELMERR_WRITE);
        return -1;
    }
    // cp keeps the live file's inode (and its mode) when it exists.
    if (VLIBCProcExecl("/bin/cp", 0, scratch.path(), VELM_POWER_SCHED_PATH, nullptr) != 0) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        return -1;
    }
    return count + otherCount;
}
