// Helpers shared by the account database tests.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "velm/core/bdb.h"

namespace velm::test::accounts {

// A record's stored bytes (the key with its NUL), or "<missing>".
inline std::string get(VLIBC_BDB *db, const std::string &key) {
    void *data = nullptr;
    size_t size = 0;
    if (VLIBCBdbGet(db, key.c_str(), static_cast<int>(key.size() + 1), &data, &size) != 0) return "<missing>";
    std::string value(static_cast<char *>(data), size);
    VLIBCBdbDataFree(data);
    return value;
}

// The paths of the entries of "/tmp" whose names begin with `prefix`.
inline std::vector<std::string> tmp_entries(const std::string &prefix) {
    std::vector<std::string> found;
    if (DIR *dir = opendir("/tmp")) {
        while (const dirent *e = readdir(dir)) {
            if (std::string(e->d_name).starts_with(prefix)) found.push_back(std::string("/tmp/") + e->d_name);
        }
        closedir(dir);
    }
    return found;
}

}  // namespace velm::test::accounts
