#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
#include "common/owners.h"
#include "platform/platform.h"
#include "step_helpers.h"
#include "velm/storage/disk.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

// A line already keyed by a serial number ("<serial>_TIME=..."): kept, so
// that a second run loses no converted history.
bool is_converted(std::string_view line) {
    const size_t eq = line.find('=');
    return eq != std::string_view::npos && eq >= 5 && line.substr(0, eq).ends_with("_TIME") &&
           line.find('/') > eq;
}

// The line as it is written back, or nothing when it is dropped.
bool convert_line(std::string_view line, std::string &out) {
    if (is_converted(line)) {
        out.assign(line);
        return true;
    }
    if (!line.starts_with("/dev/") || line.find("_NEW") != std::string_view::npos) return false;
    out.assign(line);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq > 255) return true;
    const std::string device(line.substr(0, eq));
    char firmware[64] = {}, serial[64] = {};
    if (SmartFirmAndSerialRead(device.c_str(), firmware, sizeof firmware, serial, sizeof serial) != 0 || !*serial) return true;
    out.assign(serial).append("_TIME").append(line.substr(eq));
    return true;
}

// Writes the whole text at the start of the file; false on any failure.
bool write_at_start(int fd, std::string_view text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the whole log; false when it is empty, too large for memory or
// cannot be read (it is then left as it is).
bool read_all(int fd, std::string &text) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    // off_t, and refused when it exceeds the address space: a size_t is 32
    // bits on the appliance.
    if (static_cast<uint64_t>(st.st_size) >= SIZE_MAX) return false;
    text.assign(static_cast<size_t>(st.st_size), '\0');
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string convert_text(std::string_view rest) {
    std::string converted, out;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.empty() || line.find('\0') != std::string_view::npos) continue;
        if (convert_line(line, out)) converted.append(out).append("\n");
    }
    return converted;
}

}  // namespace

// The log is rewritten in place, under the lock a SMART test takes to
// append: a test waiting for it then appends to the converted log, not to
// a file renamed away. The converted lines are longer, so the write can
// run out of space: the old text then goes back into the blocks it had,
// and the log ends whole, old or converted, never cut.
extern "C" int UpdateSmartLogFile(const char *szPath) {
    velm::UniqueFd fd(open(szPath, O_RDWR | O_CLOEXEC));
    if (!fd) return 0;
    if (lockf(fd.get(), F_LOCK, 0) != 0) return 0;
    int result = 0;
    std::string old;
    if (read_all(fd.get(), old)) {
        const std::string converted = convert_text(old);
        const bool written =
            converted == old ||
            (write_at_start(fd.get(), converted) &&
             (converted.size() >= old.size() || ftruncate(fd.get(), static_cast<off_t>(converted.size())) == 0) &&
             velm::platform::sync_file(fd.get(), szPath) == 0);
        if (!written) {
            VELM_LOG(LOG_ERR, "Failed to convert %s [%m], the old log kept", szPath);
            if (!write_at_start(fd.get(), old) || ftruncate(fd.get(), static_cast<off_t>(old.size())) != 0)
                VELM_LOG(LOG_ERR, "Failed to put back %s [%m]", szPath);
            velm::platform::sync_file(fd.get(), szPath);
            result = -1;
        }
    }
    lockf(fd.get(), F_ULOCK, 0);
    return result;
}
