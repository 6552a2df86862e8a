// The updater's entry: start-up, the command line and the three modes (the
// ordinary update, the configuration upgrade at a boot event, the check of
// the system on disk for a network install), with their result codes.
#include <fcntl.h>
#include <getopt.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/child_wait.h"
#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"
#include "velm/core/conf.h"
#include "velm/core/proc.h"
#include "velm/migration.h"
#include "velm/storage/disk.h"
#include "velm/storage/fs.h"
#include "velm/updater.h"
#include "velm/updater/flash.h"
#include "velm/updater/mtd.h"
#include "velm/updater/result.h"

VELM_SOURCE_NAME("updater");

extern "C" {
int gIsUbifsRoot = 0;
int gIsNetworkInstall = 0;
int gIsGroupUpdate = 0;
char gszVolumePath[32] = "";
char gszUpdaterDir[256] = "";
char gszDevMtdPartition[16] = "";
}

namespace {


constexpr char kOptions[] = "hgxv:r:c:p:d:";
constexpr char kRootMountPoint[] = "/tmpRoot";
constexpr char kBootLoaderScript[] = "uboot_do_upd.sh";
constexpr char kBackupFolder[] = "@backup";
constexpr char kMtdBufferMessage[] = "Please reboot the system and upgrade immediately.";
constexpr char kCongratulation[] = "Congratulation!! The update has been completed!!";
constexpr long kMtdBufferCall = 405;

constexpr const char *kUsage[] = {
    "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]",
    " -g: for group update",
    " -c: Do configuration upgrade",
    " -p: version file path for '-c' option ",
    " -v: specify an avaible volume for upgrade task.",
    " -x: decompress hda1.tgz to VelmUpgrade.tar, default to mv hda1.tgz to VelmUpgrade.tar.gz",
    " -d: specify an updater path and check version of system on disk.",
};

struct Options {
    bool always_extract = false;  // -x
    bool recovery = false;       // -r: no package checks, placement or image copy
    bool config_upgrade = false;  // -c
    bool disk_check = false;      // -d
    char event[64] = "";
    char version_file[128] = "";
};

enum class Parse { Run, Help, Invalid };

void copy_cut(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src); }

bool exited_zero(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void print_usage() {
    printf("QRV firmware updater\n");
    for (const char *line : kUsage) printf("%s\n", line);
    fflush(stdout);
}

Parse parse_options(int argc, char **argv, Options &opt) {
    optind = 0;  // a fresh scan, also when the entry runs more than once
    int c;
    while ((c = getopt(argc, argv, kOptions)) != -1) {
        switch (c) {
        case 'h':
            print_usage();
            return Parse::Help;
        case 'g':
            gIsGroupUpdate = 1;
            break;
        case 'x':
            opt.always_extract = true;
            break;
        case 'v':
            if (!optarg) {
                VELM_LOG(LOG_ERR, "updater: invalid option for -v [mount_point]");
                return Parse::Invalid;
            }
            copy_cut(gszVolumePath, sizeof(gszVolumePath), optarg);
            break;
        case 'r':
        case 'd':
            if (!optarg) {
                VELM_LOG(LOG_ERR, "updater: invalid option for -r [mount_point]");
                return Parse::Invalid;
            }
            copy_cut(gszVolumePath, sizeof(gszVolumePath), optarg);
            (c == 'r' ? opt.recovery : opt.disk_check) = true;
            break;
        case 'c':
            opt.config_upgrade = true;
            copy_cut(opt.event, sizeof(opt.event), optarg);
            break;
        case 'p':
            copy_cut(opt.version_file, sizeof(opt.version_file), optarg);
            break;
        default:
            VELM_LOG(LOG_ERR, "updater: invalid option [%c]", optopt);
            return Parse::Invalid;
        }
    }
    return Parse::Run;
}

void report_failure(int result) {
    char text[64];
    snprintf(text, sizeof(text), "Failed to accomplish the update! (errno = %d)", result);
    VELM_LOG(LOG_ERR, "%s", text);
    UPDTWriteLog(text);
}

// One ordinary update: its steps, the phase it has reached, its result and
// the clean-up that every run after opening the starting directory gets.
class OrdinaryUpdate {
public:
    OrdinaryUpdate(const Options &opt, int layout_type) : opt_(opt), flash_patch_(layout_type == 0 && !gIsUbifsRoot) {}

    int run(const char *argv0) {
        if (flash_patch_) set_up_flash_tables();
        start_dir_.reset(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!start_dir_) {
            VELM_LOG(LOG_ERR, "fail to open current directory. errno=%d, %s", errno, strerror(errno));
            report_failure(UPDT_ERR_OPEN_START_DIR);
            UPDTSetProgress('A', -UPDT_ERR_OPEN_START_DIR);
            return UPDT_ERR_OPEN_START_DIR;
        }
        run_steps(argv0);
        clean_up();
        return result_;
    }

private:
    const Options &opt_;
    const bool flash_patch_;
    velm::UniqueFd start_dir_;
    char phase_ = 'A';
    int result_ = 0;
    velm::MallocOwner<FIS_IMAGE_DESC> records_;
    int record_count_ = 0;
    UPDT_PATCH_VERSION patch_{};
    // The complete backup of this flash an earlier, cut-off run left (empty: none).
    std::vector<FIS_IMAGE_DESC> kept_;
    // This run made "@backup", or uses the complete one an earlier run left.
    bool backup_in_use_ = false;
    // The flash is whole: this run's write succeeded, or its roll-back did.
    bool flash_whole_ = false;

    bool skips_package_steps() const { return gIsGroupUpdate || opt_.recovery; }

    void enter_phase(char phase) {
        phase_ = phase;
        UPDTSetProgress(phase, 0);
    }

    void fail(int result) { result_ = result; }

    static void set_up_flash_tables() {
        copy_cut(gszDevMtdPartition, sizeof(gszDevMtdPartition), "/dev/mtd5");
        std::copy(std::begin(gDefaultPatchTable), std::end(gDefaultPatchTable), gPatchTable);
        std::copy(std::begin(gDefaultPartitionDeviceTable), std::end(gDefaultPartitionDeviceTable),
                  gPartitionDeviceTable);
        gPatchCount = UPDT_DEFAULT_PATCH_COUNT;
        VELM_LOG(LOG_ERR, "This is junior, gszDevMtdPartition=[%s]", gszDevMtdPartition);
    }

    void run_steps(const char *argv0) {
        if (!enter_package_dir(argv0)) return fail(UPDT_ERR_ENTER_PACKAGE_DIR);
        UPDTSetProgress('A', 10);

        if (!skips_package_steps()) {
            const int code = CheckPackageSize(gIsNetworkInstall, &patch_);
            if (code != 0) {
                VELM_LOG(LOG_ERR, "fail to analyze, error = %d, %s", code, strerror(errno));
                return fail(code);
            }
            UPDTSetProgress('A', 100);
        }

        if (!mtd_buffer(1)) return fail(UPDT_ERR_MTD_BUFFER);

        enter_phase('P');
        // The old flash and the new one are decided before anything is
        // erased and before the package's boot-loader script runs: a backup
        // that is not this flash's, or cannot be read, stops the run; a plan
        // that cannot be made too. The script then runs on the old flash, as
        // it would in a first run, with the backup already on disk.
        if (flash_patch_) {
            const int code = prepare_flash();
            if (code == UPDT_ERR_FLASH_WRITE) return keep_backup(code);
            if (code != 0) return fail(code);
        }
        if (!run_boot_loader_script()) return fail(UPDT_ERR_BOOT_LOADER_SCRIPT);
        if (flash_patch_) {
            UPDTSetProgress('P', 60);
            if (UPDTDoPatch(records_.get(), record_count_) < 0) {
                VELM_LOG(LOG_ERR, "fail to patch new binaries!!");
                return roll_back_and_remove_backup(UPDT_ERR_FLASH_WRITE);
            }
            flash_whole_ = true;
            UPDTSetProgress('P', 100);
        }

        enter_phase('C');
        if (!skips_package_steps()) {
            if (UPDTPlacePayloads(&patch_, opt_.always_extract ? 1 : 0) != 0) {
                VELM_LOG(LOG_ERR, "Fail to move/extract hda1 and packages!!");
                return roll_back_and_remove_backup(UPDT_ERR_ROOT_ARCHIVE);
            }
            if (!gIsUbifsRoot) UPDTCopySystemImages();
        }

        if (!gIsNetworkInstall && !gIsGroupUpdate && !migrate_configuration()) return remove_backup();

        UPDTSetProgress('C', 100);
        phase_ = 'R';
        UPDTSetProgress('R', 0);
        VELM_LOG(LOG_ERR, "%s", kCongratulation);
        UPDTWriteLog(kCongratulation);
        remove_backup();
    }

    // The package directory: the directory part of the program's path, or
    // "@upgrade" on the data volume when the path names no directory.
    bool enter_package_dir(const char *argv0) {
        const char *slash = argv0 ? strrchr(argv0, '/') : nullptr;
        if (!slash) {
            snprintf(gszUpdaterDir, sizeof(gszUpdaterDir), "%s/@upgrade", gszVolumePath);
        } else {
            const size_t length = slash == argv0 ? 1 : static_cast<size_t>(slash - argv0);
            if (length >= sizeof(gszUpdaterDir)) {
                VELM_LOG(LOG_ERR, "fail to chdir, errno = %d, %s", ENAMETOOLONG, strerror(ENAMETOOLONG));
                return false;
            }
            memcpy(gszUpdaterDir, argv0, length);
            gszUpdaterDir[length] = '\0';
        }
        if (chdir(gszUpdaterDir) != 0) {
            VELM_LOG(LOG_ERR, "fail to chdir, errno = %d, %s", errno, strerror(errno));
            return false;
        }
        char cwd[sizeof(gszUpdaterDir)];
        if (getcwd(cwd, sizeof(cwd))) memcpy(gszUpdaterDir, cwd, sizeof(cwd));
        return true;
    }

    // The maker's call that allocates (1) or frees (0) the MTD driver's
    // buffer; a kernel without it (ENOSYS) needs none.
    static bool mtd_buffer(long allocate) {
        if (velm::platform::maker_syscall(kMtdBufferCall, allocate) >= 0 || errno == ENOSYS) return true;
        VELM_LOG(LOG_ERR, "fail to malloc mtd driver buffer, error = %d, %s", errno, strerror(errno));
        (void)velm::updater::set_extra_message(kMtdBufferMessage);  // a note beside the failure returned
        return false;
    }

    // Only a shell that cannot be started fails the update; what the
    // package's script does with the boot loader is its own affair.
    static bool run_boot_loader_script() {
        static constexpr char kFunction[] = "VELMRedBootUpdCheckAndApply";
        if (access(kBootLoaderScript, F_OK) != 0) {
            VELM_LOG(LOG_ERR, "%s(%d): Skip bootloader update, no %s exists", kFunction, __LINE__,
                     kBootLoaderScript);
            return true;
        }
        static constexpr char kCommand[] = "/bin/sh uboot_do_upd.sh";
        if (system(kCommand) < 0) {
            VELM_LOG(LOG_ERR, "%s(%d):Execute %s Error", kFunction, __LINE__, kCommand);
            VELM_LOG(LOG_ERR, "fail to check if the uboot update is needed");
            return false;
        }
        return true;
    }

    // The flash patch up to its first write: 0, or the result code of the
    // failing step. "@backup" is judged once: a complete one an earlier,
    // cut-off run left is the only copy of the old flash, whose directory may
    // now describe a half-made layout. Every mode (the group update too)
    // brings the flash back to it first, plans against its layout, and keeps
    // it until the flash is whole. Otherwise the plan is made against the
    // flash and the backup taken (but in a group update).
    int prepare_flash() {
        namespace flash = velm::updater::flash;
        flash::start_flash_run();
        switch (flash::earlier_backup(kept_)) {
            case flash::KeptBackup::Foreign:
            case flash::KeptBackup::Unreadable:
                kept_.clear();
                return UPDT_ERR_BACKUP;
            case flash::KeptBackup::ThisFlash:
                backup_in_use_ = true;
                break;
            case flash::KeptBackup::None:
                break;
        }
        const int code = backup_in_use_ ? take_records(kept_) : read_records();
        if (code != UPDT_OK) return code;
        VELM_LOG(LOG_ERR, "number of partitions = [%d]", record_count_);
        for (int i = 0; i < record_count_; ++i) {
            const FIS_IMAGE_DESC &r = records_.get()[i];
            VELM_LOG(LOG_ERR, "[%s]  0x%08lX  0x%08lX  0x%08lX\n", r.name, static_cast<unsigned long>(r.flash_base),
                     static_cast<unsigned long>(r.size), static_cast<unsigned long>(r.data_length));
        }
        UPDTSetProgress('P', 10);
        // The new flash in full, re-planned where an image does not fit:
        // a package that cannot be laid out is refused before any erase.
        if (UPDTInitPatchInfo(records_.get(), record_count_) < 0 ||
            !velm::updater::flash::lay_out_target("UPDTInitPatchInfo")) {
            VELM_LOG(LOG_ERR, "fail to initialize patch info ");
            return UPDT_ERR_PATCH_PLAN;
        }
        UPDTSetProgress('P', 20);
        if (backup_in_use_ && !flash::use_kept_backup()) {
            VELM_LOG(LOG_ERR, "fail to bring the flash back to its backup");
            return UPDT_ERR_FLASH_WRITE;
        }
        if (!backup_in_use_ && !gIsGroupUpdate) {
            if (UPDTBackupOldPartition(records_.get(), record_count_) < 0) {
                VELM_LOG(LOG_ERR, "fail to backup old patch info ");
                return UPDT_ERR_BACKUP;
            }
            backup_in_use_ = true;
        }
        return UPDT_OK;
    }

    // The flash could not be brought back to the backup of an earlier run:
    // it is neither the old flash nor the new one, and the backup stays.
    void keep_backup(int result) {
        fail(result);
        VELM_LOG(LOG_ERR, "keep %s/%s: the flash could not be restored from it", gszUpdaterDir, kBackupFolder);
    }

    // The records of the FIS directory on the flash: UPDT_OK, or the result code.
    int read_records() {
        int cb_used = 0;
        if (VELMMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &cb_used) < 0) {
            VELM_LOG(LOG_ERR, "fail to get partition info");
            return UPDT_ERR_READ_FIS_DIRECTORY;
        }
        // One byte at least, so that an empty directory is not taken for a
        // failed allocation: the read below refuses its zero size.
        records_.reset(static_cast<FIS_IMAGE_DESC *>(malloc(std::max(cb_used, 1))));
        if (!records_) {
            VELM_LOG(LOG_ERR, "malloc fail, errno = %d, %s", errno, strerror(errno));
            return UPDT_ERR_NO_MEMORY;
        }
        // A directory without records is unreadable as far as the update is
        // concerned: there is nothing to plan against.
        const int count = VELMMTDGetPartitionInfo(gszDevMtdPartition, records_.get(), cb_used, &cb_used);
        if (count < 1) {
            VELM_LOG(LOG_ERR, "fail to get partition info");
            return UPDT_ERR_READ_FIS_DIRECTORY;
        }
        record_count_ = count;
        return UPDT_OK;
    }

    // The records of the earlier run's backup, planned against instead of
    // the flash's directory: UPDT_OK, or the result code.
    int take_records(const std::vector<FIS_IMAGE_DESC> &kept) {
        records_.reset(static_cast<FIS_IMAGE_DESC *>(malloc(kept.size() * sizeof(FIS_IMAGE_DESC))));
        if (!records_) {
            VELM_LOG(LOG_ERR, "malloc fail, errno = %d, %s", errno, strerror(errno));
            return UPDT_ERR_NO_MEMORY;
        }
        std::copy(kept.begin(), kept.end(), records_.get());
        record_count_ = static_cast<int>(kept.size());
        return UPDT_OK;
    }

    // After a failed flash write or placement: the flash back as it was from
    // the backup this run made or used (a group update without one has
    // nothing to go back to) and nothing left placed. The backup goes only
    // once the flash is whole; otherwise it holds the only copy of the old
    // partitions and stays for a later run.
    void roll_back_and_remove_backup(int result) {
        fail(result);
        if (backup_in_use_) {
            flash_whole_ = UPDTRollBack(records_.get(), record_count_) == 0;
            if (!flash_whole_) VELM_LOG(LOG_ERR, "UPDTRollBack() fail");
        }
        UPDTRemoveUpgradeFiles();
        remove_backup();
    }

    // false when the installed version file cannot be read: the migration
    // and the success records are skipped, the result stays 0.
    static bool migrate_configuration() {
        CONFIG_UPDATE_ORG_INFO info{};
        if (VELMConfigUpdateInfoGet("/etc.defaults/VERSION", "all", &info) < 0) return false;
        if (VELMConfigUpdateStepsRun(info.build, info.event, gConfigUpdateSteps) < 0)
            VELM_LOG(LOG_ERR, "faile to do config update");
        return true;
    }

    // Removes "@backup" when this run made or used it and the flash is whole;
    // any other backup folder is not this run's to remove.
    void remove_backup() const {
        char path[sizeof(gszUpdaterDir) + sizeof(kBackupFolder) + 1];
        snprintf(path, sizeof(path), "%s/%s", gszUpdaterDir, kBackupFolder);
        if (!backup_in_use_) return;
        if (!flash_whole_) {
            VELM_LOG(LOG_ERR, "keep %s: the flash could not be restored from it", path);
            return;
        }
        const int status = VLIBCExecWait("/bin/rm", "-rf", path, static_cast<char *>(nullptr));
        if (status != 0) VELM_LOG(LOG_ERR, "fail to remove %s [%d]", path, status);
    }

    void clean_up() {
        if (!mtd_buffer(0)) fail(UPDT_ERR_MTD_BUFFER);
        records_.reset();
        if (fchdir(start_dir_.get()) != 0) fail(UPDT_ERR_RETURN_START_DIR);
        start_dir_.reset();
        if (result_ != 0) report_failure(result_);
        UPDTSetProgress(phase_, -result_);
    }
};

int run_config_upgrade(const Options &opt) {
    CONFIG_UPDATE_ORG_INFO info{};
    if (VELMConfigUpdateInfoGet(opt.version_file, opt.event, &info) < 0) return -1;
    // The boot-event steps run even when a versioned one failed.
    const int versioned = VELMConfigUpdateStepsRun(info.build, info.event, gConfigUpdateSteps);
    const int migrate = VELMConfigUpdateStepsRun(info.build, info.event, gConfigMigrateSteps);
    return versioned < 0 || migrate < 0 ? -1 : 0;
}

void mount_ubifs_root() {
    if (!exited_zero(system("/bin/mkdir -p /tmpRoot > /dev/null 2>&1"))) {
        VELM_LOG(LOG_ERR, "Fail to make directory [%s]", kRootMountPoint);
        return;
    }
    static constexpr char kUbiRoot[] = "ubi0:rootfs";
    FS_INFO *mounted = nullptr;
    if (FSInfoGet(kRootMountPoint, &mounted) >= 0 && mounted && strcmp(mounted->device, kUbiRoot) == 0) {
        VELM_LOG(LOG_ERR, "Ubifs root [%s] is already mounted on [%s]", kUbiRoot, kRootMountPoint);
    } else if (!exited_zero(system("/bin/mount -t ubifs ubi0:rootfs /tmpRoot"))) {
        VELM_LOG(LOG_ERR, "Fail to mount ubifs volume [%s] on [%s]", kUbiRoot, kRootMountPoint);
    }
    FSInfoFree(mounted);
}

// The installed system on disk against the package in gszVolumePath.
int compare_disk_version() {
    UPDT_SYS_VERSION sys{};
    UPDT_PATCH_VERSION patch{};
    int err = 0;
    if (UPDTGetSysVersion(kRootMountPoint, &sys, &err) < 0) return 0;  // nothing installed to compare with
    if (UPDTGetPatchVersion(gszVolumePath, &patch, &err) < 0) return err;
    if (UPDTCheckVersion(&sys, &patch, 1, 1, &err) < 0) return err;
    return 0;
}

int run_disk_check() {
    if (!gIsNetworkInstall) {
        VELM_LOG(LOG_ERR, "Bad parameters: is network install: %d", 0);
        return -1;
    }
    int result = 0;
    if (gIsUbifsRoot) {
        mount_ubifs_root();
    } else {
        char device[32] = "";
        if (VELMDiskSysDevicePathGet(device, sizeof(device)) < 0 || UPDTMountRoot(device, kRootMountPoint) != 0) {
            VELM_LOG(LOG_ERR, "fail to mount root partition at %s", kRootMountPoint);
            result = UPDT_ERR_MOUNT_SYSTEM;
        }
    }
    if (result == 0) result = compare_disk_version();
    UPDTUmount(kRootMountPoint);
    return result;
}

}  // namespace

extern "C" int UpdaterMain(int argc, char **argv) {
    // The update waits for every program it runs; a parent that left
    // SIGCHLD ignored would have them reaped before their results are known.
    const velm::proc::ChildWaitScope waitable;
    const int layout_type = VELMMTDGetLayoutType();
    gIsUbifsRoot = VLIBCConfSupportUbifsVolume();
    VELM_LOG(LOG_ERR, "Start of the updater...");
    UPDTSetProgress('A', 0);
    UPDTTruncateLog();
    UPDTWriteLog("Start of the update...");
    copy_cut(gszVolumePath, sizeof(gszVolumePath), "/volume1");
    gIsGroupUpdate = 0;

    Options opt;
    switch (parse_options(argc, argv, opt)) {
    case Parse::Help:
        return 0;
    case Parse::Invalid:
        return -1;
    case Parse::Run:
        break;
    }
    gIsNetworkInstall = access("/initrd", F_OK) != 0;

    if (opt.disk_check) return run_disk_check();
    if (opt.config_upgrade) return run_config_upgrade(opt);
    return OrdinaryUpdate(opt, layout_type).run(argc > 0 ? argv[0] : nullptr);
}
