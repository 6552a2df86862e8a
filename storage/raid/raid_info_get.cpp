/*
 * Builds the full record of one md array from driver ioctls on its open device node and from
 * sysfs. The path gives the md number, the descriptor gives geometry, size and rebuild progress,
 * and VELMRaidDiskListGet adds the members. Status comes last because VELMRaidDecideStatus needs
 * that list. The result is 1 with a record the caller must free, 0 when the driver reports no
 * device, or negative on failure; *ppInfo is written only with 1.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/owners.h"
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_info_get");

namespace {

// The block major of partitionable md arrays ("mdp" in /proc/devices), or -1.
int mdp_major_read() {
    // Read as a stream of words: each number is remembered until the name after it is seen. A line
    // "254 mdp" in the block section returns 254, while the same name among the character devices
    // is passed over because in_block is not yet set.
    std::ifstream in("/proc/devices");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool seen_block = false, in_block = false;
    int last_number = -1;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        std::string word;
        if (c == '"' || c == '\'') {
            // A quoted word ends at the matching quote, or at the end of the text if there is
            // none.
            size_t end = text.find(c, i + 1);
            if (end == std::string::npos) end = text.size();
            word = text.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < text.size() && !isspace(static_cast<unsigned char>(text[i]))) {
                word += text[i++];
            }
        }
        if (word == "Block") {
            seen_block = true;
        } else if (seen_block && word == "devices:") {
            in_block = true;
        } else if (!word.empty() && isdigit(static_cast<unsigned char>(word[0]))) {
            last_number = atoi(word.c_str());
        } else if (in_block && word == "mdp") {
            return last_number;
        }
    }
    return -1;
}

int mdp_major() {
    // Cached for the life of the process: -2 means not read yet, -1 means read but not listed, so
    // a missing entry is not looked up again.
    static int major_number = -2;
    if (major_number == -2) major_number = mdp_major_read();
    return major_number;
}

// The per-member size from sysfs in 512-byte sectors; 0 when unknown.
uint64_t component_size(int dev_major, int dev_minor) {
    char path[128];
    if (dev_major == mdp_major()) {
        // Each partitionable array takes 64 minors, so the shift gives its number: minor 128 is
        // md_d2.
        snprintf(path, sizeof path, "/sys/block/md_d%d/md/component_size", dev_minor >> 6);
    } else {
        snprintf(path, sizeof path, "/sys/block/md%d/md/component_size", dev_minor);
    }
    velm::UniqueFile file(fopen(path, "re"));
    if (!file) return 0;
    char buf[50];
    size_t n = fread(buf, 1, sizeof buf, file.get());
    // A completely filled buffer is turned down because it leaves no room for the terminator and
    // the number may be cut off.
    if (n == 0 || n == sizeof buf) return 0;
    buf[n] = '\0';
    // The attribute is in KiB, and doubling it gives 512-byte sectors.
    return strtoull(buf, nullptr, 10) * 2;
}

}  // namespace

extern "C" int VELMRaidInfoGet(const char *szPath, RAID_INFO **ppInfo) {
    if (szPath == nullptr || ppInfo == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int md = velm::storage::md_number_of(szPath);
    if (md < 0) {
        VELM_LOG(LOG_DEBUG, "invalide path %s, errno=%m", szPath);
        return VLIBC_FAIL(0xBE00);
    }
    // Holds the record until release(), so the early returns below do not leak it.
    velm::storage::RaidInfoOwner info(VELMRaidInfoAlloc());
    if (!info) {
        VELM_LOG(LOG_DEBUG, "Failed to calloc, errno=%m");
        return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    }
    info->mdNum = md;
    snprintf(info->szPath, sizeof info->szPath, "%s", szPath);
    velm::UniqueFd fd(open(szPath, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to open %s, errno=%m", szPath);
        return VLIBC_FAIL(VELMERR_OPEN);
    }

    RAID_ARRAY_INFO array{};
    if (VELMRaidIoctlInfo(fd.get(), &array) < 0) {
        // No running array behind the node is an ordinary answer, kept apart from a failed query.
        if (VLIBCErrGet() == VELMERR_NO_DEVICE) return 0;
        VELM_LOG(LOG_DEBUG, "Failed to ioctl for raid status, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    info->metaMajor = array.major_version;
    info->metaMinor = array.minor_version;
    info->level = velm::storage::md_level_flag(array.level);
    // Only logged here, but VELMRaidDecideStatus refuses an unknown level, so the call still fails
    // further down.
    if (info->level == 0) VELM_LOG(LOG_DEBUG, "Not supported RAID level: %d", array.level);
    info->raidDisks = array.raid_disks;
    info->activeDisks = array.active_disks;
    info->spareDisks = array.spare_disks;

    if (VELMRaidIoctlSize(fd.get(), &info->devSize) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to ioctl for raid size, errno=0X%X", VLIBCErrGet());
        return -1;
    }

    // The driver reports a member size that does not fit 32 bits as -1,
    // with any metadata: the sysfs component size then gives it.
    uint64_t used_ki_b = 0;
    // A size of 0 is taken from the driver only with major version 0. With later metadata it leads
    // to sysfs, as does a devSize of 0xFFFFFFFF or more.
    if (array.size != -1 && (array.major_version == 0 || (info->devSize < 0xFFFFFFFFULL && array.size != 0))) {
        used_ki_b = array.size > 0 ? static_cast<uint64_t>(array.size) : 0;
    } else {
        // A simulated array is a regular file: it has no device numbers of
        // its own, so it stands as md's major with the array's minor.
        struct stat st {};
        int dev_major = MD_MAJOR, dev_minor = array.md_minor;
        if (fstat(fd.get(), &st) == 0 && S_ISBLK(st.st_mode)) {
            dev_major = static_cast<int>(major(st.st_rdev));
            dev_minor = static_cast<int>(minor(st.st_rdev));
        }
        // Sectors back to KiB, the unit of the other branch.
        used_ki_b = component_size(dev_major, dev_minor) / 2;
    }
    // These levels have no redundancy, so their per-member size is reported as 0 whatever was read
    // above.
    if (info->level == RAID_LEVEL_RAID0 || info->level == RAID_LEVEL_LINEAR) used_ki_b = 0;
    // Stored in bytes: 1000 KiB becomes 1024000.
    info->usedDevSize = used_ki_b * 1024;

    if (VELMRaidDiskListGet(szPath, &info->pDisks) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to get disk list for /dev/md%d, errno=0X%X", md, VLIBCErrGet());
        return -1;
    }
    if (VELMRaidRebuildStatusGet(fd.get(), &info->sync) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to get disk list for /dev/md%d, errno=0X%X", md, VLIBCErrGet());
        return -1;
    }
    // This is the driver's raw level number, not the flag in info->level. Raid10 gets its status
    // through an ioctl, since the number of missing disks alone does not tell whether both copies
    // of some data are lost.
    if (array.level == 10) {
        if (VELMRaidIoctlStatus(fd.get(), &info->status) < 0) {
            VELM_LOG(LOG_DEBUG, "Failed to ioctl for raid size, errno=0X%X", VLIBCErrGet());
            return -1;
        }
    } else if (VELMRaidDecideStatus(&array, info->pDisks, &info->status) < 0) {
        VELM_LOG(LOG_DEBUG, "Failed to decide raid status for /dev/md%d, errno=0X%X", md, VLIBCErrGet());
        return -1;
    }
    *ppInfo = info.release();
    return 1;
}
