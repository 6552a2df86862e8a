/*
 * Checks a string list kept in one memory block: a 24-byte header, an array of 4-byte offsets
 * growing up and the strings packed down from the end, with the free gap between them. Adding may
 * move the list to a bigger block, so those calls take its address, and pointers into the old
 * block go stale. A list also carries a sort mode that decides where inserts land and which search
 * is allowed. The final part runs intersection and union over the permitted pairs of modes. Most
 * tests finish by checking that the block's byte counts still add up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox.h"
#include "strings_test_util.h"

using velm::test::expect_list_accounting;
using velm::test::items;
using velm::test::List;
using velm::test::Strings;

namespace {

// Orders by byte value, so capitals come before small letters. Mode 0 means unsorted.
constexpr int kBytes = VLIBC_SZLIST_SORT;
// Orders without regard to case; "b" and "B" count as equal.
constexpr int kCaseless = VLIBC_SZLIST_CASE_SORT;

TEST(SzList, AllocRoundsUpToTheMinimumAndAccountsTheHeader) {
    struct Case {
        int asked, size;
    } cases[] = {{-1, 512}, {0, 512}, {100, 512}, {512, 512}, {2000, 2000}};
    for (auto c : cases) {
        List list(c.asked);
        ASSERT_NE(list.get(), nullptr);
        EXPECT_EQ(list->cbSize, c.size) << c.asked;
        EXPECT_EQ(list->cbFree, c.size - 24) << c.asked;
        EXPECT_EQ(list->nItem, 0);
        EXPECT_EQ(list->sortMode, 0);
        // With no strings stored, the top of the string area is the end of the block.
        EXPECT_EQ(list->pStrTop, static_cast<uint32_t>(c.size));
        expect_list_accounting(list.get());
    }
}

TEST(SzList, StringsArePackedDownwardFromTheLastByte) {
    List list;
    ASSERT_EQ(VLIBCSzListPush(list.addr(), "ab"), 0);
    ASSERT_EQ(VLIBCSzListPush(list.addr(), "c"), 1);
    const char *block = reinterpret_cast<const char *>(list.get());
    // "ab" takes bytes 509 to 511 and "c" 507 to 508. The block's last byte is therefore a
    // terminator.
    EXPECT_EQ(list->item[0], 509u);  // "ab" ends on the last byte
    EXPECT_EQ(list->item[1], 507u);
    EXPECT_EQ(list->pStrTop, 507u);
    // The block size less the header, two offsets of 4 bytes and the 3 + 2 bytes of the strings.
    EXPECT_EQ(list->cbFree, 512 - 24 - 8 - 5);
    EXPECT_EQ(std::memcmp(block + 507, "c\0ab\0", 5), 0);
    expect_list_accounting(list.get());
}

TEST(SzList, PushOntoAFullListDoublesTheBlockAndKeepsTheItems) {
    List list;
    Strings pushed;
    std::vector<int32_t> sizes{list->cbSize};
    // Runs until the third doubling, so strings are carried over from block to block several
    // times.
    for (int i = 0; list->cbSize < 4096; ++i) {
        std::string s = "item-" + std::to_string(i);
        ASSERT_EQ(VLIBCSzListPush(list.addr(), s.c_str()), i);
        pushed.push_back(s);
        if (sizes.back() != list->cbSize) sizes.push_back(list->cbSize);
        expect_list_accounting(list.get());
    }
    EXPECT_EQ(sizes, (std::vector<int32_t>{512, 1024, 2048, 4096}));
    EXPECT_EQ(items(list.get()), pushed);
}

TEST(SzList, InsertBeyondTheEndPadsWithEmptyItems) {
    List list;
    ASSERT_EQ(VLIBCSzListInsert(list.addr(), 5, "x"), 5);
    ASSERT_EQ(list->nItem, 6);
    // Padding items all point at the block's last byte, a shared empty string, so each costs 4
    // bytes for its offset and no string bytes.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list->item[i], list->szEmpty) << i;
    EXPECT_EQ(list->cbFree, 488 - 6 * 4 - 2);
    expect_list_accounting(list.get());

    int cb = 4;
    char *buf = static_cast<char *>(std::malloc(cb));
    // The text needs 7 bytes, but the size is reckoned with one separator for every item: 1
    // character, 6 commas and the terminator make 8.
    EXPECT_EQ(VLIBCSzListJoin(list.get(), ",", &buf, &cb), 8);
    EXPECT_STREQ(buf, ",,,,,x");
    std::free(buf);
}

TEST(SzList, InsertInTheMiddleShiftsAndUnshiftPutsFirst) {
    List list{"a", "c"};
    EXPECT_EQ(VLIBCSzListInsert(list.addr(), 1, "b"), 1);
    EXPECT_EQ(VLIBCSzListUnshift(list.addr(), "0"), 0);
    EXPECT_EQ(items(list.get()), (Strings{"0", "a", "b", "c"}));
}

TEST(SzList, SortedListsPlaceInsertsByTheirOrder) {
    struct Case {
        int mode;
        Strings expected;
    } cases[] = {{kBytes, {"B", "a", "b"}}, {kCaseless, {"a", "b", "B"}}};
    for (const auto &c : cases) {
        List list;
        // Sorting an empty list only sets its mode, which then governs the inserts below.
        VLIBCSzListSort(list.get(), c.mode);
        // Index 0 is asked for each time, yet a sorted list ignores it and places the string by
        // its order.
        for (const char *s : {"b", "a", "B"}) VLIBCSzListInsert(list.addr(), 0, s);
        Strings got = items(list.get());
        if (c.mode == kCaseless) {
            // b and B are equal under the caseless order: neighbours, either way round.
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[0], "a");
            EXPECT_TRUE((got[1] == "b" && got[2] == "B") || (got[1] == "B" && got[2] == "b"));
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(SzList, SortingASortedListOnlyRelabelsIt) {
    List list{"b", "a", "B"};
    VLIBCSzListSort(list.get(), kBytes);
    EXPECT_EQ(items(list.get()), (Strings{"B", "a", "b"}));
    // Going from one sorted mode to the other changes the label but not the order, so the items
    // still stand in byte order.
    VLIBCSzListSort(list.get(), kCaseless);
    EXPECT_EQ(list->sortMode, kCaseless);
    EXPECT_EQ(items(list.get()), (Strings{"B", "a", "b"}));

    // Going through mode 0 first makes the next sort really reorder the items, which brings "a" to
    // the front.
    VLIBCSzListSort(list.get(), 0);
    VLIBCSzListSort(list.get(), kCaseless);
    EXPECT_EQ(items(list.get())[0], "a");
}

TEST(SzList, SortDropsPaddingAndRefusesUnknownModes) {
    List list;
    // Inserting at 2 in an empty list makes two padding items, which the sort then drops.
    VLIBCSzListInsert(list.addr(), 2, "b");
    VLIBCSzListPush(list.addr(), "a");
    VLIBCSzListSort(list.get(), kBytes);
    EXPECT_EQ(items(list.get()), (Strings{"a", "b"}));
    expect_list_accounting(list.get());

    EXPECT_EQ(VLIBCSzListSort(list.get(), 0x2), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // A refused mode leaves the old one in force.
    EXPECT_EQ(list->sortMode, kBytes);
}

TEST(SzList, FindsRefuseAListKeptInTheOtherOrder) {
    List caseless({"photo", "Zed"}, kCaseless), bytes({"photo", "Zed"}, kBytes);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCSzListFind(caseless.get(), "photo"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // Reset again, because both refusals give the same code and the first would hide a missing
    // second.
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCSzListCaseFind(bytes.get(), "photo"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);

    // In byte order "Zed" comes before "photo"; in the caseless list below the two change places.
    EXPECT_EQ(VLIBCSzListFind(bytes.get(), "Zed"), 0);
    EXPECT_EQ(VLIBCSzListFind(bytes.get(), "zed"), -1);
    EXPECT_EQ(VLIBCSzListCaseFind(caseless.get(), "PHOTO"), 0);
    EXPECT_EQ(VLIBCSzListCaseFind(caseless.get(), "zed"), 1);
}

TEST(SzList, UnsortedFindsScanPastPadding) {
    List list;
    VLIBCSzListInsert(list.addr(), 3, "Photo");
    VLIBCSzListPush(list.addr(), "x");
    EXPECT_EQ(VLIBCSzListFind(list.get(), "Photo"), 3);
    // Items 0 to 2 are padding and read as empty strings, but a search for the empty string does
    // not match them.
    EXPECT_EQ(VLIBCSzListFind(list.get(), ""), -1);
    EXPECT_EQ(VLIBCSzListCaseFind(list.get(), "PHOTO"), 3);
    EXPECT_EQ(VLIBCSzListCaseFind(list.get(), "none"), -1);
}

TEST(SzList, AnEmptyStringPushedFirstStaysARealItem) {
    List list;
    VLIBCSzListPush(list.addr(), "");
    VLIBCSzListPush(list.addr(), "a");
    // Packed down from the end, a lone terminator would land on the last byte, the very offset
    // that marks padding. It needs another place, or compacting would remove it as padding.
    EXPECT_NE(list->item[0], list->szEmpty);
    EXPECT_EQ(VLIBCSzListFind(list.get(), ""), 0);
    VLIBCSzListCompact(list.get());
    EXPECT_EQ(items(list.get()), (Strings{"", "a"}));
    *list.addr() = VLIBCSzListExpand(list.get());  // re-packing keeps it too
    ASSERT_NE(list.get(), nullptr);
    EXPECT_EQ(items(list.get()), (Strings{"", "a"}));
    expect_list_accounting(list.get());
}

TEST(SzList, RemoveReturnsTheStringStillInTheBlock) {
    List list{"only"};
    int freeBefore = list->cbFree;
    // The result points into the block, so it is to be read before the list changes again.
    const char *removed = VLIBCSzListRemove(list.get(), 0);
    ASSERT_NE(removed, nullptr);
    EXPECT_STREQ(removed, "only");
    EXPECT_EQ(list->nItem, 0);
    // Only the 4-byte offset is given back; the bytes of the string stay taken until the strings
    // are packed again.
    EXPECT_EQ(list->cbFree, freeBefore + 4);
    expect_list_accounting(list.get());
}

TEST(SzList, PopAndShiftTakeTheEnds) {
    List list{"a", "b", "c"};
    EXPECT_STREQ(VLIBCSzListPop(list.get()), "c");
    EXPECT_STREQ(VLIBCSzListShift(list.get()), "a");
    EXPECT_EQ(items(list.get()), (Strings{"b"}));
    VLIBCSzListPop(list.get());
    VLIBCErrSetCode(0);
    // Nothing is left to take, which counts as a bad argument.
    EXPECT_EQ(VLIBCSzListPop(list.get()), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(SzList, BadArgumentsAreRefusedWithoutTouchingTheList) {
    List list{"a", "b"};
    VLIBCSzList *null = nullptr;
    // Every call runs while this table is being built, before the loop starts. The error code
    // checked after it is therefore the one left by the last failing call.
    struct Case {
        const char *what;
        bool failed;
    } cases[] = {
        {"get -1", VLIBCSzListGet(list.get(), -1) == nullptr},
        {"get past end", VLIBCSzListGet(list.get(), 2) == nullptr},
        {"get null", VLIBCSzListGet(nullptr, 0) == nullptr},
        {"insert -1", VLIBCSzListInsert(list.addr(), -1, "x") == -1},
        {"insert null string", VLIBCSzListInsert(list.addr(), 0, nullptr) == -1},
        {"insert null list", VLIBCSzListInsert(&null, 0, "x") == -1},
        {"insert null address", VLIBCSzListPush(nullptr, "x") == -1},
        {"set past end", VLIBCSzListSet(list.addr(), 2, "x") == -1},
        {"remove past end", VLIBCSzListRemove(list.get(), 2) == nullptr},
        {"remove null", VLIBCSzListRemove(nullptr, 0) == nullptr},
        {"clear null", VLIBCSzListClear(nullptr) == nullptr},
        {"find null", VLIBCSzListFind(list.get(), nullptr) == -1},
        {"and null", VLIBCSzListAnd(nullptr, list.get(), 0) == nullptr},
        {"and bad flags", VLIBCSzListAnd(list.get(), list.get(), 0x2) == nullptr},
        {"or null", VLIBCSzListOr(list.addr(), nullptr, 0) == nullptr},
    };
    for (const auto &c : cases) EXPECT_TRUE(c.failed) << c.what;
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    // None of the refused calls may have changed the list they were given.
    EXPECT_EQ(items(list.get()), (Strings{"a", "b"}));
    expect_list_accounting(list.get());
}

TEST(SzList, AHugeIndexIsABadParameterNotAWrite) {
    List list;
    VLIBCErrSetCode(0);
    // The count would have to be one more than the largest 32-bit integer, so the index is refused
    // before any padding is added.
    EXPECT_EQ(VLIBCSzListInsert(list.addr(), 0x7fffffff, "x"), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(list->nItem, 0);
}

TEST(SzList, SetOverwritesInPlaceOrStoresANewCopy) {
    List list{"medium", "b"};
    int freeBefore = list->cbFree;
    EXPECT_EQ(VLIBCSzListSet(list.addr(), 0, "small"), 0);
    // "small" fits in the bytes of "medium", so nothing is taken from the free gap.
    EXPECT_EQ(list->cbFree, freeBefore);
    EXPECT_EQ(VLIBCSzListSet(list.addr(), 0, "much longer"), 0);
    // 11 characters and a terminator are stored as a new copy, and the old bytes are not given
    // back.
    EXPECT_EQ(list->cbFree, freeBefore - 12);
    EXPECT_EQ(items(list.get()), (Strings{"much longer", "b"}));
    expect_list_accounting(list.get());
}

TEST(SzList, SetInASortedListReturnsTheNewPosition) {
    List bytes({"a", "c", "e"}, kBytes);
    // Replacing "a" by "f" would break the order at index 0, so the item moves to 2 and the new
    // index is returned.
    EXPECT_EQ(VLIBCSzListSet(bytes.addr(), 0, "f"), 2);
    EXPECT_EQ(items(bytes.get()), (Strings{"c", "e", "f"}));

    List caseless({"a", "C", "e"}, kCaseless);
    // "B" falls between "a" and "C" without regard to case; by byte value it would come first.
    EXPECT_EQ(VLIBCSzListSet(caseless.addr(), 2, "B"), 1);
    EXPECT_EQ(items(caseless.get()), (Strings{"a", "B", "C"}));
}

TEST(SzList, SetGrowsAFullListThroughTheCallersPointer) {
    List list;
    std::string big(700, 'x');
    VLIBCSzListPush(list.addr(), "a");
    VLIBCSzListPush(list.addr(), big.c_str());
    // Header, two offsets, 2 bytes for "a" and 701 for the long string make 735, so one doubling
    // is enough.
    ASSERT_EQ(list->cbSize, 1024);
    EXPECT_EQ(VLIBCSzListSet(list.addr(), 0, (big + "y").c_str()), 0);
    // The new string needs 702 bytes and only 289 are free, so the block doubles once more.
    EXPECT_EQ(list->cbSize, 2048);
    EXPECT_EQ(items(list.get()), (Strings{big + "y", big}));
    expect_list_accounting(list.get());
}

TEST(SzList, StringsTakenFromTheSameListSurviveItsGrowth) {
    List list{"seed"};
    // The pushed string lies in the block that may be replaced by this very push, so it has to be
    // copied over before the old block is gone.
    for (int i = 0; i < 200; ++i) ASSERT_GE(VLIBCSzListPush(list.addr(), VLIBCSzListGet(list.get(), i)), 0);
    EXPECT_EQ(list->nItem, 201);
    EXPECT_STREQ(VLIBCSzListGet(list.get(), 200), "seed");
    ASSERT_EQ(VLIBCSzListSet(list.addr(), 0, (std::string(600, 'z')).c_str()), 0);
    // The same hazard when setting: the source is another item of the same list.
    ASSERT_EQ(VLIBCSzListSet(list.addr(), 1, VLIBCSzListGet(list.get(), 0)), 1);
    EXPECT_EQ(VLIBCSzListGet(list.get(), 1), std::string(600, 'z'));
}

TEST(SzList, ExpandRepacksOnlyLiveStrings) {
    List list{"aaaa", "bbbb", "cccc"};
    VLIBCSzListRemove(list.get(), 1);
    VLIBCSzListSet(list.addr(), 0, "a-longer-one");
    // The list has two items here, so index 2 becomes padding.
    VLIBCSzListInsert(list.addr(), 3, "d");
    VLIBCSzList *bigger = VLIBCSzListExpand(list.get());
    ASSERT_NE(bigger, nullptr);
    *list.addr() = bigger;
    EXPECT_EQ(list->cbSize, 1024);
    EXPECT_EQ(items(list.get()), (Strings{"a-longer-one", "cccc", "", "d"}));
    EXPECT_EQ(list->item[2], list->szEmpty);
    // Packing again leaves behind the removed "bbbb" and the overwritten "aaaa". What remains is
    // 13 + 5 + 2 string bytes and four offsets, padding included.
    EXPECT_EQ(list->cbFree, 1024 - 24 - 4 * 4 - (13 + 5 + 2));
    expect_list_accounting(list.get());
}

TEST(SzList, ClearKeepsTheBlockAndTheMode) {
    List list({"b", "a"}, kBytes);
    // Forces a bigger block, so that clearing can be seen to keep the grown size rather than
    // return to 512.
    VLIBCSzListPush(list.addr(), std::string(600, 'q').c_str());
    int size = list->cbSize;
    EXPECT_EQ(VLIBCSzListClear(list.get()), list.get());
    EXPECT_EQ(list->cbSize, size);
    EXPECT_EQ(list->nItem, 0);
    EXPECT_EQ(list->cbFree, size - 24);
    EXPECT_EQ(list->sortMode, kBytes);
    expect_list_accounting(list.get());
}

TEST(SzList, CompactRemovesPaddingAndReturnsItsBytes) {
    List list;
    VLIBCSzListInsert(list.addr(), 2, "x");
    // The list holds three items after the first insert, so this adds one more padding item, three
    // in all.
    VLIBCSzListInsert(list.addr(), 4, "y");
    int freeBefore = list->cbFree;
    VLIBCSzListCompact(list.get());
    EXPECT_EQ(items(list.get()), (Strings{"x", "y"}));
    // Three offsets of 4 bytes come back; padding has no string bytes to return.
    EXPECT_EQ(list->cbFree, freeBefore + 3 * 4);
    expect_list_accounting(list.get());
}

TEST(SzList, JoinGrowsTheBufferToTheNeed) {
    List list{"a", "bc"};
    int cb = 2;
    char *buf = static_cast<char *>(std::malloc(cb));
    // 3 characters, a 2-byte separator for each of the two items and the terminator make 8,
    // although the joined text itself needs only 6.
    EXPECT_EQ(VLIBCSzListJoin(list.get(), ", ", &buf, &cb), 8);
    EXPECT_EQ(cb, 8);
    EXPECT_STREQ(buf, "a, bc");
    std::free(buf);
}

TEST(SzList, JoinOfAnEmptyListLeavesTheBufferAlone) {
    List list;
    int cb = 6;
    char *buf = static_cast<char *>(std::malloc(cb));
    std::memcpy(buf, "keep!", 6);
    char *before = buf;
    // Returns 0 without writing even a terminator, so a caller must not read the buffer as an
    // empty result.
    EXPECT_EQ(VLIBCSzListJoin(list.get(), ",", &buf, &cb), 0);
    EXPECT_EQ(buf, before);
    EXPECT_EQ(cb, 6);
    EXPECT_STREQ(buf, "keep!");
    std::free(buf);
}

TEST(SzList, JoinRefusesAMissingBufferWithItsMessage) {
    List list{"a"};
    // Unlike the splitting target of a growing string, the buffer has to be allocated by the
    // caller beforehand.
    char *buf = nullptr;
    int cb = 0;
    EXPECT_EQ(VLIBCSzListJoin(list.get(), ",", &buf, &cb), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_TRUE(velm::test::syslog_contains("sz_list_join:")) << "location missing";
    EXPECT_TRUE(velm::test::syslog_contains(" Parameter error"));
}

TEST(SzList, ComparatorsOrderStringPointers) {
    const char *names[] = {"b", "B", "a"};
    // qsort hands over the addresses of the array elements, so the comparators receive pointers to
    // string pointers.
    std::qsort(names, 3, sizeof names[0], VLIBCSzListCmp);
    EXPECT_STREQ(names[0], "B");
    EXPECT_STREQ(names[1], "a");
    std::qsort(names, 3, sizeof names[0], VLIBCSzListCaseCmp);
    // Only the first place is checked: "b" and "B" are equal here, and qsort promises no order
    // among equals.
    EXPECT_STREQ(names[0], "a");
}

// ---- intersection and union over every sort-mode combination -------------

// A holds pear, Apple, fig; B holds fig, kiwi, apple; each in its mode.
struct SetCase {
    int modeA, modeB;
    // The items left in A by the in-place call, and the items of the separate list made with
    // VLIBC_SZLIST_NEW. They can differ in order and in spelling.
    Strings inPlace, fresh;
    // A new list is marked sorted only when both inputs share the same sorted mode.
    int freshMode;
};

std::string describe(const SetCase &c) {
    return "A mode " + std::to_string(c.modeA) + ", B mode " + std::to_string(c.modeB);
}

TEST(SzListAnd, EverySortModeCombination) {
    // When both lists are caseless, the in-place result keeps A's "Apple" while the new list takes
    // B's "apple". Pairs sorted in different orders are missing here because they are refused, as
    // a later test shows.
    const SetCase cases[] = {
        {0, 0, {"fig"}, {"fig"}, 0},
        {0, kBytes, {"fig"}, {"fig"}, 0},
        {0, kCaseless, {"Apple", "fig"}, {"Apple", "fig"}, 0},
        {kBytes, 0, {"fig"}, {"fig"}, 0},
        {kBytes, kBytes, {"fig"}, {"fig"}, kBytes},
        {kCaseless, 0, {"fig"}, {"fig"}, 0},
        {kCaseless, kCaseless, {"Apple", "fig"}, {"apple", "fig"}, kCaseless},
    };
    for (const auto &c : cases) {
        List a({"pear", "Apple", "fig"}, c.modeA), b({"fig", "kiwi", "apple"}, c.modeB);
        // The new list is made first, since the in-place call below changes A.
        VLIBCSzList *fresh = VLIBCSzListAnd(a.get(), b.get(), VLIBC_SZLIST_NEW);
        ASSERT_NE(fresh, nullptr) << describe(c);
        EXPECT_EQ(items(fresh), c.fresh) << describe(c);
        EXPECT_EQ(fresh->sortMode, c.freshMode) << describe(c);
        VLIBCSzListFree(fresh);
        EXPECT_EQ(a->nItem, 3) << "A untouched: " << describe(c);

        EXPECT_EQ(VLIBCSzListAnd(a.get(), b.get(), 0), a.get()) << describe(c);
        EXPECT_EQ(items(a.get()), c.inPlace) << describe(c);
        EXPECT_EQ(a->sortMode, c.modeA) << describe(c);
        expect_list_accounting(a.get());
    }
}

TEST(SzListAnd, WithAnUnsortedOtherEveryEqualItemIsPushed) {
    List a{"x", "y"}, b{"x", "z", "x"};
    VLIBCSzList *fresh = VLIBCSzListAnd(a.get(), b.get(), VLIBC_SZLIST_NEW);
    // B holds "x" twice and is gone through item by item, so the single "x" of A appears twice in
    // the result.
    EXPECT_EQ(items(fresh), (Strings{"x", "x"}));
    VLIBCSzListFree(fresh);
}

TEST(SzListAnd, InPlaceCompactsThePadding) {
    List a, b{"x"};
    // Puts two padding items before "x"; they must not survive as members of the result.
    VLIBCSzListInsert(a.addr(), 2, "x");
    EXPECT_EQ(VLIBCSzListAnd(a.get(), b.get(), 0), a.get());
    EXPECT_EQ(items(a.get()), (Strings{"x"}));
    expect_list_accounting(a.get());
}

TEST(SzListOr, EverySortModeCombination) {
    // The union in byte order, where "Apple" and "apple" are different strings.
    const Strings all{"Apple", "apple", "fig", "kiwi", "pear"};
    // With an unsorted A and a sorted B, the in-place call drops A's items that B has and then
    // adds all of B. "fig" thus moves behind "pear" and "Apple". The new list starts with B's
    // items and ends with those only A has.
    const SetCase cases[] = {
        {0, 0, {"pear", "Apple", "fig", "kiwi", "apple"}, {"pear", "Apple", "fig", "kiwi", "apple"}, 0},
        // Only A's own items are looked up in B: B's pushed items all stay.
        {0, kBytes, {"pear", "Apple", "apple", "fig", "kiwi"}, {"apple", "fig", "kiwi", "pear", "Apple"}, 0},
        {0, kCaseless, {"pear", "apple", "fig", "kiwi"}, {"apple", "fig", "kiwi", "pear"}, 0},
        {kBytes, 0, all, {"Apple", "fig", "pear", "kiwi", "apple"}, 0},
        // A's items left after B runs out (pear) belong to the new list too.
        {kBytes, kBytes, all, all, kBytes},
        {kCaseless, 0, {"Apple", "fig", "kiwi", "pear"}, {"Apple", "fig", "pear", "kiwi"}, 0},
        {kCaseless, kCaseless, {"Apple", "fig", "kiwi", "pear"}, {"Apple", "fig", "kiwi", "pear"}, kCaseless},
    };
    for (const auto &c : cases) {
        List a({"pear", "Apple", "fig"}, c.modeA), b({"fig", "kiwi", "apple"}, c.modeB);
        // A is passed by address because an in-place union may have to grow its block.
        VLIBCSzList *fresh = VLIBCSzListOr(a.addr(), b.get(), VLIBC_SZLIST_NEW);
        ASSERT_NE(fresh, nullptr) << describe(c);
        EXPECT_EQ(items(fresh), c.fresh) << describe(c);
        EXPECT_EQ(fresh->sortMode, c.freshMode) << describe(c);
        VLIBCSzListFree(fresh);

        EXPECT_EQ(VLIBCSzListOr(a.addr(), b.get(), 0), a.get()) << describe(c);
        EXPECT_EQ(items(a.get()), c.inPlace) << describe(c);
        EXPECT_EQ(a->sortMode, c.modeA) << describe(c);
        expect_list_accounting(a.get());
    }
}

TEST(SzListOr, InPlaceGrowthUpdatesTheCallersPointer) {
    List a{"a"}, b;
    for (int i = 0; i < 100; ++i) VLIBCSzListPush(b.addr(), ("name-" + std::to_string(i)).c_str());
    VLIBCSzList *result = VLIBCSzListOr(a.addr(), b.get(), 0);
    // a.get() is read after the call, so this compares the result with the updated pointer, not
    // with the block before it grew.
    EXPECT_EQ(result, a.get());
    EXPECT_GT(a->cbSize, 512);
    EXPECT_EQ(a->nItem, 101);
    expect_list_accounting(a.get());
}

TEST(SzListSetOps, ListsSortedInDifferentOrdersAreRefused) {
    // There is no common order to walk both lists by, even though each holds the same single
    // string.
    List bytes({"a"}, kBytes), caseless({"a"}, kCaseless);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCSzListAnd(bytes.get(), caseless.get(), 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VLIBCSzListOr(caseless.addr(), bytes.get(), VLIBC_SZLIST_NEW), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    EXPECT_EQ(items(bytes.get()), (Strings{"a"}));
}

TEST(SzListOr, AListJoinedWithItselfIsUnchanged) {
    List a{"x", "y"};
    // Both arguments are the same block, so the union must neither double the items nor go on
    // reading what it has just added.
    EXPECT_EQ(VLIBCSzListOr(a.addr(), a.get(), 0), a.get());
    EXPECT_EQ(items(a.get()), (Strings{"x", "y"}));
}

}  // namespace
