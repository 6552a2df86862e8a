/*
 * Replaces the bkp_shares key of the backup configuration files with bkp_folders, turning a
 * comma-separated share list into a colon-separated list of absolute folders. UpdateBkpFoldersConf
 * runs ConvertBkpSharesToFolders on the local, network and S3 files in turn and stops at the first
 * failure. Sections are written back one at a time, so those converted before a failure stay
 * converted, and the next run passes over them.
 */
#include <syslog.h>

#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "legacy_backup.h"
#include "sched_step_helpers.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// The longest folder list the old backup programs read.
constexpr size_t kFoldersMax = 4093;

// Comment lines come back from the section reader as keys: they stay where
// they are when the section is written back.
void drop_comments(VLIBCSzHash *hash) {
    velm::SzListOwner keys(VLIBCSzListAlloc(1024));
    // The keys are listed first and removed afterwards, so the hash does not change while it is
    // being enumerated.
    if (!keys || VLIBCSzHashEnumKey(hash, keys.addr()) < 0) return;
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        if (key[0] == '#' || key[0] == ';') VLIBCSzHashRemoveKey(hash, key);
    }
}

}  // namespace

extern "C" int ConvertBkpSharesToFolders(const char *szFile) {
    if (!szFile || !VLIBCFileIsRegular(szFile)) return 0;
    velm::SzListOwner sections(VLIBCSzListAlloc(1024));
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!sections || !hash) {
        VELM_LOG(LOG_ERR, "Out of memory");
        return -1;
    }
    if (VLIBCFileEnumSection(szFile, sections.addr()) <= 0) return 0;
    for (int i = 0; i < sections->nItem; ++i) {
        const char *section = VLIBCSzListGet(sections.get(), i);
        // The hash is reused for each section; without clearing it, keys of the previous section
        // could be written into this one.
        VLIBCSzHashClear(hash.get());
        if (VLIBCFileGetSection(szFile, section, hash.addr()) < 0) continue;
        const char *shares = VLIBCSzHashGetValue(hash.get(), "bkp_shares");
        // Already a folder list and nothing left to drop: the section is done.
        if (VLIBCSzHashGetValue(hash.get(), "bkp_folders")) {
            // With both keys present the existing folder list is kept, and only bkp_shares is
            // dropped below.
            if (!shares) continue;
        } else {
            std::string folders;
            if (shares && *shares) {
                folders = "/";
                // "photo,music" becomes "/photo:/music": the leading slash serves the first share,
                // and each comma turns into ":/". An empty share list gives an empty folder list,
                // not "/".
                for (const char *p = shares; *p; ++p) folders += *p == ',' ? std::string(":/") : std::string(1, *p);
            }
            // A section with neither key fails the conversion, as does a list longer than the
            // limit; nothing of this section has been written by then.
            if (!shares || folders.size() > kFoldersMax) {
                VELM_LOG(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s", szFile);
                return -1;
            }
            VLIBCSzHashSetValue(hash.addr(), "bkp_folders", folders.c_str());
        }
        // `shares` came from this hash, so the key is removed only after the list has been built
        // in a string of its own.
        VLIBCSzHashRemoveKey(hash.get(), "bkp_shares");
        drop_comments(hash.get());
        if (VLIBCFileSetSection(szFile, section, nullptr, hash.get(), "\t%s=\"%s\"\n") != 1) {
            VELM_LOG(LOG_ERR, "Fail to convert bkp_share to bkp_folder in %s", szFile);
            return -1;
        }
    }
    return 0;
}

// The old backup files name whole shares; the backup programs now take folders.
extern "C" int UpdateBkpFoldersConf(void) {
    using namespace velm::migration;
    // One existing file is enough to go on, because ConvertBkpSharesToFolders returns 0 for a
    // missing one; with none at all the step still succeeds.
    if (!VLIBCFileIsRegular(kLocalBkpConf) && !VLIBCFileIsRegular(kNetBkpConf) && !VLIBCFileIsRegular(kS3BkpConf)) {
        VELM_LOG(LOG_ERR, "No backup share list to convert");
        return 0;
    }
    if (ConvertBkpSharesToFolders(kLocalBkpConf) < 0) {
        VELM_LOG(LOG_ERR, "Failed to UpdateLocalBkpConf");
        return -1;
    }
    if (ConvertBkpSharesToFolders(kNetBkpConf) < 0) {
        VELM_LOG(LOG_ERR, "Failed to UpdateNetBkpConf");
        return -1;
    }
    if (ConvertBkpSharesToFolders(kS3BkpConf) < 0) {
        VELM_LOG(LOG_ERR, "Failed to UpdateS3BkpConf");
        return -1;
    }
    return 0;
}
