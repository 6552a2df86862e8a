/*
 * Lists the section names of a configuration file in a newly allocated list, which passes to the
 * caller on success and is freed here on failure.
 */
#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/services/iscsi.h"

VELM_SOURCE_NAME("iscsi_conf_section_enum");

extern "C" int VELMIscsiConfSectionEnum(const char *szFile, VLIBCSzList **ppList) {
    if (!szFile || !ppList) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Returns 0 with *ppList untouched, whereas a regular file without sections also gives 0 but
    // hands over a list.
    if (!VLIBCFileIsRegular(szFile)) return 0;
    VLIBCSzList *p_list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (!p_list) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Failed to VLIBCSzListAlloc, errno=0X%X", VLIBCErrGet());
        return -1;
    }
    int n = VLIBCFileEnumSection(szFile, &p_list);
    if (n < 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCFileEnumSection %s, errno=0X%X", szFile, VLIBCErrGet());
        VLIBCSzListFree(p_list);
        return -1;
    }
    *ppList = p_list;
    return n;
}
