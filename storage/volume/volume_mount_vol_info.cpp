/*
 * Builds records that describe mounted volumes, either as a list of all volume spaces or for the
 * one volume a path lies on. The list is made from the space enumeration, with mount data added
 * where a file system is mounted, and sorted by volume number. A single lookup asks the mount
 * table directly for USB, eSATA and GlusterFS roots, and searches the list for the other kinds.
 * The caller owns a returned list and releases it with the free function here.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/internal.h"
#include "velm/storage/fs.h"
#include "velm/storage/space.h"
#include "velm/storage/volume.h"
#include "velm/storage/volume_mount.h"

VELM_SOURCE_NAME("volume_mount_vol_info");

namespace {

// Copies into a fixed field of the record; a text that does not fit is cut
// and the cut logged, so that a caller never reads past the field.
template <size_t N>
void put_field(char (&field)[N], std::string_view text, const char *what) {
    // One byte stays reserved for the terminator: a field of 16 holds at most 15 characters.
    const size_t n = std::min(text.size(), N - 1);
    if (n < text.size())
        VELM_LOG(LOG_WARNING, "%s [%.*s] is longer than %zu characters, cut", what, int(text.size()), text.data(),
                 N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The file system mounted exactly at `path` into the record: false when
// nothing is mounted there.
bool describe_mount(const std::string &path, VOLUME_MOUNT_VOL_INFO *info, bool space_busy) {
    FS_INFO *fs = nullptr;
    // The lookup may fail or succeed without a record; both count as not mounted, and `info` is
    // then left untouched.
    if (FSInfoGet(path.c_str(), &fs) < 0 || !fs) {
        FSInfoFree(fs);
        return false;
    }
    info->fsType = fs->type;
    info->mounted = 1;
    info->available = fs->availSize;
    info->total = fs->totalSize;
    info->writable = (fs->readOnly == 1 && !space_busy) ? 1 : 0;
    put_field(info->szDevice, fs->device, "device");
    FSInfoFree(fs);
    return true;
}

// The first `count` components of an absolute path ("/volumeUSB1/usbshare1-1").
std::string leading_components(std::string_view path, int count) {
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        // Searching from `at + 1` steps over the slash that opens the current component. For
        // "/volumeUSB1/usbshare1-1/a" and a count of 2 the slashes are found at 11 and 23, so the
        // first 23 characters are returned.
        const size_t next = path.find('/', at + 1);
        // A path with fewer components than asked for is returned whole.
        if (next == std::string_view::npos) return std::string(path);
        at = next;
    }
    return std::string(path.substr(0, at));
}

}  // namespace

extern "C" void VELMVolumeMountVolInfoFree(VOLUME_MOUNT_VOL_INFO *pList) {
    velm::free_chain(pList);
}

// `pStopAfterFirst` is only tested for null; what it points to is not read. A null result stands
// both for no volumes and for a failure, so a caller that cares must look at the error code.
extern "C" VOLUME_MOUNT_VOL_INFO *VELMVolumeMountVolInfoEnum(const void *pStopAfterFirst, int flags) {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw) < 0) {
        VELMSpaceInfoFree(raw);
        VELM_LOG(LOG_ERR, "failed to enum volume info");
        return nullptr;
    }
    velm::storage::SpaceInfoOwner spaces(raw);
    std::vector<VOLUME_MOUNT_VOL_INFO *> volumes;
    // The records are not chained until the end, so a failure has to free them one by one.
    auto drop = [&volumes] {
        for (VOLUME_MOUNT_VOL_INFO *v : volumes) std::free(v);
        return nullptr;
    };
    for (const SPACE_INFO *space = spaces.get(); space; space = space->pNext) {
        // Only a clear yes skips the volume; when the brick check itself fails, the volume stays
        // in the list.
        if (!(flags & VOLUME_ENUM_WITH_GLUSTER_BRICKS) && VELMVolumeIsUsedByGlusterfs(space->szPath) == 1) continue;
        int parsed[2] = {0, 0};
        if (VELMVolumePathParse(space->szPath, parsed) != 1) {
            VELM_LOG(LOG_ERR, "Failed to parse volume path: %s", space->szPath);
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            // One path that cannot be parsed gives up the whole list instead of returning a
            // partial one.
            return drop();
        }
        auto *info = static_cast<VOLUME_MOUNT_VOL_INFO *>(std::calloc(1, sizeof(VOLUME_MOUNT_VOL_INFO)));
        if (!info) {
            VELM_LOG(LOG_ERR, "Failed to calloc, errno=%m");
            VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
            return drop();
        }
        volumes.push_back(info);
        info->number = parsed[0];
        info->kind = parsed[1];
        info->containerType = space->containerType;
        put_field(info->szMountPath, space->szPath, "mount path");
        if (!describe_mount(space->szPath, info, VELMSpaceIsBusy(space) != 0)) {
            // An unmounted volume is still listed, marked by file system type -1 and with zero
            // sizes from calloc.
            info->fsType = -1;
            info->mounted = 0;
        }
        // The space's device, not the mounted one: the top of its layers.
        put_field(info->szDevice, space->szTopDevice[0] ? space->szTopDevice : space->szDevice, "device");
        // Leaves before the sort, so the one record is the first in enumeration order, not the one
        // with the lowest number.
        if (pStopAfterFirst) break;
    }
    // Stable, because "/volume1" and "/volumeX1" share the number 1 and should keep their
    // enumeration order.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const VOLUME_MOUNT_VOL_INFO *a, const VOLUME_MOUNT_VOL_INFO *b) { return a->number < b->number; });
    VOLUME_MOUNT_VOL_INFO *head = nullptr;
    // Linking from the back puts each record before the ones already chained, so the head is the
    // lowest number.
    for (auto it = volumes.rbegin(); it != volumes.rend(); ++it) {
        (*it)->pNext = head;
        head = *it;
    }
    return head;
}

extern "C" int VELMVolumeMountVolInfoGet(const char *szPath, VOLUME_MOUNT_VOL_INFO *pInfo) {
    if (!szPath || !pInfo || szPath[0] != '/') return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int parsed[2] = {0, 0};
    if (VELMVolumePathParse(szPath, parsed) != 1) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const int kind = parsed[1];
    if (kind == VOLUME_KIND_USB || kind == VOLUME_KIND_SATA || kind == VOLUME_KIND_GLUSTER) {
        // These roots are mounted by hand, not spaces: ask the mount table,
        // a share's own mount first ("/volumeUSB1/usbshare1-1"), then the unit's.
        for (int depth = kind == VOLUME_KIND_GLUSTER ? 1 : 2; depth >= 1; --depth) {
            // A fresh record at each depth, and `pInfo` is written only after a match, so a failed
            // lookup leaves the caller's record as it was.
            VOLUME_MOUNT_VOL_INFO found{};
            found.number = parsed[0];
            found.kind = kind;
            found.containerType = 8;
            const std::string root = leading_components(szPath, depth);
            if (!describe_mount(root, &found, false)) continue;
            put_field(found.szMountPath, root, "mount path");
            *pInfo = found;
            return 0;
        }
        return VLIBC_FAIL(VELMERR_NO_DEVICE);
    }
    // A path inside a volume is answered for its root: "/volume1/share" is looked up as
    // "/volume1".
    const std::string root = leading_components(szPath, 1);
    // Brick volumes are included, since the caller names one volume and it must be found even when
    // it holds a brick.
    VOLUME_MOUNT_VOL_INFO *list = VELMVolumeMountVolInfoEnum(nullptr, VOLUME_ENUM_WITH_GLUSTER_BRICKS);
    if (!list) {
        // Only lack of memory is passed on with its own code; other reasons for a null list are
        // reported as no device.
        if (VLIBCErrGet() == VELMERR_OUT_OF_MEMORY) return -1;
        return VLIBC_FAIL(VELMERR_NO_DEVICE);
    }
    int ret = VLIBC_FAIL(VELMERR_NO_DEVICE);
    for (const VOLUME_MOUNT_VOL_INFO *v = list; v; v = v->pNext) {
        if (root != v->szMountPath) continue;
        *pInfo = *v;
        // The copied link points into the list that is freed just below.
        pInfo->pNext = nullptr;
        ret = 0;
        break;
    }
    VELMVolumeMountVolInfoFree(list);
    return ret;
}
