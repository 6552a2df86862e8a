/*
 * Turns one partition described by the caller into a single sfdisk run; number, gap, size and id
 * come from pParam and no layout row is consulted. Creating and deleting share the parameter
 * check, the run and the failure log, and differ in arguments and output file. A kind other than
 * these two returns 0 without running anything.
 */
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/partition/internal.h"

VELM_SOURCE_NAME("partition_exec");

// Creates (kind 1) or deletes (kind 2) one partition; sfdisk's output is
// kept in a file named after the disk.
extern "C" int VELMPartitionExec(int kind, const char *szDiskPath, const PARTITION_EXEC_PARAM *pParam) {
    using namespace velm::storage;
    if (szDiskPath == nullptr || pParam == nullptr || !is_device_path(szDiskPath)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Steps over "/dev/", so /dev/sda gives "sda" and a creation writes to /tmp/partition.sda.
    const std::string name = szDiskPath + 5;
    const std::string part_no = "-N" + std::to_string(pParam->partNo);
    std::vector<std::string> args;
    velm::Stream output;
    if (kind == PARTITION_EXEC_CREATE) {
        // The table signature has to be there before the first entry is written; later partitions
        // find it in place.
        if (pParam->partNo == 1 && VELMPartitionTableAdd(szDiskPath) < 0) {
            VELM_LOG(LOG_ERR, "Failed to partition disk %s", szDiskPath);
            return -1;
        }
        std::string size = pParam->size == 0 ? "-z-1" : "-z" + u64_text(pParam->size);
        args = {part_no, "-uS", "-q", "-f", "-j" + u64_text(pParam->gap), size,
                "-t" + hex_text(static_cast<unsigned>(pParam->id)), "-F", szDiskPath};
        output = velm::Stream::file("/tmp/partition." + name);
    } else if (kind == PARTITION_EXEC_DELETE) {
        // The entry is emptied by giving it start, size and id 0.
        args = {part_no, "-q", "-f", "--no-reread", "-o0", "-z0", "-t0", "-F", "-D", szDiskPath};
        output = velm::Stream::file("/tmp/partition_create." + name);
    } else {
        return 0;
    }
    return run_sfdisk(args, VELM_SFDISK_FAILURE_LOG, output) ? 0 : -1;
}
