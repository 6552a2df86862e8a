// The mount table: the two readers agree. Every mount point the listing
// gives is one the look-up finds; a filter keeps exactly the entries of the
// whole listing it should, in order (the read-write and read-only filters
// together keep what either keeps); a look-up answers a type index, "not in
// the type table" or "not a mount point", nothing else.
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/fs/internal.h"

using namespace velm::fuzz;
using velm::storage::fs::is_in_mount_table;
using velm::storage::fs::path_enum;

namespace {

constexpr const char *kName = "mounts";
constexpr int kMaxChecked = 32;

std::vector<std::string> listing(const char *table, const char *prefix, int flags) {
    VELM_FS_PATH_FILTER filter{prefix, flags};
    ListOwner list;
    if (path_enum(table, &filter, list.addr()) != 0) fail(kName, "listing failed on a readable table");
    std::vector<std::string> out;
    for (int i = 0; i < list.get()->nItem; ++i) out.emplace_back(VLIBCSzListGet(list.get(), i));
    return out;
}

// True when `part` is `whole` with some items left out.
bool subsequence(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
    size_t at = 0;
    for (const auto &item : whole)
        if (at < part.size() && part[at] == item) ++at;
    return at == part.size();
}

}  // namespace

int velm_fuzz_mounts(const uint8_t *data, size_t size) {
    ScratchFile file(data, size);
    const char *table = file.path();
    const std::vector<std::string> all = listing(table, nullptr, 0);
    const std::vector<std::string> rw = listing(table, nullptr, VELM_FS_PATH_RW);
    const std::vector<std::string> ro = listing(table, nullptr, VELM_FS_PATH_RO);
    const std::vector<std::string> either = listing(table, nullptr, VELM_FS_PATH_RW | VELM_FS_PATH_RO);
    if (!subsequence(rw, all) || !subsequence(ro, all) || !subsequence(either, all))
        fail(kName, "a filtered listing is no part of the whole one");
    if (either.size() != rw.size() + ro.size() || !subsequence(rw, either) || !subsequence(ro, either))
        fail(kName, "both filters keep other than either filter");

    int checked = 0;
    for (const auto &dir : all) {
        if (checked++ == kMaxChecked) break;
        const std::vector<std::string> below = listing(table, dir.c_str(), 0);
        if (!subsequence(below, all) || below.empty()) fail(kName, "prefix listing lost its own mount point");
        for (const auto &item : below)
            if (item.compare(0, dir.size(), dir) != 0) fail(kName, "prefix listing kept another mount point");
        // The look-up takes the directory without trailing slashes.
        if (dir.empty() || (dir.size() > 1 && dir.back() == '/')) continue;
        const int type = is_in_mount_table(table, dir.c_str());
        if (type < 0 || type == VELM_FS_NOT_MOUNT_POINT) fail(kName, "listed mount point not found by the look-up");
        if (type >= 12 && type != VELM_FS_TYPE_NOT_IN_TABLE) fail(kName, "look-up answer outside its range");
    }
    const int absent = is_in_mount_table(table, "/velm/fuzz/never/mounted");
    if (absent != VELM_FS_NOT_MOUNT_POINT && (absent < 0 || absent >= 12) && absent != VELM_FS_TYPE_NOT_IN_TABLE)
        fail(kName, "look-up answer outside its range");
    return 0;
}
