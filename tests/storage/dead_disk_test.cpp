// A hybrid volume whose disk dies, whose array does not start or whose
// array status cannot be read: what cannot be read is unknown, never absent
// or free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dead_disk_fixture.h"
#include "velm/storage/space_hybrid.h"

using namespace velm::test;
using namespace velm::test::dead_disk;

namespace {

// The volume as the enumeration lists it; null when it is not listed.
SPACE_INFO *the_volume() {
    SPACE_INFO *raw = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME, &raw) != 1) {
        VELMSpaceInfoFree(raw);
        return nullptr;
    }
    return raw;
}

}  // namespace

TEST(DeadDisk, FixtureBuildsTheVolume) {
    build_volume();
    SPACE_INFO *space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_STREQ(space->szPath, "/volume1");
    EXPECT_EQ(space->status.flags, 0);
    VELMSpaceInfoFree(space);
    kill_disk("sdc");
    ASSERT_GE(VELMSpaceMapFileDump(), 0);
    space = the_volume();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->status.flags, SPACE_FLAG_DEGRADED);
    VELMSpaceInfoFree(space);
}
