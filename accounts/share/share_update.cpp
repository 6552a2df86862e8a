// Changing a stored share: the database, the regenerated configuration, and
// the side effects that follow a stored change.
#include <cstring>

#include "common/diag.h"
#include "internal.h"
#include "velm/accounts/index.h"

VELM_SOURCE_NAME("share_update");

namespace {

// The error record as it stood at one point, put back later.
struct SavedError {
    int code = 0;
    const char *file = nullptr;
    int line = 0;
    void save() {
        code = VLIBCErrGet();
        file = VLIBCErrGetFile();
        line = VLIBCErrGetLine();
    }
    void restore() const {
        if (VLIBCErrGet() != code || VLIBCErrGetFile() != file || VLIBCErrGetLine() != line)
            VLIBCErrSet(code, file, line);
    }
};

// True when the database still holds `expected` under its name. The new
// record was made from a copy read before the exclusive lock: another
// update stored since then would otherwise be overwritten unseen.
bool still_stored(VELM_SHARE_DB *db, const VELM_SHARE &expected) {
    VELM_SHARE *raw = nullptr;
    if (VELMShareDBGet(db, expected.szName, &raw) != 0) return false;
    const velm::ShareOwner now(raw);
    if (VELMShareIsEqual(now.get(), &expected)) return true;
    VELM_LOG(LOG_ERR, "share [%s] was changed meanwhile: the update is refused", expected.szName);
    VLIBC_ERR_SET(VELMERR_LOCK);
    return false;
}

// Stores the record and regenerates the configuration under the exclusive
// share lock, only when the stored record is still the one the change was
// made from (checked again under that lock). A failed regeneration puts the
// stored record back, so that the database and the configuration never
// disagree.
int store_and_dump(const VELM_SHARE &stored, const VELM_SHARE &fresh) {
    velm::share::SmbLock lock(velm::share::SmbLock::Exclusive);
    if (!lock.ok()) return -1;
    int ret = -1;
    {
        velm::share::DbPtr db(VELMShareDBOpen());
        if (!db) {
            VLIBC_ERR_SET(VELMERR_OPEN);
        } else if (!still_stored(db.get(), stored)) {
            // refused: the record says why
        } else if (VELMShareDBSet(db.get(), fresh.szName, &fresh) == 0) {
            if (VELMShareDBDump(db.get()) == 0) {
                ret = 0;
            } else {
                SavedError dump_error;
                dump_error.save();
                if (VELMShareDBSet(db.get(), stored.szName, &stored) != 0) {
                    VELM_LOG(LOG_ERR, "Failed to restore share [%s] " VELM_ERR_FMT, stored.szName, VELM_ERR_ARGS);
                }
                dump_error.restore();
            }
        }
    }
    // Once the database and the configuration hold the change, a failed
    // release does not undo it: the update stands (its rights map, index and
    // replication steps follow) and the record tells of the release. A store
    // that failed keeps its own cause.
    SavedError store_error;
    store_error.save();
    if (!lock.release()) {
        VELM_LOG(LOG_ERR, "Failed to release the share lock" VELM_ERR_FMT, VELM_ERR_ARGS);
        if (ret != 0) store_error.restore();
    }
    return ret;
}

// The side effects of a stored change. -1 (the record telling why) only when
// the file index was to be switched on and could not be: the share would
// claim an index it does not have. Every other failure is logged.
int apply_side_effects(const VELM_SHARE *pOld, const VELM_SHARE *pNew) {
    int old_index = 0, new_index = 0, old_acl = 0, new_acl = 0;
    if (VELMShareFileIndexStatusGet(pOld, &old_index) != 0 || VELMShareFileIndexStatusGet(pNew, &new_index) != 0 ||
        VELMShareACLStatusGet(pOld, &old_acl) != 0 || VELMShareACLStatusGet(pNew, &new_acl) != 0) {
        VELM_LOG(LOG_ERR, "Can't get share status.");
        return 0;
    }
    if (VELMShareMapSet(pOld->szName, pNew, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to set share right map: old name: %s, new name: %s, errno=0x%04X", pOld->szName,
                 pNew->szName, VLIBCErrGet());
    }
    if (VELMShareT7kWatchedShareUpdate(pOld, pNew) != 0) {
        VELM_LOG(LOG_ERR, "Failed to update T7K watched share. remove share:[%s], add share:[%s]", pOld->szName,
                 pNew->szName);
    }
    if (old_index != new_index) {
        const char *name = new_index ? pNew->szName : pOld->szName;
        if (VELMShareFindexSet(new_index ? VELM_SHARE_FINDEX_ON : VELM_SHARE_FINDEX_OFF, name) != 0) {
            VELM_LOG(LOG_ERR, "Failed to switch the file index of %s %s " VELM_ERR_FMT, name, new_index ? "on" : "off",
                     VELM_ERR_ARGS);
            if (new_index) return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" void UpdateServiceConf(const VELM_SHARE *pOld, const VELM_SHARE *pNew) {
    (void)apply_side_effects(pOld, pNew);  // only the share update judges the index switch
}

extern "C" int VELMShareUpdate(const VELM_SHARE *pShare) {
    if (!pShare || !pShare->szName || !pShare->szPath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VELM_SHARE *raw = nullptr;
    if (VELMShareGet(pShare->szName, &raw) != 0) return -1;
    const velm::ShareOwner stored(raw);
    // The name is the key: an update never renames, so the stored spelling
    // of the name is kept.
    VELM_SHARE wanted = *pShare;
    wanted.szName = stored->szName;
    wanted.status |= VELMShareDefaultStatusGet(wanted.szName);
    velm::ShareOwner fresh(VELMShareAlloc(&wanted));
    if (!fresh) return -1;
    if (VELMShareValidate(fresh.get()) != 0) return -1;
    if (std::strcmp(stored->szPath, fresh->szPath) != 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (!(stored->status & VELM_SHARE_STATUS_FILEINDEX) && (fresh->status & VELM_SHARE_STATUS_FILEINDEX)) {
        const int room = VELMIndexFindexIsSpaceEnough(fresh->szPath);
        if (room < 0) return -1;
        if (room == 0) return VLIBC_FAIL(VELMERR_WRITE);
    }
    if ((stored->status & VELM_SHARE_STATUS_ENCRYPTED) != (fresh->status & VELM_SHARE_STATUS_ENCRYPTED)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    if (VELMShareIsEqual(stored.get(), fresh.get())) return 0;

    VLIB_PLUGIN *plugin_raw = nullptr;
    if (ShareSetPluginInit(&plugin_raw) != 0) {
        VELM_LOG(LOG_ERR, "Fail to do plugin init" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::PluginOwner plugin(plugin_raw);
    // The scripts only watch the change: a failing one is logged and the
    // update goes on.
    if (ShareSetPluginAction(plugin.get(), VLIB_PLUGIN_ACTION_PRE, stored.get(), fresh.get(), 0) != 0) {
        VELM_LOG(LOG_ERR, "Fail to execute share plugin (PRE)");
    }

    int ret = store_and_dump(*stored, *fresh);
    SavedError outcome;
    outcome.save();
    if (ret == 0 && apply_side_effects(stored.get(), fresh.get()) != 0) {
        // The index could not be switched on: the whole change goes back (the
        // record, the configuration, the rights map, the watch list, and what
        // the switch made), so that the share never claims an index it does
        // not have and a retry switches it on again.
        outcome.save();
        ret = -1;
        if (store_and_dump(*fresh, *stored) == 0)
            (void)apply_side_effects(fresh.get(), stored.get());
        else
            VELM_LOG(LOG_ERR, "Failed to put share [%s] back" VELM_ERR_FMT, stored->szName, VELM_ERR_ARGS);
    }
    if (ShareSetPluginAction(plugin.get(), VLIB_PLUGIN_ACTION_POST, stored.get(), fresh.get(), ret) != 0) {
        VELM_LOG(LOG_ERR, "Fail to execute share plugin (POST)");
    }
    plugin.reset();
    outcome.restore();
    return ret;
}
