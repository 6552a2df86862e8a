/*
 * Lists the full paths of the valid service files in the service folder. Listing also changes the
 * disk: a ".cfg" file that fails validation is moved to the error folder, so later listings do not
 * meet it again.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("servicecfg_enum");

namespace {

// An invalid file goes to the error folder, out of the listing's way.
void move_aside(const std::string &path, std::string_view name) {
    std::string target = std::string(velm::servicecfg::kErrorDir) + "/" + std::string(name);
    // The result is not needed: usually the folder exists already, and if it could not be made,
    // the rename below fails and is logged.
    mkdir(velm::servicecfg::kErrorDir, 0755);
    // An earlier file of the same name in the error folder is replaced. A failed move is only
    // logged, and the listing goes on.
    if (rename(path.c_str(), target.c_str()) != 0) {
        int err = errno;
        VELM_LOG(LOG_ERR, "Failed to move file [%s] to [%s] errno=%d/%m", path.c_str(), target.c_str(), err);
    }
}

}  // namespace

extern "C" int VLIBServicecfgEnum(VLIBCSzList **ppList) {
    if (!ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::SzListOwner names(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!names) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    int count = VLIBCFileEnumDir(velm::servicecfg::kServiceDir, nullptr, names.addr(), VLIBC_LINE_ENUM_FILE);
    if (count < 0) return -1;

    constexpr std::string_view kSuffix = ".cfg";
    for (int i = 0; i < names->nItem; ++i) {
        std::string_view name = VLIBCSzListGet(names.get(), i);
        // Other files, such as global.setting, are skipped before validation, which would
        // otherwise move them aside.
        if (!name.ends_with(kSuffix)) continue;
        std::string path = std::string(velm::servicecfg::kServiceDir) + "/" + std::string(name);
        if (VLIBServicecfgValidate(path.c_str(), nullptr) != 0) {
            move_aside(path, name);
            continue;
        }
        if (VLIBCSzListPush(ppList, path.c_str()) < 0) return -1;
    }
    return 0;
}
