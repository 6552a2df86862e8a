// "/proc/<pid>/status": a record read from any file has a terminated name of
// at most 15 characters and keeps its pid, and the record printed the way
// the kernel prints it reads back the same.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/internal_proc.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"

using namespace velm::fuzz;

namespace {

// The input is parsed as a status file into a record. If the parser accepts it, the record is
// printed to a second scratch file, parsed again and compared with the first. A refused input ends
// after the checks that hold for either result.
constexpr const char *kName = "proc_status";
constexpr int kPid = 4242;

std::string status_text(const VLIBC_PROC_INFO &info) {
    char text[256];
    // Even with a 15-character name and eleven-character numbers this takes 217 characters, so it
    // fits the buffer uncut. The effective id is repeated to fill the saved and filesystem
    // columns, which the comparison leaves out.
    std::snprintf(text, sizeof text,
                  "Name:\t%s\nUmask:\t0022\nState:\t%c (running)\nTgid:\t%d\nPid:\t%d\nPPid:\t%d\n"
                  "Uid:\t%d\t%d\t%d\t%d\nGid:\t%d\t%d\t%d\t%d\nVmRSS:\t    1024 kB\n",
                  info.szName, info.state, kPid, kPid, info.ppid, info.uid, info.euid, info.euid, info.euid,
                  info.gid, info.egid, info.egid, info.egid);
    return text;
}

bool same(const VLIBC_PROC_INFO &a, const VLIBC_PROC_INFO &b) {
    return a.pid == b.pid && a.ppid == b.ppid && std::strcmp(a.szName, b.szName) == 0 && a.state == b.state &&
           a.uid == b.uid && a.euid == b.euid && a.gid == b.gid && a.egid == b.egid;
}

}  // namespace

int velm_fuzz_proc_status(const uint8_t *data, size_t size) {
    ScratchFile file(data, size);
    VLIBC_PROC_INFO info{};
    info.pid = kPid;
    const int result = velm::proc::status_file_parse(file.path(), &info);
    if (result != 0 && result != -1) fail(kName, "result");
    if (info.pid != kPid) fail(kName, "pid changed");
    // Checked even when parsing failed, and before the string search below, which needs a
    // terminated name.
    if (std::memchr(info.szName, '\0', sizeof info.szName) == nullptr) fail(kName, "name not terminated");
    if (result != 0) return 0;
    if (info.szName[0] == '\0' || std::strchr(info.szName, '\n')) fail(kName, "empty name or a line end in it");
    if (info.state == '\0' || std::isspace(static_cast<unsigned char>(info.state))) fail(kName, "blank state");

    const std::string text = status_text(info);
    ScratchFile printed(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    VLIBC_PROC_INFO again{};
    // The parser leaves the pid to its caller, so it must be set here too or the comparison would
    // fail.
    again.pid = kPid;
    if (velm::proc::status_file_parse(printed.path(), &again) != 0) fail(kName, "printed record not read");
    if (!same(info, again)) fail(kName, "printed record read back differently");
    return 0;
}
