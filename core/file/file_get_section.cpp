/*
 * Loads the pairs of one section into a hash. The reader passes over lines until the header
 * matches, then stores pairs until a line starts with '['.
 */
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_get_section");

using namespace velm::core;

namespace velm::core {

// Returns the number of pairs stored, a repeated key counted each time, or -1 on a failure. A
// missing section and one without pairs both give 0.
int read_section_pairs(const char *file, const char *section, VLIBCSzHash **hash) {
    std::string text, key, value;
    bool inside = false;
    int pairs = 0;
    int read = for_each_line(file, [&](std::string_view line) {
        if (!inside) {
            text.assign(line);
            inside = VLIBCFileMatchSection(text.c_str(), static_cast<int>(text.size()), section) == 1;
            return 1;
        }
        if (line.front() == '[') return 0;  // the next section, or any line that starts like one
        // The split is at the first '=', so "a=b=c" gives the value "b=c"; a line without '=' is
        // passed over.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return 1;
        key.assign(trim_value(line.substr(0, eq)));
        if (key.empty()) return 1;
        value.assign(trim_value(line.substr(eq + 1)));
        if (VLIBCSzHashSetValue(hash, key.c_str(), value.c_str()) < 0) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        ++pairs;
        return 1;
    });
    return read < 0 ? -1 : pairs;
}

}  // namespace velm::core

extern "C" int VLIBCFileGetSection(const char *szFile, const char *szSection, VLIBCSzHash **ppHash) {
    if (!szFile || !szSection || !ppHash || !*ppHash) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    if (read_section_pairs(szFile, szSection, ppHash) < 0) return -1;
    return VLIBCSzHashCount(*ppHash);
}
