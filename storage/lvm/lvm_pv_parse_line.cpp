#include <cstdio>
#include <cstdlib>

#include "common/diag.h"
#include "storage/lvm/internal.h"

VELM_SOURCE_NAME("lvm_pv_parse_line");

using namespace velm::storage::lvm;

// One pvs line "  pv|vg|vg uuid|pv count" into the record. Fields are split
// at every '|', so a volume without a group keeps its empty fields in place.
extern "C" int VELMLvmPvParseLine(const char *szLine, LVM_PV_SB *pPvSb) {
    if (szLine == nullptr || pPvSb == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string_view line = szLine;
    line = line.substr(0, line.find('\n'));
    // The tool's indentation, without reading past a short line.
    for (int i = 0; i < 2 && !line.empty() && (line[0] == ' ' || line[0] == '\t'); ++i) line.remove_prefix(1);
    std::vector<std::string> fields = split_each(line, '|');
    copy_field(pPvSb->szPvName, sizeof pPvSb->szPvName, fields[0]);
    if (fields.size() > 1 && fields[1].starts_with("vg"))
        snprintf(pPvSb->szVgPath, sizeof pPvSb->szVgPath, "/dev/%s", fields[1].c_str());
    if (fields.size() > 2) copy_field(pPvSb->szVgUuid, sizeof pPvSb->szVgUuid, fields[2]);
    if (fields.size() > 3) pPvSb->pvCount = atoi(fields[3].c_str());
    return 0;
}
