// The share rights map: the file-sharing keys of removable and external
// shares, kept under their name or the GUID of their disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/owners.h"
#include "common/diag.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/core/strhash.h"

VELM_SOURCE_NAME("share_map_set");

namespace {

using HashPtr = velm::SzHashOwner;

constexpr char kFormat[] = "\t%s=%s\n";

// May return an empty owner, so each caller tests it before use.
HashPtr new_hash() {
    HashPtr h(VLIBCSzHashAlloc(1024));
    if (!h) VELM_LOG(LOG_ERR, "Failed to allocate hash, errno=0x%04X", VLIBCErrGet());
    return h;
}

bool set(HashPtr &h, const char *key, const char *value) {
    return VLIBCSzHashSetValue(h.addr(), key, value) >= 0;
}

// Reads a section into h; the number of pairs (0: missing), -1.
int read_section(const char *file, const char *section, HashPtr &h) {
    return VLIBCFileGetSection(file, section, h.addr());
}

// Leaves a regular file at the map's name. Since lstat does not follow links, a symbolic link
// there counts as something else and is replaced by an empty file.
bool ensure_map_file() {
    struct stat st {};
    if (lstat(VELM_SHARE_RIGHT_MAP, &st) == 0 && S_ISREG(st.st_mode)) return true;
    unlink(VELM_SHARE_RIGHT_MAP);
    // O_EXCL makes the open fail if something takes the name again after the unlink, instead of
    // writing into it.
    const velm::UniqueFd fd(open(VELM_SHARE_RIGHT_MAP, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        VELM_LOG(LOG_ERR, "Failed to create %s, errno=%m", VELM_SHARE_RIGHT_MAP);
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }
    // The umask may have cut the mode given to open: with 077, 0644 would become 0600.
    fchmod(fd.get(), 0644);
    return true;
}

// A null text gives false, so a section without a "path" key simply counts as not removable.
bool starts_with(const char *text, const char *prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Copies a share's file-sharing keys into the map. A share that is neither external nor on a
// removable volume gives 0 and leaves the map alone.
extern "C" int VELMShareMapSet(const char *szOldName, const VELM_SHARE *pNew, const char *szGuid) {
    if (!szOldName) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const bool rename = pNew && pNew->szName && std::strcmp(pNew->szName, szOldName) != 0;
    const std::string current = rename ? pNew->szName : szOldName;
    const bool media = pNew && (pNew->status & VELM_SHARE_STATUS_MEDIAINDEX);

    HashPtr keys = new_hash();
    if (!keys) return -1;
    // The keys are read under the new name, so the configuration must already be regenerated after
    // a rename. A missing section (0) fails just like a read error.
    if (read_section(VELM_SHARE_SMB_CONF, current.c_str(), keys) <= 0) {
        const int ret = VLIBCErrGet();
        VELM_LOG(LOG_ERR, "Failed to get %s from %s, ret=%d, errno=0x%04X", current.c_str(), VELM_SHARE_SMB_CONF, -1,
                 ret);
        return VLIBC_FAIL(VELMERR_NOT_FOUND);
    }
    if (!set(keys, "display name", current.c_str())) return -1;
    const char *path = VLIBCSzHashGetValue(keys.get(), "path");
    const bool removable = starts_with(path, "/volumeUSB") || starts_with(path, "/volumeSATA");
    if (!VELMShareNameIsExternal(szOldName, nullptr) && !removable) return 0;
    if (!ensure_map_file()) return -1;

    // The section that holds the keys: the GUID's when the share has one.
    std::string guid = szGuid ? szGuid : "";
    // Without a GUID from the caller, the one noted in the map under the old name is used, so an
    // entry once filed by GUID is found again.
    if (guid.empty() && removable) {
        HashPtr old = new_hash();
        if (!old) return -1;
        if (read_section(VELM_SHARE_RIGHT_MAP, szOldName, old) > 0) {
            if (const char *g = VLIBCSzHashGetValue(old.get(), "guid")) guid = g;
        }
    }
    // The lookup uses the old name, because the map still has the entry under it until the rename
    // below.
    const std::string target = guid.empty() ? szOldName : guid;
    HashPtr existing = new_hash();
    if (!existing) return -1;
    const int found = read_section(VELM_SHARE_RIGHT_MAP, target.c_str(), existing);
    if (found < 0) {
        VELM_LOG(LOG_ERR, "Failed to get section[%s] from %s, velmerr=0x%04X", target.c_str(), VELM_SHARE_RIGHT_MAP,
                 VLIBCErrGet());
        return -1;
    }

    // With a GUID, the share's name gets a section that holds just this pair and points to the
    // GUID's section, where the real keys are. Without one the table stays empty and is not
    // written.
    HashPtr guid_only = new_hash();
    if (!guid_only || (!guid.empty() && !set(guid_only, "guid", guid.c_str()))) return -1;
    const char *renamed = rename ? current.c_str() : nullptr;
    auto fail_set = [](const char *section, int ret) {
        VELM_LOG(LOG_ERR, "Failed to set section on %s:[%s], ret=%d, velmerr=0x%04X", VELM_SHARE_RIGHT_MAP, section,
                 ret, VLIBCErrGet());
        return -1;
    };

    if (found == 0) {
        const std::string section = guid.empty() ? current : guid;
        const int ret = VLIBCFileAddSection(VELM_SHARE_RIGHT_MAP, section.c_str(), keys.get(), kFormat);
        if (ret < 0) {
            VELM_LOG(LOG_ERR, "Failed to add section on %s:[%s], ret=%d, velmerr=0x%04X", VELM_SHARE_RIGHT_MAP,
                     section.c_str(), ret, VLIBCErrGet());
            return -1;
        }
        // For share "usbshare1" with GUID G, [G] now holds the keys and [usbshare1] gets only
        // guid=G. An old section of that name is removed first, so that the name does not appear
        // twice.
        if (!guid.empty() && guid != current) {
            VLIBCFileRemoveSection(VELM_SHARE_RIGHT_MAP, current.c_str());
            if (VLIBCFileAddSection(VELM_SHARE_RIGHT_MAP, current.c_str(), guid_only.get(), kFormat) < 0)
                return fail_set(current.c_str(), -1);
        }
        return 0;
    }

    const char *indexed = VLIBCSzHashGetValue(existing.get(), "indexed");
    // A "yes" already in the map is carried over even when the new record lacks the media bit;
    // this function does not switch it off.
    if ((media || (indexed && std::strcmp(indexed, "yes") == 0)) && !set(keys, "indexed", "yes")) return -1;
    // A leftover section under the new name must go before the old one is renamed to it, or two
    // would share that name.
    if (rename) VLIBCFileRemoveSection(VELM_SHARE_RIGHT_MAP, current.c_str());
    if (!guid.empty() && guid != szOldName) {
        // The GUID's section keeps its name, hence the null; a rename touches only the section
        // that points to it.
        int ret = VLIBCFileSetSection(VELM_SHARE_RIGHT_MAP, guid.c_str(), nullptr, keys.get(), kFormat);
        if (ret < 0) return fail_set(guid.c_str(), ret);
        ret = VLIBCFileSetSection(VELM_SHARE_RIGHT_MAP, szOldName, renamed, guid_only.get(), kFormat);
        if (ret < 0) return fail_set(szOldName, ret);
        return 0;
    }
    // Here the share's own section holds the keys, and is renamed in the same call when the name
    // changed.
    const int ret = VLIBCFileSetSection(VELM_SHARE_RIGHT_MAP, szOldName, renamed, keys.get(), kFormat);
    return ret < 0 ? fail_set(szOldName, ret) : 0;
}
