// The run key: member auto_start as "yes", "no" or "pause".
#include <strings.h>

#include <cstring>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_service_runkey");

namespace {

// Indexed by run key.
constexpr const char *kRunkeyWords[] = {nullptr, "yes", "no", "pause"};

}  // namespace

extern "C" int VLIBServicecfgServiceRunkeyGet(const char *szService, int *pRunkey) {
    if (!szService || !pRunkey) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The whole value is compared: a longer word never reads as a shorter one.
    std::string value;
    int found = velm::servicecfg::string_member(szService, "auto_start", value);
    if (found < 0) return -1;
    if (found == 0) return VLIBC_FAIL(VELMERR_NOT_FOUND);
    for (int key = VLIB_SERVICECFG_RUNKEY_YES; key <= VLIB_SERVICECFG_RUNKEY_PAUSE; ++key) {
        const char *word = kRunkeyWords[key];
        if (value.size() == strlen(word) && strncasecmp(value.data(), word, value.size()) == 0) {
            *pRunkey = key;
            return 0;
        }
    }
    return VLIBC_FAIL(VELMERR_FORMAT);
}

extern "C" int VLIBServicecfgServiceRunkeySet(const char *szService, int runkey) {
    if (runkey < VLIB_SERVICECFG_RUNKEY_YES || runkey > VLIB_SERVICECFG_RUNKEY_PAUSE) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    return VLIBServicecfgStringValueSet(szService, "auto_start", kRunkeyWords[runkey]);
}
