/*
 * Checks a string hash kept in one memory block: a 20-byte header, a slot table and a string area
 * that slots refer to by byte offset. A key starts at its home slot and probes forward, and a
 * removed key leaves a tombstone. An insert may rebuild the whole block, so setters take the
 * address of the hash and earlier pointers into it go stale. The last part writes a hash as a text
 * section to an in-memory stream and compares the text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "strings_test_util.h"

using velm::test::Hash;
using velm::test::items;
using velm::test::List;
using velm::test::Strings;

namespace {

std::string key_of(int i) { return "key-" + std::to_string(i); }

// Every live pair's bytes plus the free bytes never exceed the string area.
void expect_hash_shape(const VLIBCSzHash *h) {
    ASSERT_NE(h, nullptr);
    EXPECT_GE(h->cbFree, 0);
    // The next free byte follows the header, 8 bytes per slot and the string bytes in use. An
    // empty hash of 31 slots gives 20 + 248 = 268.
    EXPECT_EQ(h->pFree, 20u + 8u * static_cast<uint32_t>(h->nSlots) + static_cast<uint32_t>(h->cbStr - h->cbFree));
}

TEST(SzHash, NewHashesHaveTheirShape) {
    struct Case {
        VLIBCSzHash *h;
        int slots, str;
    } cases[] = {
        {VLIBCSzHashAlloc(0), 31, 512},
        {VLIBCSzHashAlloc(2000), 31, 2000},
        {VLIBCSzHashAllocator(7, 100), 7, 100},
    };
    for (auto &c : cases) {
        ASSERT_NE(c.h, nullptr);
        EXPECT_EQ(c.h->nSlots, c.slots);
        EXPECT_EQ(c.h->cbStr, c.str);
        EXPECT_EQ(c.h->cbFree, c.str);
        EXPECT_EQ(c.h->nItems, 0);
        expect_hash_shape(c.h);
        VLIBCSzHashFree(c.h);
    }
    // At least one slot is required.
    EXPECT_EQ(VLIBCSzHashAllocator(0, 10), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // A shape beyond a 32-bit block is refused, also where size_t has 32 bits.
    EXPECT_EQ(VLIBCSzHashAllocator(INT32_MAX, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_OUT_OF_MEMORY);
}

TEST(SzHash, AKeyStartsAtTheHomeSlotOfItsBigEndianWordSum) {
    struct Case {
        const char *key;
        // The key is read as 4-byte words, first byte highest and the last word filled with zeros;
        // the sum is taken modulo 31. For "a" that is 0x61000000, which leaves 2.
        int home;
    } cases[] = {{"", 0}, {"a", 2}, {"abcd", 5}, {"abcde", 9}, {"photo", 6}};
    for (auto c : cases) {
        // A fresh hash for each key rules out collisions, so the returned index is the home slot
        // itself.
        Hash h;
        EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), c.key, "v"), c.home) << c.key;
        EXPECT_STREQ(VLIBCSzHashGetValue(h.get(), c.key), "v") << c.key;
    }
}

TEST(SzHash, RebuildsAt31Then119Then471Slots) {
    Hash h;
    std::vector<std::pair<int, int>> changes;  // (keys before the insert, new slot count)
    for (int i = 0; i < 300; ++i) {
        // Read before the insert, which may replace the block and its slot count.
        int slots = h->nSlots;
        ASSERT_GE(VLIBCSzHashSetValue(h.addr(), key_of(i).c_str(), ("value-" + std::to_string(i)).c_str()), 0);
        if (h->nSlots != slots) changes.emplace_back(i, h->nSlots);
    }
    // 24 of 31 and 90 of 119 are the first whole counts above three quarters (23.25 and 89.25), so
    // the table grows before the next key goes in.
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{24, 119}, {90, 471}}));
    EXPECT_EQ(VLIBCSzHashCount(h.get()), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(VLIBCSzHashGetValue(h.get(), key_of(i).c_str()), "value-" + std::to_string(i));
    expect_hash_shape(h.get());
}

TEST(SzHash, SettingAKeyAgainKeepsOnePairAndReusesShorterBytes) {
    Hash h;
    int idx = VLIBCSzHashSetValue(h.addr(), "k", "medium");
    int free = h->cbFree;
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "k", "short"), idx);
    // "short" fits over "medium", so no string bytes are taken.
    EXPECT_EQ(h->cbFree, free);
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "k", "a longer value"), idx);
    // 14 characters and a terminator are taken afresh. The bytes of the old value are not handed
    // back.
    EXPECT_EQ(h->cbFree, free - 15);
    EXPECT_EQ(VLIBCSzHashCount(h.get()), 1);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.get(), "k"), "a longer value");
    expect_hash_shape(h.get());
}

TEST(SzHash, ALongerValueThatRebuildsTheBlockLandsInTheNewBlock) {
    Hash h;
    VLIBCSzHashSetValue(h.addr(), "other", "kept");
    VLIBCSzHashSetValue(h.addr(), "k", "v");
    VLIBCSzHash *before = h.get();
    // 601 bytes with the terminator exceed the string area, so this value cannot be stored without
    // a rebuild.
    std::string big(600, 'x');
    int idx = VLIBCSzHashSetValue(h.addr(), "k", big.c_str());
    ASSERT_GE(idx, 0);
    EXPECT_NE(h.get(), before);
    EXPECT_EQ(VLIBCSzHashGetValue(h.get(), "k"), big);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.get(), "other"), "kept");
    // The returned index must be valid in the new block, not the one the key had before.
    EXPECT_EQ(h->slot[idx].szKey != 0, true);
    expect_hash_shape(h.get());
}

TEST(SzHash, ReplaceValueUpdatesTheIndexWhenTheBlockMoves) {
    VLIBCSzHash *h = VLIBCSzHashAlloc(0);
    int idx = VLIBCSzHashSetValue(&h, "k", "v");
    std::string big(600, 'y');
    // The hash goes in by value, so the caller learns of a move only from the result. It is held
    // separately at first because null means failure, and overwriting h would lose the block.
    VLIBCSzHash *moved = VLIBCSzHashReplaceValue(h, "k", big.c_str(), &idx);
    ASSERT_NE(moved, nullptr);
    h = moved;
    // A slot stores offsets from the start of the block, which stay meaningful when the block
    // moves.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h) + h->slot[idx].szValue), big);

    // The index must name the slot that really holds the key; the neighbouring slot is refused.
    int wrong = (idx + 1) % h->nSlots;
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCSzHashReplaceValue(h, "k", "z", &wrong), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VLIBCSzHashFree(h);
}

TEST(SzHash, StringsTakenFromTheSameHashSurviveItsRebuild) {
    Hash h;
    // Each insert below passes a pointer into the very block that may be rebuilt, so the value has
    // to be copied before the old block goes away. Sixty values of 301 bytes make sure that
    // rebuilds happen.
    VLIBCSzHashSetValue(h.addr(), "seed", std::string(300, 's').c_str());
    for (int i = 0; i < 60; ++i)
        ASSERT_GE(VLIBCSzHashSetValue(h.addr(), key_of(i).c_str(), VLIBCSzHashGetValue(h.get(), "seed")), 0);
    EXPECT_EQ(VLIBCSzHashGetValue(h.get(), key_of(59).c_str()), std::string(300, 's'));
}

// "a", "B" and "#" all start at slot 2 of a 31-slot table.
TEST(SzHash, RemovalLeavesATombstoneThatProbesRunPast) {
    Hash h;
    // All three share a home slot, so each later key moves on by one: 2, 3, 4.
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "a", "1"), 2);
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "B", "2"), 3);
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "#", "3"), 4);

    EXPECT_STREQ(VLIBCSzHashRemoveKey(h.get(), "B"), "2");
    EXPECT_EQ(VLIBCSzHashGetValue(h.get(), "B"), nullptr);
    // The search passes the tombstone in slot 3 to reach slot 4; stopping there would lose the
    // key.
    EXPECT_STREQ(VLIBCSzHashGetValue(h.get(), "#"), "3");
    EXPECT_EQ(VLIBCSzHashCount(h.get()), 2);
    EXPECT_EQ(VLIBCSzHashRemoveKey(h.get(), "B"), nullptr);

    // A tombstone after the home slot is reused; one at home is not.
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "B", "again"), 3);
    VLIBCSzHashRemoveKey(h.get(), "a");
    // Slot 2 is a tombstone at home and is skipped, 3 and 4 are taken, so the key lands in 5.
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "a", "back"), 5);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.get(), "a"), "back");
}

TEST(SzHash, TinyTablesNeverRefuseAKey) {
    // One slot makes the home slot the only choice, so the rule of not reusing a home tombstone
    // has to give way here.
    VLIBCSzHash *h = VLIBCSzHashAllocator(1, 64);
    ASSERT_GE(VLIBCSzHashSetValue(&h, "a", "1"), 0);
    VLIBCSzHashRemoveKey(h, "a");
    ASSERT_GE(VLIBCSzHashSetValue(&h, "b", "2"), 0);  // only the home tombstone is left
    ASSERT_GE(VLIBCSzHashSetValue(&h, "c", "3"), 0);  // full: the table grows
    EXPECT_GT(h->nSlots, 1);
    EXPECT_STREQ(VLIBCSzHashGetValue(h, "b"), "2");
    EXPECT_STREQ(VLIBCSzHashGetValue(h, "c"), "3");
    VLIBCSzHashFree(h);
}

TEST(SzHash, ClearEmptiesAndAcceptsNewPairs) {
    Hash h;
    for (int i = 0; i < 10; ++i) VLIBCSzHashSetValue(h.addr(), key_of(i).c_str(), "v");
    EXPECT_EQ(VLIBCSzHashClear(h.get()), 0);
    EXPECT_EQ(VLIBCSzHashCount(h.get()), 0);
    // The whole string area becomes free again, while the block stays in use.
    EXPECT_EQ(h->cbFree, h->cbStr);
    List keys;
    EXPECT_EQ(VLIBCSzHashEnumKey(h.get(), keys.addr()), 0);
    EXPECT_EQ(VLIBCSzHashGetValue(h.get(), key_of(3).c_str()), nullptr);
    ASSERT_GE(VLIBCSzHashSetValue(h.addr(), key_of(3).c_str(), "new"), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.get(), key_of(3).c_str()), "new");
    expect_hash_shape(h.get());
}

TEST(SzHash, EnumKeyListsKeysInSlotOrder) {
    Hash h;
    for (const char *k : {"photo", "a", "", "abcde"}) VLIBCSzHashSetValue(h.addr(), k, "v");
    List keys;
    EXPECT_EQ(VLIBCSzHashEnumKey(h.get(), keys.addr()), 4);
    // The order follows the home slots 0, 2, 6 and 9, not the order of insertion.
    EXPECT_EQ(items(keys.get()), (Strings{"", "a", "photo", "abcde"}));
    // Without a list address the keys are only counted; an address holding a null list is an
    // error.
    EXPECT_EQ(VLIBCSzHashEnumKey(h.get(), nullptr), 4);
    VLIBCSzList *none = nullptr;
    EXPECT_EQ(VLIBCSzHashEnumKey(h.get(), &none), -1);
    EXPECT_EQ(VLIBCSzHashEnumKey(nullptr, nullptr), -1);
}

TEST(SzHash, NullArgumentsAreQuietExceptForPairNum) {
    Hash h;
    VLIBCSzHash *null = nullptr;
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), nullptr, "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(h.addr(), "k", nullptr), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(&null, "k", "v"), -1);
    EXPECT_EQ(VLIBCSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(VLIBCSzHashGetValue(h.get(), nullptr), nullptr);
    EXPECT_EQ(VLIBCSzHashRemoveKey(h.get(), nullptr), nullptr);
    EXPECT_EQ(VLIBCSzHashCount(nullptr), -1);
    // Still 0 after seven refusals: these calls report failure through their result alone.
    EXPECT_EQ(VLIBCErrGet(), 0);
    EXPECT_EQ(VLIBCSzHashPairNum(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

// ---- writing a section ----------------------------------------------------

struct Stream {
    Stream() : fp(open_memstream(&buf, &size)) {}
    // Closing comes first because it may still update the buffer; the buffer belongs to the caller
    // and is freed afterwards.
    ~Stream() {
        if (fp) std::fclose(fp);
        std::free(buf);
    }
    // The buffer pointer and size are only current after a flush.
    std::string text() {
        std::fflush(fp);
        return std::string(buf, size);
    }
    // These two must stay declared above fp. Members are initialised in declaration order, so
    // their defaults are in place before open_memstream receives their addresses.
    char *buf = nullptr;
    size_t size = 0;
    FILE *fp;
};

TEST(SzHash2File, WritesTheHeaderAndThePairsInSlotOrder) {
    Hash h;
    VLIBCSzHashSetValue(h.addr(), "photo", "yes");
    VLIBCSzHashSetValue(h.addr(), "a", "1");
    struct Case {
        // A null section leaves out the header line, and a null format falls back to key=value.
        const char *section, *format, *expected;
    } cases[] = {
        {"global", nullptr, "[global]\na=1\nphoto=yes\n"},
        {nullptr, "%s = \"%s\"\n", "a = \"1\"\nphoto = \"yes\"\n"},
    };
    for (auto c : cases) {
        Stream out;
        EXPECT_EQ(VLIBCSzHash2File(out.fp, c.section, h.get(), c.format), 0);
        EXPECT_EQ(out.text(), c.expected);
    }
    Stream headerOnly;
    // A null hash is accepted and yields the header alone.
    EXPECT_EQ(VLIBCSzHash2File(headerOnly.fp, "empty", nullptr, nullptr), 0);
    EXPECT_EQ(headerOnly.text(), "[empty]\n");
}

TEST(SzHash2File, RefusesBadFormatsAndLineBreaksWithoutWriting) {
    Hash h;
    VLIBCSzHashSetValue(h.addr(), "k", "v");
    Hash broken;
    // Setting such a value succeeds; it is the writer that refuses it, since the text after the
    // break would read as a new section header.
    VLIBCSzHashSetValue(broken.addr(), "k", "v\n[evil]");
    struct Case {
        const char *what, *section;
        VLIBCSzHash *h;
        const char *format;
    } cases[] = {
        {"format without =", "s", h.get(), "%s"},
        {"line break in a value", "s", broken.get(), nullptr},
        {"line break in the section", "s]\n[t", h.get(), nullptr},
    };
    for (auto c : cases) {
        Stream out;
        VLIBCErrSetCode(0);
        EXPECT_EQ(VLIBCSzHash2File(out.fp, c.section, c.h, c.format), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS) << c.what;
        // Empty output shows that everything is checked before the first byte, header included, is
        // written.
        EXPECT_EQ(out.text(), "") << c.what;
    }
}

}  // namespace
