// Small sysfs attribute reads shared by the md code.
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/owners.h"
#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_attribute");

namespace velm::storage {

// Gives the md number, or -1 for a null path, another name form or a negative number. "/dev/md3"
// yields 3.
int md_number_of(const char *path) {
    if (path == nullptr) return -1;
    int md = -1;
    if (sscanf(path, "/dev/md%d", &md) != 1 || md < 0) return -1;
    return md;
}

// Reads the first line without its newline. max counts the terminator, so 64 keeps at most 63
// characters, and below 2 no character would fit. On failure line is left empty; a file holding
// just a newline succeeds with an empty line.
int read_attribute_line(const std::string &path, size_t max, std::string &line) {
    line.clear();
    if (path.empty() || max < 2) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::UniqueFile file(fopen(path.c_str(), "re"));
    if (!file) return VLIBC_FAIL(VELMERR_OPEN);
    std::string buf(max, '\0');
    if (fgets(buf.data(), static_cast<int>(max), file.get()) == nullptr || buf[0] == '\0') {
        return VLIBC_FAIL(VELMERR_READ);
    }
    line.assign(buf.c_str());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return 0;
}

int raid_sync_action_get(int md_num) {
    static constexpr const char *kActions[] = {"idle", "frozen", "reshape", "resync", "check", "repair", "recover"};
    std::string path = "/sys/block/md" + std::to_string(md_num) + "/md/sync_action";
    std::string line;
    if (read_attribute_line(path, 64, line) < 0) {
        VELM_LOG(LOG_ERR, "Failed to read %s", path.c_str());
        return -1;
    }
    for (int i = 0; i < static_cast<int>(std::size(kActions)); ++i) {
        // The index is the return value, so reordering kActions changes results: "resync" gives 3.
        // An empty line would compare equal over zero characters and pass for "idle", hence the
        // second test.
        if (strncmp(line.c_str(), kActions[i], line.size()) == 0 && !line.empty()) return i;
    }
    return -1;
}

}  // namespace velm::storage
