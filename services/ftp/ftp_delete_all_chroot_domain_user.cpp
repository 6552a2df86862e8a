/*
 * Collects the domain users of the chroot list, or the directory users when domain homes are not
 * enabled, and hands them to the delete call.
 */
#include <syslog.h>

#include "common/diag.h"
#include "internal.h"
#include "velm/services/ftp.h"

VELM_SOURCE_NAME("ftp_delete_all_chroot_domain_user");

extern "C" int VELMFTPDeleteAllChrootDomainUser(void) {
    VLIBCSzList *p_list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (!p_list) {
        syslog(LOG_ERR, "%s(%d) VLIBCSzListAlloc error: %x\n", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    int ret = -1;
    // The internal listing is used because the exported one returns 0 for failures too.
    if (velm::ftp::chroot_user_list(&p_list, VELM_FTP_CHROOT_DOMAIN | VELM_FTP_CHROOT_LDAP, nullptr, nullptr) < 0)
        syslog(LOG_ERR, "%s(%d) VELMFTPChrootUserEnum failed:%x", __func__, __LINE__, VLIBCErrGet());
    else if (VELMFTPDeleteChrootUser(p_list) < 0)
        syslog(LOG_ERR, "%s(%d) VELMFTPDeleteChrootUser failed:%x", __func__, __LINE__, VLIBCErrGet());
    else
        ret = 0;
    VLIBCSzListFree(p_list);
    return ret;
}
