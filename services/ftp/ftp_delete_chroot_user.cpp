#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/diag.h"
#include "common/lines.h"
#include "common/rewrite.h"
#include "internal.h"
#include "velm/services/ftp.h"

VELM_SOURCE_NAME("ftp_delete_chroot_user");

namespace {

bool listed(const VLIBCSzList *pList, const char *line) {
    for (int i = 0; i < pList->nItem; ++i) {
        const char *item = VLIBCSzListGet(pList, i);
        if (item && velm::ftp::same_user(item, line)) return true;
    }
    return false;
}

}  // namespace

extern "C" int VELMFTPDeleteChrootUser(const VLIBCSzList *pList) {
    if (!pList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::Rewrite::Options options;
    options.source = kVelmSourceName;
    velm::Rewrite rewrite(VELM_FTP_CHROOT_CONF, options);
    if (!rewrite.open()) {
        // Nothing to remove creates nothing.
        if (errno == ENOENT) return 0;
        // A folder in the list's place cannot be read as the list.
        if (errno == EISDIR) return VLIBC_FAIL(VELMERR_READ);
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", __func__, __LINE__, std::strerror(errno));
        return -1;
    }

    velm::LineReader reader(rewrite.in());
    while (const char *line = reader.next_text()) {
        if (!velm::ftp::is_user_line(line) || listed(pList, line)) continue;
        if (std::fprintf(rewrite.out(), "%s\n", line) < 0) return VLIBC_FAIL(VELMERR_WRITE);
    }
    // A short read must not cost the users that were not read.
    if (reader.failed()) return VLIBC_FAIL(VELMERR_READ);
    return rewrite.commit() ? 0 : -1;
}
