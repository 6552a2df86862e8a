// Folders that belong to a share path: its state, the base folder of the
// volume, the storage folder of an encrypted share.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/root_files.h"
#include "internal.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("share_folder_paths");

extern "C" int VELMShareCheckFolderState(const char *szPath) {
    if (!szPath || std::strlen(szPath) < 2 || szPath[0] != '/') return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    struct stat st {};
    if (stat(szPath, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        return VLIBC_FAIL(VELMERR_STAT);
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" int VELMShareBinPathGet(const char *szSharePath, char *szBuf, int cbBuf) {
    if (!szSharePath || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VOLUME_PATH_INFO info;
    if (VELMVolumeSharePathParse(szSharePath, &info) != 0) {
        VELM_LOG(LOG_ERR, "Fail to parse volume path of [%s]", szSharePath);
        return -1;
    }
    struct stat st {};
    if (stat(info.szVolPath, &st) != 0) return VLIBC_FAIL(VELMERR_VOLUME_UNUSABLE);
    std::string base = info.szVolPath;
    // Models without internal disks keep the shares of a removable volume
    // in its "@sharestore" folder.
    if ((info.kind == VOLUME_KIND_USB || info.kind == VOLUME_KIND_SATA) && velm::share::model_without_disks()) {
        base += "/@sharestore";
        // The volume's content, or whoever may write its root, chooses what
        // this name is: only a real folder is used, and the mode is changed
        // on the folder opened without following a link.
        struct stat own {};
        if (lstat(base.c_str(), &own) != 0 || !S_ISDIR(own.st_mode)) {
            const int fd = velm::make_dir_nofollow(base.c_str(), 0777);
            if (fd < 0) {
                if (errno == ELOOP || errno == ENOTDIR) {
                    VELM_LOG(LOG_ERR, "%s is not a folder, refused", base.c_str());
                } else {
                    VELM_LOG(LOG_ERR, "Failed to mkdir, path=%s\n", base.c_str());
                }
                return VLIBC_FAIL(VELMERR_WRITE);
            }
            close(fd);
        }
    }
    return velm::share::copy_out(base, szBuf, cbBuf) ? 0 : -1;
}

extern "C" int VELMShareEncryptionPathGet(const char *szSharePath, char *szBuf, int cbBuf) {
    if (!szSharePath || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const std::string_view path(szSharePath);
    if (static_cast<size_t>(cbBuf) < path.size() + 3) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) {
        VELM_LOG(LOG_ERR, "[%s] path error", szSharePath);
        return VLIBC_FAIL(VELMERR_VOLUME_PATH);
    }
    std::string out(path.substr(0, slash));
    out += "/@";
    out += path.substr(slash + 1);
    out += '@';
    return velm::share::copy_out(out, szBuf, cbBuf) ? 0 : -1;
}
