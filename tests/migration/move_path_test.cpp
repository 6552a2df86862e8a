#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <string>

#include "migration/updater_lib/step_helpers.h"
#include "sandbox.h"

namespace {

using namespace velm::test;

// On the appliance the settings folders and the volumes are other file
// systems than the root: rename gives EXDEV there and the move goes through
// mv. A file and a folder move whole, an existing target name is replaced
// (never entered), and what cannot move keeps its source.
TEST(MovePath, AcrossFileSystems) {
    for (const char *mnt : {"/mnt/a", "/mnt/b"}) {
        make_dir(mnt);
        ASSERT_EQ(mount("tmpfs", mnt, "tmpfs", 0, "size=1m"), 0) << mnt;
    }
    write_file("/mnt/a/file", "content\n", 0600);
    write_file("/mnt/a/folder/inner", "inner\n");
    write_file("/mnt/b/existing", "old\n");

    struct Case {
        const char *from, *to, *file, *content;
    };
    const Case cases[] = {
        {"/mnt/a/file", "/mnt/b/file", "/mnt/b/file", "content\n"},
        {"/mnt/a/folder", "/mnt/b/folder", "/mnt/b/folder/inner", "inner\n"},
        {"/mnt/b/file", "/mnt/a/existing-name", "/mnt/a/existing-name", "content\n"},
    };
    write_file("/mnt/a/existing-name", "replaced\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        errno = 0;
        ASSERT_EQ(velm::migration::move_path(c.from, c.to), 0);
        EXPECT_FALSE(exists(c.from));
        EXPECT_EQ(read_file(c.file), c.content);
    }
    EXPECT_EQ(read_file("/mnt/b/existing"), "old\n");

    // A failing move across file systems (a file onto a folder that is not
    // empty) keeps its source and says EXDEV.
    make_dir("/mnt/b/occupied/x");
    write_file("/mnt/a/keep", "kept\n");
    EXPECT_EQ(velm::migration::move_path("/mnt/a/keep", "/mnt/b/occupied"), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(read_file("/mnt/a/keep"), "kept\n");
    for (const char *mnt : {"/mnt/a", "/mnt/b"}) umount(mnt);
}

}  // namespace
