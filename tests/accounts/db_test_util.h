// Helpers shared by the account database tests.
#pragma once

#include <string>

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

}  // namespace velm::test::accounts
