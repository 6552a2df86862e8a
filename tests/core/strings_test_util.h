// Helpers shared by the string list and string hash tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "string_blocks.h"
#include "velm/core/error.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"

namespace velm::test {

// One list block; `list.addr()` is what the growing operations take.
struct List : velm::SzListOwner {
    explicit List(int size = 0) : SzListOwner(VLIBCSzListAlloc(size)) {}
    List(std::initializer_list<const char *> strings, int mode = VLIBC_SZLIST_UNSORTED) : List(0) {
        for (const char *s : strings) VLIBCSzListPush(addr(), s);
        VLIBCSzListSort(get(), mode);
    }
};

using Hash = StringHash;

inline std::vector<std::string> items(const VLIBCSzList *list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    return out;
}

// Header, item array, free gap and string area add up to the block.
inline void expect_list_accounting(const VLIBCSzList *list) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(24 + 4 * list->nItem + list->cbFree + (list->cbSize - static_cast<int32_t>(list->pStrTop)), list->cbSize);
    EXPECT_EQ(list->szEmpty, static_cast<uint32_t>(list->cbSize - 1));
    EXPECT_EQ(reinterpret_cast<const char *>(list)[list->cbSize - 1], '\0');
}

using Strings = std::vector<std::string>;

}  // namespace velm::test
