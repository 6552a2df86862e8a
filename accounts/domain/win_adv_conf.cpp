// The advanced file-sharing options of "/usr/velm/etc/smbinfo.conf".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "internal.h"
#include "velm/accounts/domain.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/str.h"
#include "velm/core/strhash.h"
#include "velm/services/net.h"

// Reads and writes the advanced options in the [global] section of the smbinfo file, and filters
// interface names against those the system reports. Both directions go through a hash of the
// section: reading turns its text values into the fields of the structure, writing loads the
// current section, overwrites the chosen groups of keys and replaces the file with the result.
// Writing the domain group passes the interface list through the same filter first. What the
// writer stores for an option that is off has to stay a value that the reader takes as off.
VELM_SOURCE_NAME("win_adv_conf");

using namespace velm::domain;

namespace {

bool yes(const VLIBCSzHash *h, const char *key) {
    const char *v = VLIBCSzHashGetValue(h, key);
    return v && std::strcmp(v, "yes") == 0;
}

// A missing key gives an empty string, and text longer than the field is cut but still terminated.
void copy_text(char *dst, size_t cb, const char *src) { std::snprintf(dst, cb, "%s", src ? src : ""); }

}  // namespace

extern "C" int VELMWinGetAdvConf(VELM_WIN_ADVCONF *pConf) {
    VLIBC_ARG_NONNULL(pConf, -1);
    *pConf = VELM_WIN_ADVCONF{};
    VLIBCSzHash *raw = VLIBCSzHashAlloc(1024);
    if (!raw) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    velm::SzHashOwner h(raw);
    if (VLIBCFileGetSection(VELM_WIN_SMBINFO_CONF, "global", h.addr()) < 0) return -1;
    pConf->blFollowSymlinks = yes(h.get(), "follow symlinks");
    pConf->blWideLinks = yes(h.get(), "wide links");
    pConf->blMsdfsRoot = yes(h.get(), "msdfs root");
    const char *level = VLIBCSzHashGetValue(h.get(), "log level");
    pConf->logLevel = level ? std::atoi(level) : 0;
    pConf->blEnableVetoFiles = yes(h.get(), "enable veto files");
    copy_text(pConf->szVetoFiles, sizeof pConf->szVetoFiles, VLIBCSzHashGetValue(h.get(), "veto files"));
    pConf->blServerSigning = yes(h.get(), "server signing");
    const char *vfs = VLIBCSzHashGetValue(h.get(), "vfs objects");
    // Only the exact value counts: "dirsort" together with another module reads as off.
    pConf->blDirsort = vfs && std::strcmp(vfs, "dirsort") == 0;
    pConf->blEnableNt4Enum = yes(h.get(), "enable nt4 enum");
    pConf->blResetOnZeroVc = yes(h.get(), "reset on zero vc");
    pConf->blAdvancedDomainOption = yes(h.get(), "advanced_domain_option");
    const char *expand = VLIBCSzHashGetValue(h.get(), "winbind expand groups");
    int groups = expand ? std::atoi(expand) : 1;
    // Text that is no number becomes 0 through atoi and so falls back to 1, as does 100 or more.
    pConf->winbindExpandGroups = groups >= 1 && groups <= 99 ? groups : 1;
    copy_text(pConf->szRegisterNic, sizeof pConf->szRegisterNic, VLIBCSzHashGetValue(h.get(), "register nic"));
    const char *dmask = VLIBCSzHashGetValue(h.get(), "directory mask");
    const char *cmask = VLIBCSzHashGetValue(h.get(), "create mask");
    // The flag is set only when both masks hold exactly these texts; one missing or different mask
    // clears it.
    pConf->blDefaultMasks = dmask && cmask && std::strcmp(dmask, "0755") == 0 && std::strcmp(cmask, "0744") == 0;
    return 0;
}

extern "C" int VELMWinCheckNic(VLIBCSzList *pList) {
    VLIBC_ARG_NONNULL(pList, -1);
    VELM_NET_IF_INFO nics[VELM_NET_IF_MAX] = {};
    int count = VLIBNetGetInterfaceInfo(nics, VELM_NET_IF_MAX, VELM_NET_IF_LOGICAL);
    // A failed query counts as no interfaces, so every name is removed and the result is 0, not an
    // error.
    if (count < 0) count = 0;
    for (int i = 0; const char *name = VLIBCSzListGet(pList, i);) {
        bool found = false;
        for (int n = 0; n < count && !found; ++n) found = std::strcmp(nics[n].szName, name) == 0;
        // The index moves on only past a name that stays, since a removal brings the next one to
        // the same place. With eth0, eth9, eth1 and no eth9, i stays 1 after the removal and then
        // meets eth1.
        if (found) ++i;
        else VLIBCSzListRemove(pList, i);
    }
    int left = 0;
    while (VLIBCSzListGet(pList, left)) ++left;
    return left;
}

extern "C" int VELMWinSetAdvConf(const VELM_WIN_ADVCONF *pConf, int which) {
    VLIBC_ARG_NONNULL(pConf, -1);
    // The value is used as a set of bits below, so one call can write both groups.
    VLIBC_ARG_CHECK(which >= VELM_WIN_ADVCONF_BASIC && which <= VELM_WIN_ADVCONF_ALL, -1);
    VLIBCSzHash *raw = VLIBCSzHashAlloc(1024);
    if (!raw) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    velm::SzHashOwner h(raw);
    // The current section is loaded first because the file is later written from this hash; keys
    // that are not set below survive only this way.
    if (VLIBCFileGetSection(VELM_WIN_SMBINFO_CONF, "global", h.addr()) < 0) return -1;
    bool ok = true;
    // One refused value makes ok false for good, and later calls then store nothing more. The
    // check after both groups stops before the file is touched.
    auto set = [&](const char *key, const std::string &value) {
        if (!is_line_text(value)) ok = false;
        else ok = ok && VLIBCSzHashSetValue(h.addr(), key, value.c_str()) >= 0;
    };
    auto flag = [](int on) { return std::string(on ? "yes" : "no"); };
    // An option that is off has no "no" form for the module list and the two masks. They get an
    // empty value, which VELMWinGetAdvConf does not match with "dirsort", "0755" or "0744".
    if (which & VELM_WIN_ADVCONF_BASIC) {
        set("follow symlinks", flag(pConf->blFollowSymlinks));
        set("wide links", flag(pConf->blWideLinks));
        set("allow insecure widelinks", flag(pConf->blWideLinks));
        set("msdfs root", flag(pConf->blMsdfsRoot));
        set("vfs objects", pConf->blDirsort ? "dirsort" : "");
        set("enable veto files", flag(pConf->blEnableVetoFiles));
        set("reset on zero vc", flag(pConf->blResetOnZeroVc));
        set("create mask", pConf->blDefaultMasks ? "0744" : "");
        set("directory mask", pConf->blDefaultMasks ? "0755" : "");
        set("log level", std::to_string(pConf->logLevel));
        set("veto files", pConf->szVetoFiles);
    }
    if (which & VELM_WIN_ADVCONF_DOMAIN) {
        set("enable nt4 enum", flag(pConf->blEnableNt4Enum));
        set("server signing", flag(pConf->blServerSigning));
        set("advanced_domain_option", flag(pConf->blAdvancedDomainOption));
        VLIBCSzList *nic_raw = VLIBCSzListAlloc(1024);
        velm::SzListOwner nics(nic_raw);
        std::string kept;
        // An empty setting skips the interface check and is stored as empty.
        if (!nic_raw || VLIBCStrSep(pConf->szRegisterNic, ",", nics.addr()) < 0) ok = false;
        else if (*pConf->szRegisterNic && VELMWinCheckNic(nics.get()) < 0) ok = false;
        // Joins the names that are left: "eth0,eth9,eth1" without an eth9 is stored as
        // "eth0,eth1".
        for (int i = 0; ok && *pConf->szRegisterNic && VLIBCSzListGet(nics.get(), i); ++i)
            kept += (i ? "," : "") + std::string(VLIBCSzListGet(nics.get(), i));
        set("register nic", kept);
        // Same range and fallback as in the reader, so a stored number reads back unchanged.
        int groups = pConf->winbindExpandGroups >= 1 && pConf->winbindExpandGroups <= 99 ? pConf->winbindExpandGroups : 1;
        set("winbind expand groups", std::to_string(groups));
    }
    if (!ok) return VLIBC_FAIL(VELMERR_EXEC);
    char *text = nullptr;
    size_t size = 0;
    velm::UniqueFile mem(open_memstream(&text, &size));
    if (!mem || VLIBCSzHash2File(mem.get(), "global", h.get(), "    %s=%s\n") != 0) {
        // The stream is closed before its buffer is freed, as closing may still write to it.
        mem.reset(nullptr);
        std::free(text);
        return VLIBC_FAIL(VELMERR_EXEC);
    }
    // open_memstream settles text and size only on a flush or close, so the stream must be closed
    // before they are read. The buffer then belongs to this function and is freed after the copy.
    mem.reset(nullptr);
    std::string content(text, size);
    std::free(text);
    velm::Rewrite::Options o;
    o.mode = 0644;
    o.source = kVelmSourceName;
    if (velm::Rewrite::replace(VELM_WIN_SMBINFO_CONF, content, velm::Rewrite::Missing::DefaultOwner, o) != 0)
        return VLIBC_FAIL(VELMERR_EXEC);
    return 0;
}
