#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/diag.h"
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

}  // namespace

extern "C" int UpdateSmartLogFile(const char *szPath) {
    FILE *fp = std::fopen(szPath, "r+e");
    if (!fp) return 0;
    const int fd = fileno(fp);
    // A SMART test appending to the log meanwhile waits for this lock.
    if (lseek(fd, 0, SEEK_SET) == 0 && lockf(fd, F_LOCK, 0) == 0) {
        // off_t, and refused when it exceeds the address space: a long and
        // a size_t are 32 bits on the appliance.
        off_t size = -1;
        if (fseeko(fp, 0, SEEK_END) == 0) size = ftello(fp);
        if (static_cast<uint64_t>(size) >= SIZE_MAX) size = -1;
        std::string text;
        if (size > 0) {
            text.assign(static_cast<size_t>(size), '\0');
            std::rewind(fp);
            text.resize(std::fread(text.data(), 1, text.size(), fp));
        }
        // An unreadable log is left as it is rather than emptied.
        if (size > 0 && !std::ferror(fp) && text.size() == static_cast<size_t>(size) &&
            ftruncate(fd, 0) == 0) {
            std::rewind(fp);
            std::string_view rest = text, line;
            std::string out;
            while (!rest.empty()) {
                const size_t nl = rest.find('\n');
                line = rest.substr(0, nl);
                rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
                if (line.empty() || line.find('\0') != std::string_view::npos) continue;
                if (convert_line(line, out)) std::fprintf(fp, "%s\n", out.c_str());
            }
            std::fflush(fp);
        }
        std::fseek(fp, 0, SEEK_SET);
        lockf(fd, F_ULOCK, 0);
    }
    std::fclose(fp);
    return 0;
}
