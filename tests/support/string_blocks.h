// String lists and hashes for tests, on the library's own owners: built from
// strings, read back as strings. The growing calls take `x.addr()`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/owners.h"

namespace velm::test {

struct StringList : velm::SzListOwner {
    StringList() : SzListOwner(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE)) {}
    explicit StringList(const std::vector<std::string> &items) : StringList() {
        for (const auto &s : items) VLIBCSzListPush(addr(), s.c_str());
    }
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int i = 0; get() && i < get()->nItem; ++i) out.emplace_back(VLIBCSzListGet(get(), i));
        return out;
    }
};

struct StringHash : velm::SzHashOwner {
    explicit StringHash(int size = 0) : SzHashOwner(VLIBCSzHashAlloc(size)) {}
    void set(const char *key, const char *value) { ASSERT_GE(VLIBCSzHashSetValue(addr(), key, value), 0); }
    const char *value(const char *key) const { return VLIBCSzHashGetValue(get(), key); }
};

}  // namespace velm::test
