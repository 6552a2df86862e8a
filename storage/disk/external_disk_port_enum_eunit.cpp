/*
 * Collects the disks behind expansion units into a blank-separated list such as "sda sdb ". Each
 * SCSI host's velm_pm_info file is asked for its device list, whose entries are stripped of
 * "/dev/" and appended. VELMExternalDiskPortCheck searches the result with blank_list_has. The
 * return is 0 only if at least one name was written.
 */
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/disk/internal.h"
#include "velm/core/file.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("external_disk_port_enum_eunit");

using namespace velm::storage::disk;

namespace {

// scandir allocates the array and each entry separately; the destructor frees both on every
// return, including the one for a full buffer.
struct DirList {
    dirent **entries = nullptr;
    int count = 0;
    ~DirList() {
        for (int i = 0; i < count; ++i) std::free(entries[i]);
        std::free(entries);
    }
};

bool can_open(const char *name) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/%s", name);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

int VELMExternalDiskPortEnumEunit(int bCheckOpen, char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The zero fill also supplies the terminator, as the loop appends only names and blanks.
    std::memset(szBuf, 0, cbBuf);
    DirList dir;
    dir.count = scandir(kScsiHostDir, &dir.entries, nullptr, alphasort);
    if (dir.count < 0) {
        dir.count = 0;
        return -1;
    }
    size_t used = 0;
    bool wrote = false;
    for (int i = 0; i < dir.count; ++i) {
        if (fnmatch("host*", dir.entries[i]->d_name, 0) != 0) continue;
        std::string info = std::string(kScsiHostDir) + dir.entries[i]->d_name + "/velm_pm_info";
        char list[256] = {};
        if (VLIBCFileGetKeyValue(info.c_str(), "velm_device_list", list, sizeof list, 0) <= 0) continue;
        const char *p = list;
        for (;;) {
            char name[16];
            int consumed = 0;
            // %n records how far the match went without counting in sscanf's result, so 1 means a
            // name was read.
            if (std::sscanf(p, "/dev/%15[a-zA-Z]%n", name, &consumed) != 1) break;
            p += consumed;
            if (!bCheckOpen || can_open(name)) {
                const size_t len = std::strlen(name);
                // "sda sdb " needs 9 bytes: for the second name 4 + 3 + 2 = 9 still fits, but with
                // cbBuf 8 the call fails.
                if (used + len + 2 > static_cast<size_t>(cbBuf)) {  // name, blank and terminator
                    return VLIBC_FAIL(0xBE00);
                }
                std::memcpy(szBuf + used, name, len);
                szBuf[used + len] = ' ';
                used += len + 1;
                wrote = true;
            }
            // Anything but a comma after a name ends this host's list.
            if (*p != ',') break;
            ++p;
        }
    }
    return wrote ? 0 : -1;
}
