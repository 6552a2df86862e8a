// Snapshot-origin targets over volumes, driven through dmsetup: the table
// is handed on standard input, one line "0 <sectors> snapshot-origin <dev>".
#include <fcntl.h>
#include <glob.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "common/root_files.h"
#include "common/run.h"
#include "platform/platform.h"
#include "storage/internal.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/storage/snapshot_origin.h"
#include "velm/storage/vspace.h"

// Manages the device-mapper snapshot-origin target that sits on a numbered volume. The target's
// name follows from the volume path alone, so creating, removing, resizing and scanning agree on
// it without a stored mapping. The state shared between calls is szOriginDevice in SPACE_INFO:
// empty means no target, and Load, Unload and Fill keep it in step with the mapper. Load, Unload
// and Resize work on one space through dmsetup, while Create, Delete and their All forms go
// through the virtual-space layer calls. ModuleInit removes leftover mapper nodes and leaves a
// marker so that later calls skip the clearing.
VELM_SOURCE_NAME("snapshot_origin");

namespace {

// N of "/volume<N>" (digits to the end, N >= 1), else 0.
int volume_number(const char *path) {
    // sizeof counts the terminator, so the comparisons below take one off to match just the seven
    // characters of the prefix.
    static constexpr char kPrefix[] = "/volume";
    if (path == nullptr || strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return 0;
    const char *digits = path + sizeof kPrefix - 1;
    // strtol would skip blanks and accept a sign, so "/volume 1" and "/volume+1" have to be turned
    // away here.
    if (*digits < '0' || *digits > '9') return 0;
    char *end = nullptr;
    errno = 0;
    long n = strtol(digits, &end, 10);
    // The end check rejects "/volume1/share", and the range check comes before the narrowing to
    // int.
    if (errno != 0 || *end != '\0' || n < 1 || n > 1000000) return 0;
    return static_cast<int>(n);
}

// "/volume3" gives "vol3-origin". An empty result means the path can have no target, and callers
// test for it before going on. The glob pattern in VELMSnapshotOriginModuleInit must keep matching
// this form.
std::string target_name(const char *path) {
    int n = volume_number(path);
    return n > 0 ? "vol" + std::to_string(n) + "-origin" : std::string();
}

// A device path goes into a table line: whitespace or a line break in it
// would make a different table.
bool table_safe(const char *device) {
    return device != nullptr && device[0] == '/' && strpbrk(device, " \t\r\n") == nullptr;
}

// The length is in 512-byte sectors: a 1 GiB device /dev/sdx gives "0 2097152 snapshot-origin
// /dev/sdx". The device is pasted in as it is, so callers pass it through table_safe first.
std::string table_of(uint64_t sectors, const char *device) {
    return "0 " + std::to_string(sectors) + " snapshot-origin " + device + "\n";
}

// Only create and reload hand over a table; the other commands leave it null and get no input.
bool dmsetup(const std::vector<std::string> &args, const std::string *table = nullptr) {
    std::vector<std::string> argv{SNAPSHOT_ORIGIN_DMSETUP};
    argv.insert(argv.end(), args.begin(), args.end());
    velm::RunOptions options;
    if (table != nullptr) options.with_input(*table);
    return velm::run_program(argv, options).ok();
}

}  // namespace

// Returns the size in 512-byte sectors. Zero stands for every failure as well as for an empty
// device, so callers treat it as an error.
extern "C" uint64_t SpaceDeviceSectorsGet(const char *szDevice) {
    if (szDevice == nullptr) return 0;
    velm::UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    uint64_t bytes = 0;
    // This request answers in bytes, hence the division: 1073741824 / 512 = 2097152. The fallback
    // below already answers in sectors and is returned unchanged.
    if (velm::platform::device_request(fd.get(), BLKGETSIZE64, &bytes) == 0 && bytes != 0) return bytes / 512;
    unsigned long sectors = 0;
    if (velm::platform::device_request(fd.get(), BLKGETSIZE, &sectors) == 0) return sectors;
    return 0;
}

// The caller owns the string and releases it with VELMSnapshotOriginStrFree. Null comes back for a
// path that is not a numbered volume.
extern "C" char *VELMSnapshotOriginNameGet(const char *szVolumePath) {
    std::string name = target_name(szVolumePath);
    return name.empty() ? nullptr : strdup(name.c_str());
}

// The path is only computed; a result does not mean that the target exists. Ownership is as for
// the name above.
extern "C" char *VELMSnapshotOriginMapperPathGet(const char *szVolumePath) {
    std::string name = target_name(szVolumePath);
    return name.empty() ? nullptr : strdup((std::string(SNAPSHOT_ORIGIN_MAPPER_DIR "/") + name).c_str());
}

extern "C" void VELMSnapshotOriginStrFree(char *szText) { free(szText); }

// Writes the mapper path of the new target to szBuf. On failure szBuf is left untouched, because
// it is filled after dmsetup has succeeded.
extern "C" int VELMSnapshotOriginTargetCreate(const char *szDevice, const char *szVolumePath, char *szBuf,
                                              int cbBuf) {
    if (szDevice == nullptr || szVolumePath == nullptr || szBuf == nullptr || cbBuf <= 0) return -1;
    std::string name = target_name(szVolumePath);
    if (name.empty()) return -1;
    if (!table_safe(szDevice)) {
        VELM_LOG(LOG_ERR, "Bad device [%s]", szDevice);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // A target of length 0 would hide the volume: refuse before dmsetup runs.
    uint64_t sectors = SpaceDeviceSectorsGet(szDevice);
    if (sectors == 0) {
        VELM_LOG(LOG_ERR, "Failed to get size of [%s]", szDevice);
        return VLIBC_FAIL(VELMERR_NO_DEVICE);
    }
    std::string table = table_of(sectors, szDevice);
    if (!dmsetup({"create", name}, &table)) {
        VELM_LOG(LOG_ERR, "Creating snapshot-origin of [%s] is failed\n", name.c_str());
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), SNAPSHOT_ORIGIN_MAPPER_DIR "/%s", name.c_str());
    return 0;
}

extern "C" int VELMSnapshotOriginTargetRemove(const char *szVolumePath, const char *szOrigin) {
    std::string name = target_name(szVolumePath);
    // The recorded origin has to equal the path derived from the volume, so a mismatched pair
    // cannot take away another volume's target.
    if (name.empty() || szOrigin == nullptr || SNAPSHOT_ORIGIN_MAPPER_DIR "/" + name != szOrigin) return -1;
    return dmsetup({"remove", name}) ? 0 : VLIBC_FAIL(VELMERR_EXEC);
}

extern "C" int VELMSnapshotOriginLoad(SPACE_INFO *pSpace, const char *szDevice) {
    if (pSpace == nullptr || szDevice == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // A recorded origin counts as loaded, so a repeated call succeeds without a second dmsetup
    // create for the same name.
    if (pSpace->szOriginDevice[0] != '\0') return 0;
    // The path is built in a local buffer of the field's own size, which leaves the field empty,
    // meaning no target, when the creation fails.
    char origin[sizeof pSpace->szOriginDevice] = {};
    if (VELMSnapshotOriginTargetCreate(szDevice, pSpace->szPath, origin, sizeof origin) < 0) return -1;
    memcpy(pSpace->szOriginDevice, origin, sizeof origin);
    return 0;
}

extern "C" int VELMSnapshotOriginUnload(SPACE_INFO *pSpace) {
    if (pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (pSpace->szOriginDevice[0] == '\0') return 0;
    if (VELMSnapshotOriginTargetRemove(pSpace->szPath, pSpace->szOriginDevice) < 0) {
        VELM_LOG(LOG_ERR, "Deleting snapshot-origin of %s fail\n", pSpace->szDevice);
        return -1;
    }
    // Cleared only after the removal succeeded: a failed unload keeps the record, so it can be
    // tried again.
    pSpace->szOriginDevice[0] = '\0';
    return 0;
}

extern "C" int VELMSnapshotOriginResize(SPACE_INFO *pSpace, const char *szDevice) {
    if (pSpace == nullptr || szDevice == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Without a target there is nothing to resize, which is a success.
    if (pSpace->szOriginDevice[0] == '\0') return 0;
    std::string name = target_name(pSpace->szPath);
    if (name.empty()) {
        VELM_LOG(LOG_ERR, "Can't parse Volume %s\n", pSpace->szPath);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // An unusable path is folded into size 0, so both cases stop before the live table is touched.
    uint64_t sectors = table_safe(szDevice) ? SpaceDeviceSectorsGet(szDevice) : 0;
    if (sectors == 0) {
        VELM_LOG(LOG_ERR, "Failed to get size of [%s]", szDevice);
        return VLIBC_FAIL(VELMERR_NO_DEVICE);
    }
    const std::string table = table_of(sectors, szDevice);
    // Reload puts the new table in the inactive slot, and the resume after a suspend makes it
    // live. The order matters: if the reload fails, the loop ends before the suspend and the
    // volume goes on with its old table.
    const std::vector<std::string> steps[] = {{"reload", name}, {"suspend", name}, {"resume", name}};
    for (const auto &step : steps) {
        bool done = dmsetup(step, step[0] == "reload" ? &table : nullptr);
        // A target left suspended blocks every I/O of the volume: one more
        // try of the resume before giving up.
        if (!done && step[0] == "resume") done = dmsetup(step);
        if (!done) {
            VELM_LOG(LOG_ERR, "Update size of snapshot-origin of %s fail\n", szDevice);
            VELM_LOG(LOG_ERR, " in executing: %s\n",
                     velm::command_line({SNAPSHOT_ORIGIN_DMSETUP, step[0], step[1]}).c_str());
            return VLIBC_FAIL(VELMERR_EXEC);
        }
    }
    return 0;
}

// Rebuilds szOriginDevice for a list of spaces from the nodes present in the mapper directory.
// Entries without a matching node keep the value they had.
extern "C" int VELMSnapshotOriginFill(SPACE_INFO *pList) {
    if (pList == nullptr) return -1;
    for (SPACE_INFO *s = pList; s != nullptr; s = s->pNext) {
        if (s->type != SPACE_TYPE_VOLUME) continue;
        std::string name = target_name(s->szPath);
        if (name.empty()) continue;
        std::string path = SNAPSHOT_ORIGIN_MAPPER_DIR "/" + name;
        struct stat st {};
        // stat follows symbolic links, so a mapper entry that links to its block device is
        // accepted too.
        if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            snprintf(s->szOriginDevice, sizeof s->szOriginDevice, "%s", path.c_str());
    }
    return 0;
}

// The marker says this boot's stale targets are gone; clearing again would
// take the nodes of live targets. Any user may name files in /tmp, so only
// root's own marker counts, and whatever else holds the name is replaced.
extern "C" int VELMSnapshotOriginModuleInit(void) {
    {
        velm::UniqueFd marker(velm::open_root_input(SNAPSHOT_ORIGIN_MARKER));
        // errno must be read before another call changes it. A missing marker or EPERM leads on to
        // the clearing; with other errors it is unknown whether the clearing was done, so the
        // nodes are left alone.
        if (marker || (errno != ENOENT && errno != EPERM)) return 0;
    }
    glob_t found{};
    bool removed = true;
    // glob also returns non-zero when nothing matches; the loop is then skipped and the marker
    // still gets written.
    if (glob(SNAPSHOT_ORIGIN_MAPPER_DIR "/vol*-origin", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            if (unlink(found.gl_pathv[i]) != 0 && errno != ENOENT) {
                VELM_LOG(LOG_ERR, "failed to remove %s, errno=%m", found.gl_pathv[i]);
                removed = false;
            }
        }
    }
    globfree(&found);
    // No marker is written after a failed removal, so the next call clears again.
    if (!removed) return 0;
    if (unlink(SNAPSHOT_ORIGIN_MARKER) == 0)
        VELM_LOG(LOG_ERR, "%s was not root's own marker, replaced", SNAPSHOT_ORIGIN_MARKER);
    velm::UniqueFd marker(velm::open_root_output(SNAPSHOT_ORIGIN_MARKER, false));
    if (!marker) VELM_LOG(LOG_ERR, "failed to create %s, errno=%m", SNAPSHOT_ORIGIN_MARKER);
    return 0;
}

extern "C" int VELMSnapshotOriginCreate(SPACE_INFO *pSpace) {
    if (pSpace == nullptr) return -1;
    if (VELMVirtualSpaceCreate(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, nullptr, 0) < 0) {
        VELM_LOG(LOG_ERR, "failed to create snapshot-origin on [%s] " VELM_ERR_FMT, pSpace->szPath, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

extern "C" int VELMSnapshotOriginDelete(SPACE_INFO *pSpace) {
    if (pSpace == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (VELMVirtualSpaceDelete(pSpace, VSPACE_LAYER_SNAPSHOT_ORG, nullptr, 0) < 0) {
        VELM_LOG(LOG_ERR, "failed to delete snapshot_origin on [%s] " VELM_ERR_FMT, pSpace->szPath, VELM_ERR_ARGS);
        return -1;
    }
    return 0;
}

// The setting is switched on before the volumes are worked through and put back to "no" when the
// whole operation counts as failed.
extern "C" int VELMSnapshotOriginEnableAll(void) {
    bool ok = true;
    int failed = 0, done = 0;
    if (VLIBCConfInfoSetKeyValue("enable_snapshot_origin", "yes") < 0) {
        VELM_LOG(LOG_ERR, "failed to set key value [%s] to yes", "enable_snapshot_origin");
        ok = false;
    }
    SPACE_INFO *raw = nullptr;
    if (ok && VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw) < 0) {
        VELM_LOG(LOG_ERR, "Space enumeration fail\n");
        ok = false;
    }
    // The owner frees the list on each return below; raw stays valid for the loop meanwhile.
    velm::storage::SpaceInfoOwner list(raw);
    for (SPACE_INFO *s = raw; ok && s != nullptr; s = s->pNext) {
        if (VELMSnapshotOriginCreate(s) < 0) {
            ++failed;
        } else {
            ++done;
        }
    }
    // Partial success is enough: one volume done and two failed returns 0, and so does a system
    // without volumes. Three failures with none done switch the setting back.
    if (ok && (failed == 0 || done > 0)) return 0;
    VLIBCConfInfoSetKeyValue("enable_snapshot_origin", "no");
    return -1;
}

extern "C" int VELMSnapshotOriginDeleteAll(void) {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw) < 0) {
        VELM_LOG(LOG_ERR, "Space enumeration fail\n");
        return -1;
    }
    velm::storage::SpaceInfoOwner list(raw);
    // A volume that fails is logged by the callee and the rest are still tried, so the result
    // stays 0.
    for (SPACE_INFO *s = raw; s != nullptr; s = s->pNext) VELMSnapshotOriginDelete(s);
    return 0;
}
