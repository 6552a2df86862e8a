/*
 * Collects a request into one mdadm assemble command and runs it, for example "/sbin/mdadm
 * /dev/md2 -A -f --run /dev/sda5 /dev/sdb5". Options come before the members, and the array has to
 * be given with at least one member.
 */
#include <string>
#include <vector>

#include "common/diag.h"
#include "storage/raid/internal.h"

VELM_SOURCE_NAME("raid_assemble");

// Assembles an array from its members; a failed run of the tool is a failure.
extern "C" int VELMRaidAssemble(const RAID_ASSEMBLE_REQUEST *pReq) {
    using namespace velm::storage;
    if (pReq == nullptr || pReq->szDevice == nullptr || pReq->pMembers == nullptr || pReq->pMembers->nItem < 1 ||
        !is_device_path(pReq->szDevice)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::vector<std::string> argv = {"/sbin/mdadm", pReq->szDevice, "-A"};
    if (pReq->force) argv.emplace_back("-f");
    // An absent or empty UUID leaves -u out, so the option never goes without a value.
    if (pReq->szUuid != nullptr && pReq->szUuid[0] != '\0') {
        argv.emplace_back("-u");
        argv.emplace_back(pReq->szUuid);
    }
    // Lets mdadm start the array even when some members are missing.
    argv.emplace_back("--run");
    for (int i = 0; i < pReq->pMembers->nItem; ++i) {
        const char *member = VLIBCSzListGet(pReq->pMembers, i);
        // Members are checked while the command is built, so one bad path at any position stops
        // the call before mdadm has run.
        if (!is_device_path(member)) {
            VELM_LOG(LOG_ERR, "Bad parameters");
            return -1;
        }
        argv.emplace_back(member);
    }
    VELM_LOG(LOG_DEBUG, "Do cmd: '%s'", velm::command_line(argv).c_str());
    int status = run_tool(argv);
    if (status != 0) {
        VELM_LOG(LOG_ERR, "Failed to do '%s', err=%d", velm::command_line(argv).c_str(), status);
        return -1;
    }
    return 0;
}
