// The dependency walks, the conflicts and the start list.
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "control_internal.h"
#include "velm/services/service_control.h"
#include "velm/services/servicecfg.h"

// Follows the requirements between services in either direction and builds on that to find
// conflicts and the list to start. Both walks share the class Walk and differ only in the function
// that yields the next services. The start list runs in a fixed order: walk the requirements,
// check the resources of all services found, then look for conflicts, and only then hand out
// names. Lists of the caller are copied into Names, worked on, and written back at the end.
VELM_SOURCE_NAME("service_walk");

namespace {

using velm::svc::Names;

// Depth-first walk that appends each service after everything found from
// it. `next` lists the services to visit from one service. A service met
// again while it is being visited closes a cycle: the result then is the
// path on the stack.
class Walk {
public:
    Walk(Names &found, bool (*next)(const std::string &, const Names &all, const Names &found, Names &out), const Names &all)
        : found_(found), next_(next), all_(all) {}

    bool visit(const std::string &service) {
        // The stack holds the services between the start and here, so meeting one again means a
        // cycle. If a requires b, b requires c and c requires b, the stack is a, b, c when b
        // returns, and those three become the result.
        if (velm::svc::contains(stack_, service)) {
            VLIBC_ERR_SET(VELMERR_SERVICE_CYCLE);
            cycle_ = true;
            found_ = stack_;
            return false;
        }
        stack_.push_back(service);
        Names following;
        if (!next_(service, all_, found_, following)) return false;
        for (const auto &other : following) {
            // Already placed services are skipped, which keeps the list free of repeats and saves
            // walking a shared requirement twice. Names in the caller's list at the start count as
            // placed too.
            if (velm::svc::contains(found_, other)) continue;
            if (!visit(other)) return false;
            // Added by the parent after the visit, so requirements precede whoever needs them and
            // the starting service is never added itself. If a needs b and c, and b needs c, the
            // list becomes c, b.
            found_.push_back(other);
        }
        stack_.pop_back();
        return true;
    }
    bool cycle() const { return cycle_; }

private:
    Names &found_;
    bool (*next_)(const std::string &, const Names &, const Names &, Names &);
    const Names &all_;
    Names stack_;
    bool cycle_ = false;
};

bool required_of(const std::string &service, const Names &, const Names &, Names &out) {
    return velm::svc::read_item(service.c_str(), VLIB_SERVICECFG_REQUIRED, out);
}

// Requirements are stored only in the service that has them, so finding the reverse means asking
// every service. Services already found are passed over to save reading their files; one that
// cannot be read fails the walk.
bool dependents_of(const std::string &service, const Names &all, const Names &found, Names &out) {
    for (const auto &other : all) {
        if (velm::svc::contains(found, other)) continue;
        const int requires_it = VLIBServicecfgConfigInfoFind(other.c_str(), VLIB_SERVICECFG_REQUIRED, service.c_str());
        if (requires_it < 0) return false;
        if (requires_it == 1) out.push_back(other);
    }
    return true;
}

int walk(const char *service, VLIBCSzList **list, bool reverse) {
    if (!service || !list || !*list) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names all;
    if (reverse && !velm::svc::all_services(all)) return -1;
    Names found = velm::svc::names_of(*list);
    Walk w(found, reverse ? dependents_of : required_of, all);
    const bool ok = w.visit(service);
    // A failed read leaves the caller's list untouched. A cycle also returns -1, but first writes
    // its path into the list so that the caller can show it.
    if (!ok && !w.cycle()) return -1;
    if (!velm::svc::replace_in(list, found)) return -1;
    return ok ? 0 : -1;
}

// The conflicting services of the list; on a clash the clashing ones.
int conflicts(const Names &services, Names &out) {
    for (const auto &service : services) {
        Names items;
        if (!velm::svc::read_item(service.c_str(), VLIB_SERVICECFG_CONFLICT, items)) return -1;
        for (const auto &item : items) velm::svc::add_once(out, item);
    }
    Names clash;
    // The list may already hold names from the caller, and these are compared as well. With
    // services a and b, and b conflicting with a and x, the list is first a, x and the clash is a
    // alone.
    for (const auto &item : out) {
        if (velm::svc::contains(services, item)) clash.push_back(item);
    }
    if (clash.empty()) return 0;
    std::puts("conflict and dependency error");
    std::fflush(stdout);
    out = clash;
    return VLIBC_FAIL(VELMERR_SERVICE_CLASH);
}

// The service's requirement walk with the service itself at the end.
int with_required(const char *service, Names &out) {
    velm::SzListOwner list(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!list) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (VLIBServiceTraversal(service, list.addr()) != 0) return -1;
    out = velm::svc::names_of(list.get());
    // Callers count on the service being the last entry: VLIBServiceStartListGet takes it off
    // again with pop_back.
    out.emplace_back(service);
    return 0;
}

}  // namespace

extern "C" int VLIBServiceTraversal(const char *szService, VLIBCSzList **ppList) { return walk(szService, ppList, false); }

extern "C" int VLIBServiceReverseTraversal(const char *szService, VLIBCSzList **ppList) {
    return walk(szService, ppList, true);
}

extern "C" int VLIBServiceConflictServGet(const VLIBCSzList *pslService, VLIBCSzList **ppConflict) {
    if (!pslService || !ppConflict || !*ppConflict) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names found = velm::svc::names_of(*ppConflict);
    const int rc = conflicts(velm::svc::names_of(pslService), found);
    // A clash and a failed read both give a nonzero result, and only the error code tells them
    // apart. A clash still goes on to hand the clashing names to the caller.
    if (rc != 0 && VLIBCErrGet() != VELMERR_SERVICE_CLASH) return -1;
    if (!velm::svc::replace_in(ppConflict, found)) return -1;
    return rc;
}

extern "C" int VLIBServiceConflictCheck(const char *szService, VLIBCSzList **ppList) {
    if (!szService || !ppList || !*ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names services, found;
    if (with_required(szService, services) != 0) return -1;
    return conflicts(services, found);
}

extern "C" int VLIBServiceStartListGet(const char *szService, VLIBCSzList **ppStart, VLIBCSzList **ppConflict) {
    if (!szService || !ppStart || !*ppStart || !ppConflict || !*ppConflict) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    Names services;
    if (with_required(szService, services) != 0) return -1;
    velm::SzListOwner all(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!all || !velm::svc::replace_in(all.addr(), services)) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    // Custom entries never count as present, so a pause reason on the service or on one of its
    // requirements blocks the start list here.
    const int present = VLIBServiceResourceTraversal(all.get(), VELM_SERVICE_RESOURCE_VOLUME | VELM_SERVICE_RESOURCE_SHARE | VELM_SERVICE_RESOURCE_CUSTOM, nullptr);
    if (present < 0) return -1;
    if (present == 0) return VLIBC_FAIL(VELMERR_SERVICE_RESOURCE);
    if (VLIBServiceConflictServGet(all.get(), ppConflict) != 0) return -1;
    // The service itself had to take part in the resource and conflict checks, but the start list
    // holds only what must be started before it, in that order.
    services.pop_back();
    return velm::svc::append_to(ppStart, services) ? 0 : -1;
}
