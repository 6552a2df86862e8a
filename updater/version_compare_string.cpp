/*
 * Orders two dotted version strings, returning 1, 0 or -1. Each string is split into a list of
 * integer ranks, and the first differing pair decides; if all shared fields match, the string with
 * more fields is the higher.
 */
#include <strings.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "velm/updater/version.h"

namespace {

constexpr size_t kSignificantLength = 32;

// A field's rank: its leading number; a field without one ranks the
// pre-release words below a plain 0.
int field_value(const std::string &field) {
    // Leading digits win over what follows, so "5rc" ranks 5. An unknown word ranks 0, the same as
    // a plain "0".
    const int number = atoi(field.c_str());
    if (number != 0) return number;
    if (strcasecmp(field.c_str(), "alpha") == 0) return -30;
    if (strcasecmp(field.c_str(), "beta") == 0) return -20;
    if (strcasecmp(field.c_str(), "rc") == 0) return -10;
    return 0;
}

std::vector<int> fields(std::string_view text) {
    // Anything past 32 characters is ignored, so strings that differ only there compare equal.
    text = text.substr(0, kSignificantLength);
    std::vector<int> values;
    size_t begin = 0;
    while (true) {
        const size_t dot = text.find('.', begin);
        // For the last field dot is npos, and substr clamps the huge length to the end of the
        // text.
        values.push_back(field_value(std::string(text.substr(begin, dot - begin))));
        if (dot == std::string_view::npos) break;
        begin = dot + 1;
    }
    return values;
}

}  // namespace

extern "C" int UPDTCompareVersionString(const char *szA, const char *szB) {
    if (!szA || !szB) return 0;
    // An empty string has to be settled here, since fields() would turn it into a single 0, equal
    // to "0".
    if (!*szA || !*szB) return *szA ? 1 : (*szB ? -1 : 0);
    const std::vector<int> a = fields(szA), b = fields(szB);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    if (a.size() == b.size()) return 0;
    // So "4.3" is lower than "4.3.0", although the extra field is zero.
    return a.size() < b.size() ? -1 : 1;
}
