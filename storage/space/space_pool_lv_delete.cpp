// Removing one logical volume of a pool with its metadata record.
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/run.h"
#include "storage/space/internal.h"
#include "velm/storage/space_lock.h"

// Removes a logical volume under the storage lock and then drops the record that the pool's
// metadata store keeps under its name. When the regular LVM removal fails, the forced path deletes
// the device node and the device-mapper entry instead. The metadata step runs after either path,
// before the lock is released.
VELM_SOURCE_NAME("space_pool_lv_delete");

// Clears what a failed lvremove left. Runs as root with rm -rf, so only a
// "/dev/vg<N>" group and an LVM object name are accepted: nothing else may
// turn the path into another directory.
extern "C" void VELMSpacePoolLvForceRemove(const char *szPoolPath, const char *szLvName) {
    if (szPoolPath == nullptr || szLvName == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return;
    }
    const std::string lv_path = std::string(szPoolPath) + "/" + szLvName;
    LVM_PATH_INFO info{};
    // The joined path is parsed and both halves must come back exactly as given, so an argument
    // that the parser splits or reads differently is refused. For example, /dev/vg1 and volume_2
    // join to /dev/vg1/volume_2 and have to parse back to those same two parts.
    if (strncmp(szPoolPath, "/dev/vg", 7) != 0 || VELMLvmPathParse(lv_path.c_str(), &info) < 0 ||
        strcmp(info.szVgPath, szPoolPath) != 0 || strcmp(info.szLvName, szLvName) != 0) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return;
    }
    bool rm = velm::run_program({"/bin/rm", "-rf", lv_path}).ok();
    // With a group name of vg1 and a volume named volume_2 this gives /dev/mapper/vg1-volume_2.
    // The mapping is removed whether or not rm succeeded, and the log line below reports both
    // results.
    const std::string mapper = std::string("/dev/mapper/") + info.szVgName + "-" + szLvName;
    bool dm = velm::run_program({"/sbin/dmsetup", "remove", mapper},
                                velm::RunOptions()
                                    .with_out(velm::Stream::file("/var/log/dmsetup_remove_log"))
                                    .with_err(velm::Stream::output()))
                  .ok();
    VELM_LOG(LOG_ERR, "forced removal of lv '%s': rm -rf %s %s, dmsetup remove %s %s", szLvName, lv_path.c_str(),
             rm ? "done" : "failed", mapper.c_str(), dm ? "done" : "failed");
}

extern "C" int VELMSpacePoolLvDelete(const char *szPoolPath, const char *szLv) {
    if (szPoolPath == nullptr || szLv == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int sem = VELMSpaceLock(action_lvm_vg, 10);
    if (sem < 0) {
        VELM_LOG(LOG_ERR, "lock 'storage manager failed, velmerr=" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    // Accepts a bare name or a full path: /dev/vg1/volume_2 becomes volume_2, while lv stays as it
    // is. The store is keyed by the bare name.
    const char *slash = strrchr(szLv, '/');
    const char *name = slash ? slash + 1 : szLv;
    if (VELMLvmLvRemove(szPoolPath, name) < 0) {
        VELM_LOG(LOG_ERR, "failed to remove lv '%s' of space: %s", name, szPoolPath);
        VELMSpacePoolLvForceRemove(szPoolPath, name);
    }
    // Deleting a record reads the header count, lowers it and writes it back, and the store takes
    // no lock of its own, so this must stay inside the locked section.
    if (VELMSpacePoolMetaDelete(szPoolPath, name) < 0) {
        VELM_LOG(LOG_ERR, "failed to delete meta of lv '%s' of space: %s", name, szPoolPath);
    }
    VELMSpaceUnlock(sem);
    return 0;
}
