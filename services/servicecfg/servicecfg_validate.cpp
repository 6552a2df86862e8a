/*
 * Checks the service file at a given path, leaving the reason in the caller's cleared buffer and
 * dropping the loaded tree.
 */
#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_validate");

extern "C" int VLIBServicecfgValidate(const char *szPath, printbuf *pMsg) {
    if (pMsg) printbuf_reset(pMsg);
    if (!szPath) {
        if (pMsg) sprintbuf(pMsg, "%s Bad Parameters.", "VLIBServicecfgValidate");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    return velm::servicecfg::load_valid(szPath, pMsg) ? 0 : -1;
}
