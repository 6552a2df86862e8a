/*
 * Carries names between the library's C string lists and the vectors that the service code works
 * on, and wraps the setting-file queries that fill such lists. The three list queries share
 * with_new_list, which allocates a list, lets the query fill it and copies the strings out, so
 * callers never hold a library list. A failed query returns false and leaves the caller's vector
 * as it was; a failed run key lookup has an enum value of its own.
 */
#include "control_internal.h"

#include <algorithm>

#include "common/diag.h"
#include "common/owners.h"
#include "velm/services/service_control.h"
#include "velm/services/servicecfg.h"

VELM_SOURCE_NAME("service_control");

namespace velm::svc {

bool contains(const Names &names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void add_once(Names &names, std::string_view name) {
    if (!contains(names, name)) names.emplace_back(name);
}

Names names_of(const VLIBCSzList *list) {
    Names names;
    if (!list) return names;
    for (int i = 0; i < list->nItem; ++i) {
        if (const char *item = VLIBCSzListGet(list, i)) names.emplace_back(item);
    }
    return names;
}

bool append_to(VLIBCSzList **list, const Names &names) {
    const Names held = names_of(*list);
    for (const auto &name : names) {
        if (contains(held, name)) continue;
        // There is no rollback: names pushed before a failing push stay in the list.
        if (VLIBCSzListPush(list, name.c_str()) < 0) return false;
    }
    return true;
}

bool replace_in(VLIBCSzList **list, const Names &names) {
    // The old contents go first, so a push that fails leaves the list with just the leading part
    // of the names.
    VLIBCSzListClear(*list);
    for (const auto &name : names) {
        if (VLIBCSzListPush(list, name.c_str()) < 0) return false;
    }
    return true;
}

namespace {

bool with_new_list(Names &out, auto fill) {
    SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list) return VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY), false;
    if (!fill(list.addr())) return false;
    out = names_of(list.get());
    return true;
}

}  // namespace

bool read_item(const char *service, int bit, Names &out) {
    return with_new_list(out, [&](VLIBCSzList **list) { return VLIBServicecfgConfigInfoGet(service, bit, list) == 0; });
}

bool all_services(Names &out) {
    return with_new_list(out, [](VLIBCSzList **list) { return VLIBServiceEnum(list) == 0; });
}

bool global_list(const char *key, Names &out) {
    return with_new_list(out, [&](VLIBCSzList **list) { return VLIBServicecfgGlobalConfGet(key, list) == 0; });
}

Runkey runkey(const char *service) {
    int key = 0;
    if (VLIBServicecfgServiceRunkeyGet(service, &key) != 0) return Runkey::Failed;
    switch (key) {
    case VLIB_SERVICECFG_RUNKEY_YES: return Runkey::Yes;
    case VLIB_SERVICECFG_RUNKEY_NO: return Runkey::No;
    case VLIB_SERVICECFG_RUNKEY_PAUSE: return Runkey::Pause;
    // A key outside the three known values counts as a failed read, so callers that give up on
    // Failed also give up on a value they cannot interpret.
    default: return Runkey::Failed;
    }
}

}  // namespace velm::svc
