#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "velm/storage/volume.h"

VELM_SOURCE_NAME("volume_share_path_parse");

namespace {

// Reads the decimal number at the front of `rest`; false when none is there.
bool take_number(std::string_view &rest, int &number) {
    size_t i = 0;
    long value = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
        value = value * 10 + (rest[i] - '0');
        if (value > 0x7FFFFFFF) return false;
        ++i;
    }
    if (i == 0) return false;
    number = static_cast<int>(value);
    rest.remove_prefix(i);
    return true;
}

bool take(std::string_view &rest, std::string_view text) {
    if (!rest.starts_with(text)) return false;
    rest.remove_prefix(text.size());
    return true;
}

// The component at the front of `rest` (up to the next '/' or the end).
std::string_view component(std::string_view rest) { return rest.substr(0, rest.find('/')); }

// "<prefix>%d": the number must be followed by the end, '/' or the snapshot
// form ".snap_"; "/volume1abc" is another folder, not volume 1.
bool numbered_root(std::string_view path, std::string_view prefix, std::string &root) {
    std::string_view rest = path;
    int n = 0;
    if (!take(rest, prefix) || !take_number(rest, n)) return false;
    if (!rest.empty() && !rest.starts_with('/') && !rest.starts_with(".snap_")) return false;
    root = std::string(prefix) + std::to_string(n);
    return true;
}

// "<prefix>%d/<name>%d-%d": a USB or eSATA share root with its numbers.
bool share_root(std::string_view path, std::string_view prefix, std::string_view name, bool volume_number,
                std::string &root) {
    std::string_view rest = path;
    int v = 0, a = 0, b = 0;
    if (!take(rest, prefix)) return false;
    if (volume_number && !take_number(rest, v)) return false;
    if (!take(rest, "/") || !take(rest, name) || !take_number(rest, a) || !take(rest, "-") ||
        !take_number(rest, b))
        return false;
    root = std::string(prefix) + (volume_number ? std::to_string(v) : std::string()) + "/" + std::string(name) +
           std::to_string(a) + "-" + std::to_string(b);
    return true;
}

// "<prefix>%d/<name>" where the second component is exactly the name.
bool bare_share_root(std::string_view path, std::string_view prefix, std::string_view name, std::string &root) {
    std::string_view rest = path;
    int v = 0;
    if (!take(rest, prefix) || !take_number(rest, v) || !take(rest, "/")) return false;
    if (component(rest) != name) return false;
    root = std::string(prefix) + std::to_string(v) + "/" + std::string(name);
    return true;
}

}  // namespace

extern "C" int VELMVolumeSharePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo) {
    if (!szPath || !pInfo) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const std::string_view path(szPath);
    std::string root;
    int kind = 0;
    // Snapshot roots ("/volume1.snap_2/...") give their plain volume root.
    if (numbered_root(path, "/volume", root)) {
        kind = VOLUME_KIND_INTERNAL;
    } else if (numbered_root(path, "/volumeGluster", root)) {
        kind = VOLUME_KIND_GLUSTER;
    } else if (numbered_root(path, "/volumeX", root)) {
        kind = VOLUME_KIND_X;
    } else if (share_root(path, "/volumeUSB", "usbshare", true, root) ||
               bare_share_root(path, "/volumeUSB", "usbshare", root)) {
        kind = VOLUME_KIND_USB;
    } else if (share_root(path, "/volumeSATA", "satashare", true, root) ||
               bare_share_root(path, "/volumeSATA", "satashare", root) ||
               (path.starts_with("/volumeSATA/satashare") &&
                (share_root(path, "/volumeSATA", "satashare", false, root) ||
                 (root = "/volumeSATA/satashare", true)))) {
        kind = VOLUME_KIND_SATA;
    } else {
        return -1;
    }
    if (root.size() >= sizeof pInfo->szVolPath) return -1;
    std::memset(pInfo->szVolPath, 0, sizeof pInfo->szVolPath);
    std::memcpy(pInfo->szVolPath, root.data(), root.size());
    pInfo->kind = kind;
    return 0;
}
