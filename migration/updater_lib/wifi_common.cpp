/*
 * Shared helpers of the wireless conversion steps: default credentials, reading of old sections
 * and building of new ones. The converters read a section into a Hash, pick values from it with
 * value_or and value_is, and collect the results in a Section that append_to finally writes. A
 * Section keeps its first failure, so callers need to look only at the result of append_to.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/root_files.h"
#include "velm/core/base64.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "wifi_internal.h"

VELM_SOURCE_NAME("updater_lib");

namespace velm::migration::wifi {

namespace {

// A built-in credential is a setting of "/etc.defaults/velminfo.conf" whose
// default is the built-in value; read once per process.
const std::string &credential_setting(const char *key, const char *fallback) {
    // Kept for the life of the process and filled once, so the pointers handed out by the default_
    // functions stay valid.
    static std::string passphrase, client_key;
    static bool read_passphrase = false, read_client_key = false;
    // Any key other than the passphrase setting shares the client-key slot, so a third setting
    // would need a slot of its own.
    const bool is_passphrase = std::strcmp(key, kPassphraseSetting) == 0;
    std::string &value = is_passphrase ? passphrase : client_key;
    bool &read = is_passphrase ? read_passphrase : read_client_key;
    if (!read) {
        read = true;
        char buf[256] = "";
        // The caller's error code is put back after the lookup, so asking for a default does not
        // disturb an error being reported.
        const int saved = VLIBCErrGet();
        value = VLIBCFileGetKeyValue(kDefaultsFile, key, buf, sizeof(buf), 0) > 0 ? buf : fallback;
        VLIBCErrSetCode(saved);
    }
    return value;
}

}  // namespace

const char *default_passphrase() {
    return credential_setting(kPassphraseSetting, VELM_WIFI_DEFAULT_PASSPHRASE).c_str();
}

// The WEP default is the passphrase's last five letters.
const char *default_wep_key() {
    const std::string &passphrase = credential_setting(kPassphraseSetting, VELM_WIFI_DEFAULT_PASSPHRASE);
    // Points into the cached string rather than copying: nine letters start at offset 4, and five
    // or fewer are returned whole.
    return passphrase.c_str() + (passphrase.size() > 5 ? passphrase.size() - 5 : 0);
}

const char *default_client_key() {
    return credential_setting(kClientKeySetting, VELM_WIFI_DEFAULT_CLIENT_KEY).c_str();
}

// Any result other than 1 counts as no card.
bool pci_wifi() { return VLIBCConfDefaultsKeyIsYes("support_pci_wifi") == 1; }

bool read_wireless_product(char *szBuf, int cbBuf) {
    // The product picks the old section that becomes the access point: only
    // root's own file counts (sticky /tmp: once checked it keeps its name).
    if (!velm::root_file_exists(kWirelessInfo)) return false;
    return VLIBCFileGetKeyValue(kWirelessInfo, "PRODUCT", szBuf, cbBuf, 0) > 0;
}

Section::Section() : hash_(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR)) { ok_ = bool(hash_); }

// Does nothing once a step has failed, the allocation in the constructor included.
void Section::set(const char *szKey, const char *szValue) {
    if (!ok_) return;
    const int idx = VLIBCSzHashSetValue(hash_.addr(), szKey, szValue);
    if (idx < 0) ok_ = false;
}

void Section::set_password(const char *szKey, const char *szPlain) {
    char sz_stored[1024];
    if (!VLIBCryptSzEncrypt(szPlain, sz_stored, sizeof sz_stored)) {
        VELM_LOG(LOG_ERR, "VLIBCryptSzEncrypt failed");
        ok_ = false;
        // Kept apart from ok_ so that a caller can tell a failed encryption from other failures.
        encrypt_failed_ = true;
        return;
    }
    set(szKey, sz_stored);
}

int Section::append_to(const char *szFile, const char *szName) {
    // A section with a failed step is refused here, before the file is touched, so no partly
    // filled section is written.
    if (!ok_) return -1;
    return VLIBCFileAddSection(szFile, szName, hash_.get(), kSectionLineFormat) < 0 ? -1 : 0;
}

Hash read_section(const char *szFile, const char *szSection) {
    Hash hash(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR));
    // A failed read drops the hash, so callers see null both for this and for a failed allocation.
    if (hash && VLIBCFileGetSection(szFile, szSection, hash.addr()) < 0) hash.reset();
    return hash;
}

// The fallback replaces only a null result; an empty value is returned as it is. The pointer
// belongs to the hash or to the caller's fallback.
const char *value_or(const VLIBCSzHash *pHash, const char *szKey, const char *szFallback) {
    const char *v = VLIBCSzHashGetValue(pHash, szKey);
    return v ? v : szFallback;
}

bool value_is(const VLIBCSzHash *pHash, const char *szKey, const char *szValue) {
    const char *v = VLIBCSzHashGetValue(pHash, szKey);
    return v && std::strcmp(v, szValue) == 0;
}

}  // namespace velm::migration::wifi
