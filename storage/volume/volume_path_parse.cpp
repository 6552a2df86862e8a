#include <charconv>
#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("volume_path_parse");

namespace {

struct Prefix {
    std::string_view text;
    int kind;
    bool whole_root;  // the number must end the path or its first component
};

// Longer prefixes first: "/volume" would swallow all the others.
constexpr Prefix kPrefixes[] = {
    {"/volumeX", VOLUME_KIND_X, true},
    {"/volumeUSB", VOLUME_KIND_USB, false},
    {"/volumeSATA", VOLUME_KIND_SATA, false},
    {"/volumeGluster", VOLUME_KIND_GLUSTER, false},
    {"/volume", VOLUME_KIND_INTERNAL, true},
};

}  // namespace

int VELMVolumePathParse(const char *szPath, int out[2]) {
    if (!szPath || !out) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const std::string_view path(szPath);
    for (const Prefix &prefix : kPrefixes) {
        if (!path.starts_with(prefix.text)) continue;
        const std::string_view rest = path.substr(prefix.text.size());
        int number = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
        const bool digit = !rest.empty() && rest[0] >= '0' && rest[0] <= '9';
        const bool has_number = digit && ec == std::errc();
        const bool overflow = digit && ec == std::errc::result_out_of_range;
        // USB, eSATA and GlusterFS roots may go on after the number
        // ("/volumeUSB1/usbshare1-1") or carry none ("/volumeSATA/satashare").
        const bool ok = prefix.whole_root ? has_number && (*end == '\0' || *end == '/') : !overflow;
        if (!ok) break;
        out[0] = has_number ? number : 0;
        out[1] = prefix.kind;
        return 1;
    }
    VELM_LOG(LOG_DEBUG, "NOT supported volume path: %s", szPath);
    return 0;
}
