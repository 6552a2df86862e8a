// Kinds of share names.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "internal.h"
#include "velm/storage/ebox.h"

VELM_SOURCE_NAME("share_name_kind_get");

namespace {

// Compared with case, unlike the prefixes tested before them: "Home" does not match here.
constexpr const char *kReserved[] = {"home", "printers", "global", "lost+found", ".", ".."};

// "a@b": an at sign inside the name, which neither begins with one nor ends
// with its last one.
bool holds_at_sign(std::string_view name) {
    // Only a name with an at sign at both ends is let through: "@a@" gives false, while "a@b",
    // "@a" and "a@" give true.
    const size_t last = name.rfind('@');
    if (last == std::string_view::npos) return false;
    return !(name.front() == '@' && last == name.size() - 1);
}

}  // namespace

extern "C" int VELMShareNameKindGet(const char *szName) {
    if (!szName) return -1;
    // The prefixes are tested before the model, so "usbshare1" is a USB name even on a model
    // without disks.
    if (strncasecmp(szName, "satashare", 9) == 0) return VELM_SHARE_NAME_SATA;
    if (strncasecmp(szName, "usbshare", 8) == 0) return VELM_SHARE_NAME_USB;
    if (velm::share::model_without_disks()) return VELM_SHARE_NAME_NO_DISKS;
    for (const char *reserved : kReserved) {
        if (std::strcmp(szName, reserved) == 0) return VELM_SHARE_NAME_RESERVED;
    }
    if (holds_at_sign(szName)) return VELM_SHARE_NAME_RESERVED;
    if (VELMShareIsSpecialName(szName)) return VELM_SHARE_NAME_SPECIAL;
    return VELM_SHARE_NAME_ORDINARY;
}

extern "C" int VELMShareNameIsExternal(const char *szName, int *pKind) {
    if (!szName) return 0;
    const int kind = VELMShareNameKindGet(szName);
    // Stored before the decision, so the caller learns the kind even when the answer is 0. A null
    // name leaves it untouched.
    if (pKind) *pKind = kind;
    if (kind & 0x18) return 1;
    return VELMEBoxIsSupported() == 1 ? 1 : 0;
}
