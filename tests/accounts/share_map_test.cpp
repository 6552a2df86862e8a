/*
 * Copies shares from the file-sharing configuration into the rights map and reads the map back
 * through value(). The fixture sets up a model with four disks and a configuration with one share
 * on an internal volume and two on removable ones. The tests follow a share that is left out of
 * the map, one filed under its own name or its disk's GUID, and one that is renamed.
 */
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"
#include "share_test_util.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/file.h"

using namespace velm::test::shares;
using velm::test::exists;
using velm::test::read_file;
using velm::test::write_file;

namespace {

std::string value(const char *section, const char *key) {
    char buf[128] = "";
    if (VLIBCFileGetSectionValue(VELM_SHARE_RIGHT_MAP, section, key, buf, sizeof buf) != 0) return "<none>";
    return buf;
}

class ShareMap : public ::testing::Test {
protected:
    void SetUp() override {
        write_file("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\n");
        write_file(VELM_SHARE_SMB_CONF,
                   "[global]\n\tworkgroup = WG\n"
                   "[docs]\n\tpath=/volume1/docs\n\tcomment=\"d\"\n"
                   "[usb]\n\tpath=/volumeUSB1/usbshare1-1\n\tcomment=\"u\"\n"
                   "[stick]\n\tpath=/volumeUSB2/usbshare2-1\n");
    }
};

TEST_F(ShareMap, InternalSharesOfAModelWithDisksAreNotMapped) {
    // Leaving an internal share out counts as success, unlike a name the configuration lacks.
    EXPECT_EQ(VELMShareMapSet("docs", nullptr, nullptr), 0);
    EXPECT_FALSE(exists(VELM_SHARE_RIGHT_MAP));
    EXPECT_EQ(VELMShareMapSet("none", nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_NOT_FOUND);
    EXPECT_EQ(VELMShareMapSet(nullptr, nullptr, nullptr), -1);
}

TEST_F(ShareMap, RemovableSharesUnderTheirNameOrTheirDisksGuid) {
    ASSERT_EQ(VELMShareMapSet("usb", nullptr, nullptr), 0);
    EXPECT_EQ(value("usb", "path"), "/volumeUSB1/usbshare1-1");
    EXPECT_EQ(value("usb", "display name"), "usb");

    ASSERT_EQ(VELMShareMapSet("stick", nullptr, "GUID-42"), 0);
    EXPECT_EQ(value("GUID-42", "path"), "/volumeUSB2/usbshare2-1");
    EXPECT_EQ(value("GUID-42", "display name"), "stick");
    // With a GUID the data sits in the GUID's section, and the section under the share's name just
    // points to it.
    EXPECT_EQ(value("stick", "guid"), "GUID-42");
    EXPECT_EQ(value("stick", "path"), "<none>");

    // Set again without a GUID: the one recorded under the name is used.
    write_file(VELM_SHARE_SMB_CONF, "[stick]\n\tpath=/volumeUSB2/usbshare2-1\n\tcomment=\"again\"\n");
    ASSERT_EQ(VELMShareMapSet("stick", nullptr, nullptr), 0);
    EXPECT_EQ(value("GUID-42", "comment"), "again");
    EXPECT_EQ(value("stick", "guid"), "GUID-42");
}

TEST_F(ShareMap, RenamedShareKeepsItsIndexedMark) {
    // The old map holds an indexed mark under the old name and a leftover section under the new
    // one. The rename must carry the mark over, remove [usb] and replace [media] as a whole, so
    // that stale disappears.
    write_file(VELM_SHARE_RIGHT_MAP, "[usb]\n\tpath=/volumeUSB1/usbshare1-1\n\tindexed=yes\n[media]\n\tstale=1\n", 0600);
    write_file(VELM_SHARE_SMB_CONF, "[media]\n\tpath=/volumeUSB1/usbshare1-1\n\tcomment=\"m\"\n");
    velm::ShareOwner renamed = make_share({.name = "media", .path = "/volumeUSB1/usbshare1-1"});
    ASSERT_EQ(VELMShareMapSet("usb", renamed.get(), nullptr), 0);
    EXPECT_EQ(value("usb", "path"), "<none>");
    EXPECT_EQ(value("media", "display name"), "media");
    EXPECT_EQ(value("media", "indexed"), "yes");
    EXPECT_EQ(value("media", "stale"), "<none>");
}

}  // namespace
