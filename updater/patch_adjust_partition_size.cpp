#include <syslog.h>

#include <cstring>
#include <vector>

#include "updater/flash_internal.h"

namespace {

// A partition may give blocks when it is neither fixed nor the boot loader,
// and its image is in the package: giving moves or shrinks it, so it must be
// rewritten, and only an image at hand can be.
bool can_give(const UPDT_PATCH_ENTRY &entry) {
    return !UPDTIsFixedPartition(entry.name) && std::strcmp(entry.file, "RedBoot.msys") != 0 && entry.fneedupdate;
}

}  // namespace

extern "C" int ErrUPDTAdjustPartitionSize(UPDT_PATCH_ENTRY *pTable, int count) {
    if (!pTable || count < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    // Plan on a copy: the table changes only when the whole plan holds.
    std::vector<UPDT_PATCH_ENTRY> plan(pTable, pTable + count);
    for (int i = 0; i < count; ++i) {
        // A fixed partition keeps its place and size, so it cannot grow.
        if (plan[i].balance < 0 && UPDTIsFixedPartition(plan[i].name)) {
            syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
            return -1;
        }
        while (plan[i].balance < 0) {
            int donor = -1;
            for (int j = 0; j < count; ++j)
                if (j != i && can_give(plan[j]) && (donor < 0 || plan[j].balance > plan[donor].balance)) donor = j;
            if (donor < 0 || plan[donor].balance < 1) {
                syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
                return -1;
            }
            --plan[donor].balance;
            --plan[donor].delta;
            ++plan[i].balance;
            ++plan[i].delta;
        }
    }

    int shift = 0;
    for (UPDT_PATCH_ENTRY &entry : plan) {
        if (UPDTIsFixedPartition(entry.name)) {
            if (shift != 0) {  // the partitions before it would overrun it
                syslog(LOG_ERR, "%s(%d): cannot move fixed partition [%s]", __func__, __LINE__, entry.name);
                return -1;
            }
            continue;
        }
        if (shift == 0 && entry.delta == 0) continue;
        if (!entry.fneedupdate) {  // it would move, but there is no image to write there
            syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", __func__, __LINE__, entry.file);
            return -1;
        }
        entry.start += static_cast<uint32_t>(shift) * gEraseBlockSize;
        entry.size += static_cast<uint32_t>(entry.delta) * gEraseBlockSize;
        entry.fneedupdate = 1;
        shift += entry.delta;
    }
    std::copy(plan.begin(), plan.end(), pTable);
    return 0;
}
