/*
 * Checks the records that describe where built-in services keep their data, and how the links
 * under /var/services resolve to targets and volumes. The first test runs without any links and
 * compares the fixed values, support flags and share-dependent data path; the second creates good,
 * dangling, non-link and overlong entries and reads them back. Both write the factory settings
 * before the first query, since the answers depend on them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "sandbox.h"
#include "velm/accounts/datalocation.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"

using velm::test::make_dir;
using velm::test::write_file;

namespace {

void factory(const std::string &lines) { write_file("/etc.defaults/velminfo.conf", "maxdisks=\"4\"\n" + lines); }

TEST(ServiceSetting, TemplateRowsDataPathsAndSupport) {
    // Gives the media services their support flag: photo, video and music are expected as
    // supported below, while web is not.
    factory("supportmediaservice=\"yes\"\n");
    make_dir("/usr/velm/etc");
    {
        // The share is spelled with a capital P. Row 2 below expects the data path "Photo" beside
        // the service name "photo", so the spelling must come from the share database.
        VELM_SHARE fields{};
        fields.szName = const_cast<char *>("Photo");
        fields.szPath = const_cast<char *>("/volume1/Photo");
        fields.browseable = 1;
        VELM_SHARE *photo = VELMShareAlloc(&fields);
        VELM_SHARE_DB *db = VELMShareDBOpen();
        ASSERT_EQ(VELMShareDBSet(db, nullptr, photo), 0);
        VELMShareDBClose(db);
        VELMShareFree(photo);
    }
    struct Case {
        int id;
        const char *name, *link, *data;
        int supported, kind, a, b;
    } cases[] = {
        {1, "web", "/var/services/web", "web", 0, 1, 1, 1},
        {2, "photo", "/var/services/photo", "Photo", 1, 1, 1, 1},
        {4, "download", "/var/services/download", "download", 0, 0, 1, 13},
        {5, "video", "/var/services/video", "video", 1, 1, 1, 1},
        {6, "music", "/var/services/music", "music", 1, 1, 1, 1},
        {7, "mysql", "/var/services/mysql", "@dbdata/mysql", 0, 2, 1, 1},
        {8, "spool", "/var/services/printer", "spool", 1, 0, 0, 1},
        {11, "pgsql", "/var/services/pgsql", "@dbdata/pgsql", 1, 2, 1, 1},
    };
    for (const Case &c : cases) {
        VELM_SERVICE_SETTING s;
        EXPECT_EQ(VELMServiceSettingGet(c.id, &s), 0) << c.id;
        EXPECT_EQ(s.id, c.id);
        EXPECT_STREQ(s.szName, c.name);
        EXPECT_STREQ(s.szLinkPath, c.link);
        EXPECT_STREQ(s.szDataPath, c.data) << c.id;
        EXPECT_EQ(s.supported, c.supported) << c.id;
        EXPECT_EQ(s.dataPathKind, c.kind);
        EXPECT_EQ(s.fieldA, c.a);
        EXPECT_EQ(s.fieldB, c.b);
        // No link exists in this test, so the call succeeds with 0 and leaves the link target and
        // volume path empty.
        EXPECT_EQ(s.linkHealthy, 0);
        EXPECT_STREQ(s.szLinkTarget, "");
        EXPECT_STREQ(s.szVolumePath, "");
    }
    VELM_SERVICE_SETTING s;
    // These ids lie just outside the range 1 to 11 used above.
    for (int id : {0, 12}) {
        EXPECT_EQ(VELMServiceSettingGet(id, &s), -1);
        EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
    }
    factory("");
    write_file("/etc.defaults/velminfo.conf", "maxdisks=\"0\"\n");
    ASSERT_EQ(VELMServiceSettingGet(3, &s), 0);
    EXPECT_EQ(s.fieldB, 4);
}

TEST(ServiceSetting, LinksTargetsAndExternalVolumes) {
    factory("");
    make_dir("/var/services");
    make_dir("/volumeUSB1/usbshare1-1/web");
    make_dir("/volume1/video");
    ASSERT_EQ(symlink("/volumeUSB1/usbshare1-1/web", "/var/services/web"), 0);
    ASSERT_EQ(symlink("/volume1/video", "/var/services/video"), 0);
    // /volume2/music is not created, so this link dangles, unlike the two before it.
    ASSERT_EQ(symlink("/volume2/music", "/var/services/music"), 0);
    write_file("/var/services/download", "not a link");
    // The target is 9 + 60 = 69 characters, 70 bytes with its NUL.
    const std::string long_target = "/volume1/" + std::string(60, 'x');
    ASSERT_EQ(symlink(long_target.c_str(), "/var/services/mysql"), 0);

    VELM_SERVICE_SETTING s;
    // The return value tells three cases apart: 1 for a link to an existing folder, 0 for a
    // missing or dangling link, and -1 for an error.
    ASSERT_EQ(VELMServiceSettingGet(1, &s), 1);
    EXPECT_EQ(s.linkHealthy, 1);
    EXPECT_STREQ(s.szLinkTarget, "/volumeUSB1/usbshare1-1/web");
    // A USB volume path has two components, whereas an internal one such as /volume1 has one.
    EXPECT_STREQ(s.szVolumePath, "/volumeUSB1/usbshare1-1");
    EXPECT_EQ(s.externalVolume, 1);
    ASSERT_EQ(VELMServiceSettingGet(5, &s), 1);
    EXPECT_STREQ(s.szVolumePath, "/volume1");
    EXPECT_EQ(s.externalVolume, 0);
    // A target that is no folder: the paths are known, the link is not healthy.
    ASSERT_EQ(VELMServiceSettingGet(6, &s), 0);
    EXPECT_STREQ(s.szLinkTarget, "/volume2/music");
    EXPECT_STREQ(s.szVolumePath, "/volume2");
    EXPECT_EQ(s.linkHealthy, 0);
    EXPECT_EQ(VELMServiceSettingGet(4, &s), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_SERVICE_LINK);
    // A target longer than the record holds is never cut.
    EXPECT_EQ(VELMServiceSettingGet(7, &s), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BUFFER_SMALL);

    char target[52], volume[52];
    // A link that does not exist is a normal answer; an empty path or a zero buffer size is a bad
    // call.
    EXPECT_EQ(VELMServiceVolumeGetByLink("/var/services/none", target, sizeof target, volume, sizeof volume), 0);
    EXPECT_EQ(VELMServiceVolumeGetByLink("", target, sizeof target, volume, sizeof volume), -1);
    EXPECT_EQ(VELMServiceVolumeGetByLink("/var/services/web", target, 0, volume, sizeof volume), -1);
}

}  // namespace
