// One hook per entry point of the high-availability library: the library is
// loaded for the call and unloaded after it unless an outer user holds it.
#include "storage/ha/internal.h"

namespace {

// Result is deduced from unavailable, so that argument sets the return type; Fn is cast unchecked
// and must match the library's signature.
template <typename Fn, typename Result, typename... Args>
Result call_entry(const char *name, Result unavailable, Args... args) {
    // Declared first, so the changed priority covers loading, call and unloading.
    velm::storage::ha::PriorityScope priority;
    void *entry = nullptr;
    int rc = VELMHADlGetFP(name, &entry);
    // A failed lookup took no reference, so there is none to drop.
    if (rc != 0) return unavailable;
    if (entry == nullptr) {
        // An absent symbol still gives rc 0, with a null entry and the library reference held.
        VELMHADlClose();
        return unavailable;
    }
    Result result = reinterpret_cast<Fn>(entry)(args...);
    // Must wait until the call has returned: the last close may unmap the code it runs.
    VELMHADlClose();
    return result;
}

}  // namespace

extern "C" int VELMHADlGetHeartbeatIF(char *szBuf, int cbBuf) {
    return call_entry<HA_GET_HEARTBEAT_IF_FN>("HAGetHeartbeatIF", -1, szBuf, cbBuf);
}

extern "C" int VELMHADlDrbdNameGet(const void *pSpace, char *szBuf, int cbBuf) {
    return call_entry<HA_DRBD_NAME_GET_FN>("VELMDrbdNameGet", -1, pSpace, szBuf, cbBuf);
}

extern "C" int VELMHADlSpaceCreate(const void *pSpace, const char *szDevice) {
    return call_entry<HA_SPACE_CREATE_FN>("VELMHASpaceCreate", -1, pSpace, szDevice);
}

extern "C" int VELMHADlSpaceDelete(const void *pSpace) {
    return call_entry<HA_SPACE_DELETE_FN>("VELMHASpaceDelete", -1, pSpace);
}

extern "C" int VELMHADlSpaceExpandResize(const void *pSpace, const char *szDevice) {
    return call_entry<HA_SPACE_EXPAND_RESIZE_FN>("VELMHASpaceExpandResize", -1, pSpace, szDevice);
}

extern "C" int VELMHADlDumpDiskConf(void *pArg) {
    return call_entry<HA_DUMP_DISK_CONF_FN>("VELMHADumpDiskConf", -1, pArg);
}

extern "C" unsigned long long VELMHADlGetPartitionSize(const char *szDisk, int partNo) {
    // Unavailable is 0 here, not -1; the ULL suffix keeps Result as wide as the size, where a
    // plain 0 would make it int.
    return call_entry<HA_GET_PARTITION_SIZE_FN>("VELMHAGetPartitionSize", 0ULL, szDisk, partNo);
}
