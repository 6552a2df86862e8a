/*
 * Reads the chroot list file line by line and merges the users that match the caller's filters
 * into the caller's list. Each user line is sorted by its shape into one of three private lists: a
 * backslash marks a domain user, an "@" without one a directory user, and the rest are local. Only
 * after the whole file has been read are the requested kinds joined to the caller's list,
 * depending on the type bits and the host settings. The exported call is a thin wrapper that
 * reports a failure as zero.
 */
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/lines.h"
#include "common/owners.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/core/unicode.h"
#include "velm/services/ftp.h"

VELM_SOURCE_NAME("ftp_chroot_user_enum");

namespace {

constexpr char kFunc[] = "VELMFTPChrootUserEnum";

bool setting_is_yes(const char *key) {
    return VLIBCFileCheckKeyValue(velm::ftp::kInfoConf, key, "yes", 0) == 1;
}

// Upper-cases the text into out; false when it cannot.
bool upper(const char *text, std::string &out) {
    // The first call only measures. "bob" needs 3, so the buffer gets 4 bytes to leave room for
    // the terminator, and the final resize drops it again.
    int need = VLIBCUnicodeUTF8StrUpper(text, nullptr, 0);
    if (need < 0) return false;
    out.assign(static_cast<size_t>(need) + 1, '\0');
    if (VLIBCUnicodeUTF8StrUpper(text, out.data(), static_cast<int>(out.size())) != need) return false;
    out.resize(static_cast<size_t>(need));
    return true;
}

// Whether the text contains the filter, case ignored.
bool contains_caseless(const char *text, const char *filter) {
    std::string t, f;
    if (!upper(text, t) || !upper(filter, f)) return strcasestr(text, filter) != nullptr;
    return t.find(f) != std::string::npos;
}

}  // namespace

namespace velm::ftp {

int chroot_user_list(VLIBCSzList **ppList, int type, const char *szName, const char *szDomain) {
    SzListOwner local(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE)), domain(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE)),
        ldap(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!local || !domain || !ldap) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        syslog(LOG_ERR, "%s (%d) Failed to malloc for list.", kFunc, __LINE__);
        return -1;
    }
    for (VLIBCSzList *p : {*ppList, local.get(), domain.get(), ldap.get()}) VLIBCSzListSort(p, VLIBC_SZLIST_CASE_SORT);

    UniqueFile fp(std::fopen(VELM_FTP_CHROOT_CONF, "r"));
    if (!fp) {
        // No file means no chroot users, which is an empty result and not an error.
        if (errno == ENOENT) return 0;
        int err = errno;
        VLIBC_ERR_SET(VELMERR_OPEN);
        syslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", kFunc, __LINE__, std::strerror(err));
        return -1;
    }

    velm::LineReader reader(fp.get());
    while (char *line = reader.next_text()) {
        if (!is_user_line(line)) continue;
        SzListOwner *target = &local;
        // With szDomain "CORP" and szName "NN", "CORP\anna" is cut to "CORP" for the exact
        // compare, then the backslash is put back so that the full line is what gets pushed.
        if (char *bs = std::strchr(line, '\\')) {
            // "DOMAIN\user": the domain must match exactly, the name loosely.
            *bs = '\0';
            bool keep = !szDomain || std::strcmp(line, szDomain) == 0;
            *bs = '\\';
            if (!keep || (szName && !contains_caseless(bs + 1, szName))) continue;
            target = &domain;
        } else {
            if (szName && !contains_caseless(line, szName)) continue;
            if (std::strchr(line, '@')) target = &ldap;
        }
        if (VLIBCSzListPush(target->addr(), line) < 0) {
            syslog(LOG_ERR, "%s(%d) VLIBCSzListPush failed!! err=[%d]", kFunc, __LINE__, VLIBCErrGet());
            return -1;
        }
    }
    // The loop ends the same way at end of file and on a read error, so this check keeps a partial
    // listing from being merged.
    if (std::ferror(fp.get())) return VLIBC_FAIL(VELMERR_READ);
    fp.reset();

    for (VLIBCSzList *p : {*ppList, local.get(), domain.get(), ldap.get()}) VLIBCSzListSort(p, VLIBC_SZLIST_UNSORTED);

    auto join = [ppList](const SzListOwner &kind) {
        if (VLIBCSzListOr(ppList, kind.get(), 0)) return true;
        syslog(LOG_ERR, "%s(%d) VLIBCSzListOr failed!! err=[%d]", kFunc, __LINE__, VLIBCErrGet());
        return false;
    };
    if ((type & VELM_FTP_CHROOT_LOCAL) && !join(local)) return -1;
    // Domain and directory users are never listed together.
    if ((type & VELM_FTP_CHROOT_DOMAIN) && setting_is_yes("domainjoined") && setting_is_yes("enableduserhome")) {
        if (!join(domain)) return -1;
    } else if ((type & VELM_FTP_CHROOT_LDAP) && setting_is_yes("ldapbinded") && setting_is_yes("enableluserhome")) {
        if (!join(ldap)) return -1;
    }
    // The count covers entries the caller's list already held.
    return (*ppList)->nItem;
}

}  // namespace velm::ftp

extern "C" int VELMFTPChrootUserEnum(VLIBCSzList **ppList, int type, const char *szName, const char *szDomain) {
    if (!ppList || !*ppList) return 0;
    int n = velm::ftp::chroot_user_list(ppList, type, szName, szDomain);
    return n < 0 ? 0 : n;
}
