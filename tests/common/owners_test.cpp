/*
 * Checks that the owner types give back what they hold exactly when they should. Descriptors are
 * tested by number after their owner has gone or moved on, and a released stream by reading from
 * it. The list, hash and task owners have little to assert on, so their cleanup shows only in a
 * leak check at exit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/owners.h"
#include "sandbox.h"

namespace {

// F_GETFD fails on a closed number, but numbers are reused, so ask before anything else is opened.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnScopeExitUnlessReleased) {
    int kept;
    int closed;
    {
        velm::UniqueFd a(open("/dev/null", O_RDONLY));
        velm::UniqueFd b(open("/dev/null", O_RDONLY));
        ASSERT_TRUE(a);
        ASSERT_TRUE(b);
        closed = a.get();
        kept = b.release();
        EXPECT_FALSE(b);
    }
    EXPECT_FALSE(is_open(closed));
    ASSERT_TRUE(is_open(kept));
    close(kept);
}

TEST(UniqueFd, MoveHandsOverAndResetClosesTheOldOne) {
    velm::UniqueFd a(open("/dev/null", O_RDONLY));
    const int first = a.get();
    velm::UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first);
    // The argument is opened while the old descriptor is still held, so the two numbers must
    // differ: with 3 held, the new one cannot be 3.
    b.reset(open("/dev/null", O_RDONLY));
    EXPECT_NE(b.get(), first);
    EXPECT_FALSE(is_open(first));
    EXPECT_TRUE(b.close());
    EXPECT_FALSE(b);
    EXPECT_TRUE(b.close());  // nothing to close
}

// The growing calls store a moved block through addr(): what they leave there
// is owned and freed (LeakSanitizer reports any block left behind).
TEST(Owner, AddrOwnsWhatTheGrowingCallsStore) {
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    ASSERT_TRUE(list);
    const std::string item(100, 'x');
    for (int i = 0; i < 50; ++i) ASSERT_GE(VLIBCSzListPush(list.addr(), item.c_str()), 0);
    EXPECT_EQ(list->nItem, 50);

    velm::SzHashOwner hash(VLIBCSzHashAlloc(VLIBC_SZLIST_MIN_SIZE));
    ASSERT_TRUE(hash);
    for (int i = 0; i < 50; ++i)
        ASSERT_GE(VLIBCSzHashSetValue(hash.addr(), std::to_string(i).c_str(), item.c_str()), 0);
    // The last key stored is looked up through get(), which must therefore give the block's
    // current place.
    EXPECT_STREQ(VLIBCSzHashGetValue(hash.get(), "49"), item.c_str());

    velm::SchedTaskListOwner tasks(VELMSchedTaskAlloc());
    ASSERT_TRUE(tasks);
    // A second node makes the list owner responsible for a chain, not just its head.
    tasks->pNext = VELMSchedTaskAlloc();
    velm::SchedTaskOwner one(VELMSchedTaskAlloc());
    ASSERT_TRUE(one);
}

TEST(Owner, FileAndDirCloseAndReleaseGivesUp) {
    velm::test::write_file("/tmp/owned", "text\n");
    FILE *kept;
    {
        velm::UniqueFile file(std::fopen("/tmp/owned", "r"));
        ASSERT_TRUE(file);
        velm::UniqueDir dir(opendir("/tmp"));
        ASSERT_TRUE(dir);
        velm::UniqueFile other(std::fopen("/tmp/owned", "r"));
        kept = other.release();
    }
    // Reading after the scope has ended shows the released stream was left open.
    char line[8] = {};
    ASSERT_NE(std::fgets(line, sizeof line, kept), nullptr);
    EXPECT_STREQ(line, "text\n");
    EXPECT_EQ(std::fclose(kept), 0);
}

}  // namespace
