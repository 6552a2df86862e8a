/*
 * Tells with 1 or 0 whether wake-on-LAN is set for an interface. The defaults file must first say
 * yes for support_wol; then the interface's own key in the settings file decides, and a missing
 * key means 0.
 */
#include <strings.h>

#include <string>
#include <string_view>

#include "common/diag.h"
#include "scheduler/power_internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("net_wol_is_enabled");

int VELMNetWolIsEnabled(const char *szIfName) {
    if (!szIfName) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    namespace power = velm::scheduler::power;
    char support[8];
    if (VLIBCFileGetKeyValue(power::kDefaultsFile, "support_wol", support, sizeof support, 0) <= 0 ||
        strcasecmp(support, "yes") != 0)
        return 0;
    const std::string key = std::string(szIfName) + "_wol_options";
    // Any value but "d" (disabled) sets it.
    const int size = VLIBCFileGetKeyValue(power::kSettingsFile, key.c_str(), nullptr, 0, 0);
    if (size <= 0) return 0;
    // Just a size of 2 can be the plain "d", so another positive size answers 1 without fetching
    // the text.
    if (size != 2) return 1;
    char options[2];
    return VLIBCFileGetKeyValue(power::kSettingsFile, key.c_str(), options, sizeof options, 0) == 2 &&
                   options[0] == 'd'
               ? 0
               : 1;
}
