// The sample appliance on the flash road: the whole updater run in-process
// with the resize package, and the checks its end states share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash_fixture.h"
#include "velm/updater.h"
#include "velm/updater/status.h"

namespace velm::test {

// The sample appliance on the flash road, with the resize package.
class FlashRoadTest : public ::testing::Test, public FlashFixture {
protected:
    void SetUp() override {
        // A model without UBI, installed from its disk, with a version to migrate from.
        install_fake("/bin/get_key_value", "echo no");
        make_dir("/initrd");
        write_file("/etc.defaults/VERSION", "buildnumber=\"99999\"\n");
        old_flash_ = snapshot();
        old_fis_ = velm::sim::read_fis_directory();
    }

    // The updater from the package folder with these arguments.
    static int run_with(const std::vector<std::string> &args) {
        std::vector<std::string> words = {std::string(kPackageDir) + "/updater"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        return UpdaterMain(static_cast<int>(words.size()), argv.data());
    }

    static int run_updater() { return run_with({"-r", "/volume1"}); }

    static std::string last_progress() {
        std::string record = read_file("/tmp/update.progress");
        return record.erase(record.find_last_not_of(' ') + 1);
    }

    std::string backup_of(int part) const { return std::string(kPackageDir) + "/@backup/mtd_" + old_fis_[part].name; }

    void expect_backup_was_used() const {
        EXPECT_TRUE(syslog_contains("keep the complete backup [/volume1/@upgrade/@backup] of an earlier run"));
        EXPECT_NE(read_file(UPDT_LOG_FILE)
                      .find("Found the complete flash backup of an earlier, unfinished "
                            "update: it is kept and used for this update."),
                  std::string::npos);
    }

    void expect_old_flash() const {
        EXPECT_TRUE(snapshot() == old_flash_) << "the flash differs from the old one";
        EXPECT_EQ(velm::sim::read_fis_directory(), old_fis_);
        expect_views_of_one_chip();
    }

    ResizePackage package_;
    std::vector<std::string> old_flash_;
    std::vector<velm::sim::FisRecord> old_fis_;
};

}  // namespace velm::test
