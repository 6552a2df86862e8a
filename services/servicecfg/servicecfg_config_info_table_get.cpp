/*
 * Maps each configuration item bit to its place in a service's JSON file, for code that reads or
 * writes those lists.
 */
#include "internal.h"

namespace {

// A row with a parent lies one level down, as "volume" inside "required_resource"; a null parent
// means a top-level member. The row with bit 0 ends the table and must stay last, as info_row has
// no other stop.
constexpr VELM_SERVICECFG_INFO kInfoTable[] = {
    {VLIB_SERVICECFG_VOLUME, "volume", "required_resource"},
    {VLIB_SERVICECFG_SHARE, "share", "required_resource"},
    {VLIB_SERVICECFG_CUSTOM, "custom", "required_resource"},
    {VLIB_SERVICECFG_UPSTART, "upstart", "init_job_map"},
    {VLIB_SERVICECFG_SYSV, "sysv", "init_job_map"},
    {VLIB_SERVICECFG_REQUIRED, "required_velmservice", nullptr},
    {VLIB_SERVICECFG_CONFLICT, "conflict_velmservice", nullptr},
    {VLIB_SERVICECFG_FIREWALL, "firewall_section_map", nullptr},
    {0, nullptr, nullptr},
};

}  // namespace

extern "C" const VELM_SERVICECFG_INFO *VLIBServicecfgConfigInfoTableGet(void) { return kInfoTable; }

namespace velm::servicecfg {

const VELM_SERVICECFG_INFO *info_row(int bit) {
    // Bits are compared whole, so 0 or several bits joined together match no row and give null.
    for (const VELM_SERVICECFG_INFO *row = kInfoTable; row->bit; ++row)
        if (row->bit == bit) return row;
    return nullptr;
}

}  // namespace velm::servicecfg
