/*
 * Turns a requested bridge role into an edit of one interface's ifcfg file. The request fills two
 * hashes, keys to set and keys to remove, and a single VLIBCFileSetKeys call applies both once the
 * old file has been copied aside. Bad input or a hash that cannot be filled ends the call before
 * the file is touched, while a failed copy is only logged.
 */
#include <cstring>
#include <fstream>

#include "common/owners.h"
#include "common/diag.h"
#include "services/net/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("net_set_bridge_config");

using namespace velm::net;

namespace {

// The keys to set or to remove.
struct Pairs : velm::SzHashOwner {
    Pairs() : velm::SzHashOwner(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR)) {}
    bool set(const char *key, const char *value) { return VLIBCSzHashSetValue(addr(), key, value) >= 0; }
};

// Keeps the previous file beside it, an older copy replaced.
bool save_copy(const std::string &file) {
    // With no regular file there yet, there is nothing to keep, and that counts as success.
    if (VLIBCFileIsRegular(file.c_str()) != 1) return true;
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(file + ".saved", std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    // Inserting an empty stream buffer sets the output's failbit, so without this test an empty
    // file would pass for a failed copy.
    if (in.peek() != std::ifstream::traits_type::eof()) out << in.rdbuf();
    // The last buffered bytes are written on close, so a full disk may show in fail() only
    // afterwards.
    out.close();
    return !out.fail();
}

}  // namespace

extern "C" int VELMNetSetBridgeConfig(const VELM_NET_INFO *pNetInfo, const VELM_NET_BRIDGE_REQ *pReq) {
    if (!pReq) {
        VELM_LOG(LOG_ERR, "Wrong Parameter.");
        return -1;
    }
    // strnlen stops at the field's size, so a field without a terminator is not read past its end.
    const std::string dev(pReq->szDev, strnlen(pReq->szDev, sizeof pReq->szDev));
    const std::string partner(pReq->szPartner, strnlen(pReq->szPartner, sizeof pReq->szPartner));
    // The device name becomes part of the file name.
    if (!usable_if_name(dev.c_str())) {
        VELM_LOG(LOG_ERR, "Wrong Parameter.");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    Pairs set, del;
    if (!set || !del) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    bool ok = set.set("DEVICE", dev.c_str());
    // Each role also removes the keys that belong to the others: a bridge turned into a port loses
    // TYPE and PRIMARY and gains BRIDGE.
    switch (pReq->role) {
        case VELM_NET_BRIDGE_NONE:
            ok = ok && del.set("TYPE", "") && del.set("PRIMARY", "") && del.set("BRIDGE", "");
            break;
        case VELM_NET_BRIDGE_BRIDGE:
        case VELM_NET_BRIDGE_LOCAL_LAN:
            ok = ok && set.set("TYPE", "bridge") && set.set("PRIMARY", partner.c_str()) && del.set("BRIDGE", "");
            break;
        case VELM_NET_BRIDGE_PORT:
            ok = ok && set.set("BRIDGE", partner.c_str()) && del.set("TYPE", "") && del.set("PRIMARY", "");
            break;
        default:
            VELM_LOG(LOG_ERR, "Failed to set bridge config with wrong type.");
            return -1;
    }
    // The two bridge roles share a case above; this key alone tells them apart.
    ok = ok && (pReq->role == VELM_NET_BRIDGE_LOCAL_LAN ? set.set("LOCAL_LAN", "yes") : del.set("LOCAL_LAN", ""));
    // Without pNetInfo the boot and address keys enter neither hash.
    if (ok && pNetInfo) {
        ok = set.set("ONBOOT", pNetInfo->connected ? "yes" : "no");
        if (pNetInfo->bootProto == VELM_NET_BOOTPROTO_STATIC) {
            const std::string ip(pNetInfo->szIP, strnlen(pNetInfo->szIP, sizeof pNetInfo->szIP));
            const std::string mask(pNetInfo->szMask, strnlen(pNetInfo->szMask, sizeof pNetInfo->szMask));
            ok = ok && set.set("IPADDR", ip.c_str()) && set.set("NETMASK", mask.c_str()) &&
                 set.set("BOOTPROTO", "static");
        } else {
            ok = ok && set.set("BOOTPROTO", "dhcp") && del.set("IPADDR", "") && del.set("NETMASK", "");
        }
    }
    if (!ok) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    const std::string file = ifcfg_path(dev.c_str());
    if (!save_copy(file)) VELM_LOG(LOG_ERR, "Failed to keep a copy of [%s]", file.c_str());
    return VLIBCFileSetKeys(file.c_str(), set.get(), del.get(), VLIBC_KEYVALUE_FORMAT) < 0 ? -1 : 0;
}
