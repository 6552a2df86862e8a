// Whether a walk below folders others may write is pinned: only then may
// root act by name there (the ACL tool gets a path, not a descriptor).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/root_walk.h"
#include "sandbox.h"

namespace {

// One table over walk_dir(path).pinned: each folder of the path below "/walk"
// made with its owner and mode, the last one included.
TEST(RootWalk, PinnedOnlyWhenNoOtherUserCanChangeWhereThePathLeads) {
    struct Folder {
        const char *name;
        mode_t mode;
        uid_t owner;
    };
    struct Case {
        const char *name;
        std::vector<Folder> folders;
        bool pinned;
    };
    const Case cases[] = {
        {"root's 0755 chain", {{"a", 0755, 0}, {"b", 0755, 0}, {"c", 0755, 0}}, true},
        {"a user's folder on the way", {{"a", 0755, 0}, {"home", 0755, 1000}, {"c", 0755, 0}}, false},
        {"a user's folder at the end, named by root", {{"a", 0755, 0}, {"home", 0700, 1000}}, true},
        {"a root 0775 folder on the way", {{"a", 0775, 0}, {"c", 0755, 0}}, false},
        {"a root 0757 folder on the way", {{"a", 0757, 0}, {"c", 0755, 0}}, false},
        {"a 1777 folder with a user's entry", {{"tmp", 01777, 0}, {"planted", 0755, 1000}}, false},
        {"a 1777 folder with root's entry", {{"tmp", 01777, 0}, {"mine", 0755, 0}}, true},
        {"a 1777 folder of a user with root's entry", {{"tmp", 01777, 1000}, {"mine", 0755, 0}}, false},
        {"root's entry below a user's entry in a 1777 folder",
         {{"tmp", 01777, 0}, {"planted", 0755, 1000}, {"mine", 0755, 0}}, false},
        {"a writable folder in the middle under root-only last ones",
         {{"a", 0755, 0}, {"open", 0777, 0}, {"b", 0755, 0}, {"c", 0755, 0}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        velm::test::remove_path("/walk");
        velm::test::make_dir("/walk");
        std::string path = "/walk";
        for (const Folder &f : c.folders) {
            path += std::string("/") + f.name;
            velm::test::make_dir(path);
            ASSERT_EQ(chown(path.c_str(), f.owner, f.owner), 0);
            ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
        }
        const velm::WalkedDir walked = velm::walk_dir(path);
        ASSERT_TRUE(walked);
        EXPECT_EQ(walked.pinned, c.pinned);
        velm::WalkedName name;
        ASSERT_TRUE(velm::walk_to_name(path + "/file", name));
        EXPECT_EQ(name.dir.pinned, c.pinned) << "the folder of a name is judged as the folder itself";
    }
}

}  // namespace
