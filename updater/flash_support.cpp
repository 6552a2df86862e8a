/*
 * Helpers shared by the flash code: running programs, opening an image together with its device,
 * building package and backup paths, and reporting progress. Both program runners wait for their
 * child, but run_capture collects its standard output and returns the exit status, while
 * run_logged reduces the result to 0 or -1 and logs a failed command. Progress is worked out from
 * global byte counters, which code such as UPDTVerifyFile advances before calling in.
 */
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <tuple>

#include "common/diag.h"
#include "platform/platform.h"
#include "updater/flash_internal.h"
#include "updater/internal.h"
#include "velm/core/proc.h"
#include "velm/updater/status.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::updater::flash {

// Appends to `out` without clearing it. A child ended by a signal gives -1, as does a failed pipe
// or fork; a program that cannot be executed shows up as exit status 255.
int run_capture(const std::vector<std::string> &argv, std::string &out) {
    if (argv.empty()) return -1;
    std::vector<char *> args;
    // The pointers lead into the strings of `argv`, which outlive the call; execv needs the list
    // to end in a null pointer.
    for (const auto &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) < 0) return -1;
    Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    ::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(write_end.get(), 1) < 0) ::_exit(255);
        ::execv(args[0], args.data());
        ::_exit(255);
    }
    // The parent has to drop its own write end, or the read loop would never see end of file after
    // the child exits.
    write_end.reset();
    char chunk[512];
    for (;;) {
        ssize_t got = ::read(read_end.get(), chunk, sizeof chunk);
        if (got > 0) out.append(chunk, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_logged(const char *func, std::initializer_list<const char *> argv) {
    std::vector<const char *> a(argv);
    int status = -1;
    // A variadic call cannot be built from a list at run time, so each length has its own case.
    // With no arguments or more than five nothing is run, and status stays -1 and is logged as a
    // failure.
    switch (a.size()) {
        case 1: status = VLIBCExecWait(a[0], nullptr); break;
        case 2: status = VLIBCExecWait(a[0], a[1], nullptr); break;
        case 3: status = VLIBCExecWait(a[0], a[1], a[2], nullptr); break;
        case 4: status = VLIBCExecWait(a[0], a[1], a[2], a[3], nullptr); break;
        case 5: status = VLIBCExecWait(a[0], a[1], a[2], a[3], a[4], nullptr); break;
        default: break;
    }
    if (status == 0) return 0;
    std::string command;
    for (const char *arg : a) command += (command.empty() ? "" : " ") + std::string(arg);
    VELM_LOG(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", func, __LINE__, command.c_str(), status);
    return -1;
}

bool open_image_and_device(const char *func, const char *file, const char *device, int64_t length, int block,
                           int device_flags, Fd &image, Fd &dev) {
    if (!file || !device || length <= 0 || block <= 0) {
        syslog(LOG_ERR, "%s(%d): parameter error ", func, __LINE__);
        return false;
    }
    // The image comes first, so a missing image stops the call before the device is opened. When
    // only the device fails, the caller's `image` still holds the open file.
    for (auto [path, flags, fd] : {std::tuple{file, O_RDONLY, &image}, std::tuple{device, device_flags, &dev}}) {
        *fd = open_file(path, flags);
        if (!fd->ok()) {
            syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", kVelmSourceName, __LINE__, func, path, errno,
                   strerror(errno));
            return false;
        }
    }
    return true;
}

std::string package_path(const char *name) { return std::string(gszUpdaterDir) + "/" + name; }

std::string backup_dir() { return package_path("@backup"); }

std::string backup_file(const char *record_name) { return backup_dir() + "/mtd_" + record_name; }

// Maps the byte counters onto 60 to 100: with 500 of 1000 bytes done, 60 + 40 * 500 / 1000 gives
// 80. Multiplying before dividing matters, as 500 / 1000 alone would be 0. An unchanged value is
// not written again unless forced, so callers can call this after each block.
void write_patch_progress(bool force) {
    static int last_written = -1;
    // Nothing to write at all (every image empty) counts as done.
    int value = 60 + static_cast<int>(gTotalPatchBytes > 0 ? 40 * gDonePatchBytes / gTotalPatchBytes : 40);
    if (!force && value == last_written) return;
    last_written = value;
    UPDTSetProgress('P', value);
}

// A name that fills its whole field has no terminator, so the length is bounded by the field size.
std::string record_name(const FIS_IMAGE_DESC &record) {
    return std::string(record.name, ::strnlen(record.name, sizeof record.name));
}

// `count` may be larger than the partition count, but gPatchCount must match it exactly, because
// callers index both tables up to that constant.
bool msys_arguments_ok(const char *func, const void *records, int count) {
    if (records && count >= UPDT_MSYS_PARTITION_COUNT && gPatchCount == UPDT_MSYS_PARTITION_COUNT) return true;
    syslog(LOG_ERR, "%s(%d): parameter error ", func, __LINE__);
    return false;
}

std::string msys_device(int index) { return "/dev/mtd" + std::to_string(index); }

int msys_write(const char *func, const std::string &source, int index) {
    std::string device = msys_device(index);
    syslog(LOG_ERR, "%s(%d): command=[/bin/dd if=\"%s\" of=\"%s\" bs=16384]", func, __LINE__, source.c_str(),
           device.c_str());
    std::string in = "if=" + source, out = "of=" + device;
    return run_logged(func, {"/bin/dd", in.c_str(), out.c_str(), "bs=16384"});
}

// Folds negative results into 0, so callers can treat nonzero as an errno value to fail with.
int injected_fault(const char *request, const char *device) {
    int err = platform::injected_fault(request, device);
    return err > 0 ? err : 0;
}

}  // namespace velm::updater::flash
