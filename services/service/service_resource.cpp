// The resources a service needs: volumes, shared folders, custom entries.
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "control_internal.h"
#include "share_seam.h"
#include "velm/storage/volume_mount.h"
#include "velm/services/service_control.h"
#include "velm/services/servicecfg.h"

// Decides whether the resources named in the services' configuration are there. The public calls
// collect a set of services, either the list given or one service with its requirements, and pass
// it to traverse. That gathers the wanted names per kind and puts each to
// VLIBServiceResourceCheck, the single place where a kind is matched to its test. The only shared
// state is the shared-folder hook, which has to be set before share checks can succeed.
VELM_SOURCE_NAME("service_resource");

namespace {

using velm::svc::Names;

constexpr int kKinds[] = {VELM_SERVICE_RESOURCE_VOLUME, VELM_SERVICE_RESOURCE_SHARE, VELM_SERVICE_RESOURCE_CUSTOM};

// A volume counts when it is mounted; it may be named with or without
// its leading '/'.
bool volume_present(const char *name) {
    // Both spellings lead to the same look-up: "volume1" and "/volume1" each give "/volume1".
    const std::string path = name[0] == '/' ? std::string(name) : "/" + std::string(name);
    VOLUME_MOUNT_VOL_INFO info{};
    if (VELMVolumeMountVolInfoGet(path.c_str(), &info) == 0 && info.mounted == 1) return true;
    VLIBC_ERR_SET(VELMERR_SERVICE_VOLUME);
    return false;
}

// Put in place by the shared folders' library (share_seam.h).
constinit velm::svc::ShareUsable g_share_usable = nullptr;

bool share_present(const char *name) { return g_share_usable && g_share_usable(name); }

int traverse(const Names &services, int kinds, VLIBCSzList **missing) {
    Names wanted[3];
    for (const auto &service : services) {
        for (int k = 0; k < 3; ++k) {
            if (!(kinds & kKinds[k])) continue;
            Names items;
            // The resource kind is passed on as the configuration item bit, so each kind's value
            // has to match the item it names.
            if (!velm::svc::read_item(service.c_str(), kKinds[k], items)) return -1;
            // Services often share a resource; keeping each name once per kind means it is checked
            // once, however many services want it.
            for (const auto &item : items) velm::svc::add_once(wanted[k], item);
        }
    }
    bool all = true;
    Names absent;
    for (int k = 0; k < 3; ++k) {
        for (const auto &item : wanted[k]) {
            if (VLIBServiceResourceCheck(kKinds[k], item.c_str()) == 1) continue;
            all = false;
            // Without a list to fill, one absent item already settles the result at 0, so the rest
            // of this kind need not be checked.
            if (!missing) break;
            velm::svc::add_once(absent, item);
        }
    }
    // Names are added to what the caller's list already holds, without their kind: a volume and a
    // shared folder of the same name appear once. The result is 1 when all are present, 0 when
    // some are absent and -1 on failure.
    if (missing && !velm::svc::append_to(missing, absent)) return -1;
    return all ? 1 : 0;
}

}  // namespace

// The pointer is constant-initialized to null, so a call made while libraries are still loading is
// not undone by a later initializer.
void velm::svc::set_share_usable(ShareUsable usable) { g_share_usable = usable; }

extern "C" int VLIBServiceResourceCheck(int kind, const char *szName) {
    if (!szName) return VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS), 0;
    switch (kind) {
    case VELM_SERVICE_RESOURCE_VOLUME: return volume_present(szName) ? 1 : 0;
    case VELM_SERVICE_RESOURCE_SHARE: return share_present(szName) ? 1 : 0;
    case VELM_SERVICE_RESOURCE_CUSTOM: return 0;  // how pause reasons keep a service from starting
    default: return VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS), 0;
    }
}

extern "C" int VLIBServiceResourceTraversal(const VLIBCSzList *pslService, int kinds, VLIBCSzList **ppMissing) {
    if (!pslService || (ppMissing && !*ppMissing)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    return traverse(velm::svc::names_of(pslService), kinds, ppMissing);
}

extern "C" int VLIBServiceResourceCheckAll(const char *szService, int kinds, VLIBCSzList **ppMissing) {
    if (!szService || (ppMissing && !*ppMissing)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::SzListOwner required(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!required) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    if (VLIBServiceTraversal(szService, required.addr()) != 0) return -1;
    Names services = velm::svc::names_of(required.get());
    // The requirement walk leaves out the service it starts from, so its own resources would go
    // unchecked without this.
    services.emplace_back(szService);
    return traverse(services, kinds, ppMissing);
}
