// Writing the layer file: lines in stack order, lines without a layer
// removed, the archive copy kept in step, damaged lines never rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "space_support.h"
#include "velm/core/error.h"
#include "velm/storage/vspace.h"

using namespace velm::test;
using namespace velm::test::space;

namespace {

// Fills the hash in the order given, which lets a case list its layers out of stack order. The
// caller owns the result and frees it with VLIBCSzHashFree.
VLIBCSzHash *hash_of(const std::vector<std::pair<std::string, std::string>> &entries) {
    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    for (const auto &[k, v] : entries) VLIBCSzHashSetValue(&hash, k.c_str(), v.c_str());
    return hash;
}

// The line of a second space, put after the one under test; writes and deletes aimed at uuid-a
// must leave it byte for byte as it was.
const std::string kOther = layer_line("uuid-b", {{"SPACE", "/dev/md3"}, {"HA", "/dev/drbd2"}, {"REFERENCE", "/volume2"}});

}  // namespace

TEST(LayerFileWrite, SetWritesLayersInStackOrderAndDropsLinesWithoutLayers) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> hash;
        std::string line;  // the space's line afterwards, empty when none
    } cases[] = {
        {"layers in stack order, UUID never written",
         {{"UUID", "uuid-a"}, {"REFERENCE", "/volume1"}, {"FCACHE", "/dev/mapper/cachedev_1"}, {"SPACE", "/dev/md2"},
          {"HA", "/dev/drbd0"}},
         "uuid-a=\"SPACE:/dev/md2,HA:/dev/drbd0,FCACHE:/dev/mapper/cachedev_1,REFERENCE:/volume1\"\n"},
        {"the last layer gone, the scan's UUID still in the hash",
         {{"UUID", "uuid-a"}, {"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1"}}, ""},
        {"an empty device is no layer",
         {{"SPACE", "/dev/md2"}, {"FCACHE", ""}, {"REFERENCE", "/volume1"}}, ""},
        {"an empty layer beside a real one is left out",
         {{"SPACE", "/dev/md2"}, {"HA", ""}, {"SNAPSHOT_ORG", "/dev/mapper/vol1-origin"}, {"REFERENCE", "/volume1"}},
         "uuid-a=\"SPACE:/dev/md2,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a line with HA:/dev/drbd9, so anything kept from the old line
        // shows up. The first case must end with /dev/drbd0, and a case without layers must lose
        // the line altogether.
        write_file(VSPACE_LAYER_FILE, layer_line("uuid-a", {{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd9"},
                                                            {"REFERENCE", "/volume1"}}) + kOther);
        VLIBCSzHash *hash = hash_of(c.hash);
        ASSERT_EQ(VELMVirtualSpaceLayerSet("uuid-a", hash), 0);
        VLIBCSzHashFree(hash);
        // The rewritten line keeps its place before kOther; an empty c.line means that kOther is
        // all that remains.
        EXPECT_EQ(read_file(VSPACE_LAYER_FILE), c.line.empty() ? kOther : c.line + kOther);
        EXPECT_EQ(read_file(VSPACE_LAYER_ARCHIVE), read_file(VSPACE_LAYER_FILE));
    }

    // An empty hash changes nothing; a new space's line is added.
    VLIBCSzHash *empty = VLIBCSzHashAlloc(1024);
    // The cases above left an archive behind. With it removed, its absence after the call shows
    // that an empty hash doesn't even reach the archive step.
    remove_path(VSPACE_LAYER_ARCHIVE);
    ASSERT_EQ(VELMVirtualSpaceLayerSet("uuid-a", empty), 0);
    EXPECT_FALSE(exists(VSPACE_LAYER_ARCHIVE));
    VLIBCSzHashFree(empty);
    // With no layer file present, the next call has to create it, not just replace a line in it.
    remove_path(VSPACE_LAYER_FILE);
    VLIBCSzHash *hash = hash_of({{"SPACE", "/dev/md5"}, {"SNAPSHOT_ORG", "/dev/mapper/vol5-origin"}, {"REFERENCE", "/volume5"}});
    ASSERT_EQ(VELMVirtualSpaceLayerSet("uuid-e", hash), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), "uuid-e=\"SPACE:/dev/md5,SNAPSHOT_ORG:/dev/mapper/vol5-origin,REFERENCE:/volume5\"\n");

    // A failed archive copy fails the write, though the file changed.
    remove_path("/etc/space");
    // A plain file in place of the folder makes the copy fail even for root, whom permission bits
    // wouldn't stop.
    write_file("/etc/space", "not a folder");
    // The hash of the previous write gets one more layer, so finding HA:/dev/drbd5 in the file
    // afterwards proves that the failing call wrote it.
    VLIBCSzHashSetValue(&hash, "HA", "/dev/drbd5");
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceLayerSet("uuid-e", hash), -1);
    EXPECT_TRUE(syslog_contains("failed to archive layer file for space[uuid-e]."));
    EXPECT_NE(read_file(VSPACE_LAYER_FILE).find("HA:/dev/drbd5"), std::string::npos);
    VLIBCSzHashFree(hash);
    VLIBCErrSetCode(0);
    EXPECT_EQ(VELMVirtualSpaceLayerSet(nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_BAD_PARAMETERS);
}

TEST(LayerFileWrite, DeleteRemovesALineOrTheWholeFileWithItsArchive) {
    EXPECT_EQ(VELMVirtualSpaceLayerDelete("uuid-a", 1), 0);  // no file: nothing to do
    const std::string mine = layer_line("uuid-a", {{"SPACE", "/dev/md2"}, {"HA", "/dev/drbd9"}, {"REFERENCE", "/volume1"}});
    write_file(VSPACE_LAYER_FILE, mine + kOther);
    // With 0 as second argument the layer file changes but no archive is made. The next call
    // passes 1 and names a space without a line, yet it still writes the archive, which then holds
    // kOther alone.
    ASSERT_EQ(VELMVirtualSpaceLayerDelete("uuid-a", 0), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), kOther);
    EXPECT_FALSE(exists(VSPACE_LAYER_ARCHIVE));
    ASSERT_EQ(VELMVirtualSpaceLayerDelete("uuid-gone", 1), 0);
    EXPECT_EQ(read_file(VSPACE_LAYER_ARCHIVE), kOther);
    // A null UUID stands for the whole file, and the 1 takes the archive with it.
    ASSERT_EQ(VELMVirtualSpaceLayerDelete(nullptr, 1), 0);
    EXPECT_FALSE(exists(VSPACE_LAYER_FILE));
    EXPECT_FALSE(exists(VSPACE_LAYER_ARCHIVE));
}

TEST(LayerFileWrite, ADamagedLineIsRefusedSoThatNoWriterDropsItsLayers) {
    // The item after SPACE has lost its ':'; what follows it would be lost
    // by a parse that stops there.
    const std::string damaged = "uuid-a=\"SPACE:/dev/md2,HA,SNAPSHOT_ORG:/dev/mapper/vol1-origin,REFERENCE:/volume1\"\n";
    write_file(VSPACE_LAYER_FILE, damaged);
    SPACE_INFO space{};
    strcpy(space.szDevice, "/dev/md2");
    strcpy(space.szPath, "/volume1");
    VLIBCSzHash *hash = nullptr;
    VLIBCErrSetCode(0);
    // A parse that stopped at the bare HA would return a hash with SPACE alone. Written back
    // through VELMVirtualSpaceLayerSet, that counts as a space without layers, and the whole line
    // would go, SNAPSHOT_ORG included. So the read must fail and hand out no hash.
    EXPECT_EQ(VELMVirtualSpaceCommonInputGet(&space, nullptr, &hash), -1);
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(VLIBCErrGet(), VELMERR_FORMAT);
    EXPECT_EQ(read_file(VSPACE_LAYER_FILE), damaged);
}
