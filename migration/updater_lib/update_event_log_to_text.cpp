#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "step_helpers.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr long kFirstRecord = 16;

bool read_be(FILE *fp, size_t width, uint32_t &value) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, width, fp) != width) return false;
    value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return true;
}

// Converts records from the current position: up to `end` when it is not
// negative, else to the end of the file. Positions are off_t: the 32-bit
// offsets of the header do not fit a long on the appliance.
void convert_records(FILE *in, FILE *out, off_t end) {
    std::vector<unsigned char> body;
    while (end < 0 || ftello(in) < end) {
        uint32_t length;
        if (!read_be(in, 2, length) || length < 2) return;
        body.resize(length - 2);
        if (std::fread(body.data(), 1, body.size(), in) != body.size()) return;
        EventRecordToText(out, body.data(), body.size());
    }
}

// Walks the ring from its oldest record to its newest. False when the
// header cannot be read.
bool convert_log(FILE *in, FILE *out) {
    uint32_t start, end;
    if (fseeko(in, 8, SEEK_SET) != 0 || !read_be(in, 4, start) || !read_be(in, 4, end)) return false;
    if (start < kFirstRecord || end < kFirstRecord) return false;  // offsets inside the header
    if (fseeko(in, static_cast<off_t>(start), SEEK_SET) != 0) return false;
    if (end < start) {
        convert_records(in, out, -1);
        if (end != kFirstRecord && fseeko(in, kFirstRecord, SEEK_SET) == 0) convert_records(in, out, end);
    } else {
        convert_records(in, out, end);
    }
    return true;
}

}  // namespace

// The binary event logs become text files in a directory of their own. The
// text file is made whole beside its place, synced and renamed, and only
// then is the binary log removed: a log whose text file could not be made,
// written or synced keeps its binary file and fails the step, so that the
// next run converts it again (the text file is made afresh); a log whose
// header cannot be read is no log to convert.
extern "C" int UpdateEventLogToText(void) {
    if (mkdir("/var/log/velmlog", 0700) != 0 && errno != EEXIST) return -1;
    int result = 0;
    static const char *const kNames[] = {"velmsys", "velmconn", "velmbackup", "velmcopy", "velmnetbkp", "velmsur"};
    for (const char *name : kNames) {
        char old_path[64], new_path[64];
        std::snprintf(old_path, sizeof old_path, "/var/log/%s.log", name);
        std::snprintf(new_path, sizeof new_path, "/var/log/velmlog/%s.log", name);
        if (access(old_path, F_OK) != 0) continue;
        VELM_LOG(LOG_ERR, "Log Convert %s to %s", old_path, new_path);
        velm::Rewrite::Options options;
        options.source = kVelmSourceName;
        velm::Rewrite text(new_path, options);
        if (!text.open(velm::Rewrite::Missing::DefaultOwner)) {
            VELM_LOG(LOG_ERR, "output log file open failed [%d]", errno);
            result = -1;
            continue;  // the binary log stays for a later try
        }
        velm::UniqueFile in(std::fopen(old_path, "re"));
        if (!in) {
            VELM_LOG(LOG_ERR, "input log file open failed [%d]", errno);
            result = -1;
            continue;
        }
        const bool converted = convert_log(in.get(), text.out());
        if (!text.commit()) {
            VELM_LOG(LOG_ERR, "failed to write %s [%m]", new_path);
            result = -1;
            continue;
        }
        // The binary log goes only once its records are safely in the text file.
        if (converted) unlink(old_path);
    }
    return result;
}
