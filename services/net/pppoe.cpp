// The PPPoE (ADSL) link: connect and disconnect, its settings and
// credentials, and its state.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/name_check.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "common/run.h"
#include "velm/core/conf.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/proc.h"
#include "velm/services/dns.h"

VELM_SOURCE_NAME("pppoe");

namespace {

constexpr char kSettings[] = "/etc/velminfo.conf";
constexpr char kStart[] = "/usr/sbin/adsl-start";
constexpr char kStop[] = "/usr/sbin/adsl-stop";
constexpr char kConnectProcess[] = "adsl-connect";
// The fixed scratch name former versions wrote the secrets under.
constexpr char kFormerSecretsScratch[] = "/etc/ppp/pap-secrets.tmp";
constexpr int kLockTimeout = 5;
constexpr size_t kEscapedMax = 511;
constexpr size_t kLineMax = 511;

// The connection scripts source "/etc/ppp/pppoe.conf" as shell and pppd
// splits "/etc/ppp/pap-secrets" at blanks: a user name keeps to the
// characters of account names, a device to those of interface names.
bool usable_user(const char *user) {
    for (const char *p = user; *p; ++p) {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr("@._-+#%", *p)) return false;
    }
    return true;
}
bool usable_device(const char *dev) {
    if (!velm::safe_name(dev, 15)) return false;
    for (const char *p = dev; *p; ++p) {
        if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr("._-", *p)) return false;
    }
    return true;
}
// A password must stay on its own line.
bool usable_password(const char *password) {
    for (const char *p = password; *p; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
    }
    return true;
}

std::string escape(const char *user) {
    std::string out;
    for (const char *p = user; *p && out.size() < kEscapedMax; ++p) {
        if (*p == '#') out += '\\';
        out += *p;
    }
    return out.substr(0, kEscapedMax);
}

std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#') continue;
        out += text[i];
    }
    return out;
}

std::string trimmed(std::string text) {
    const char *blanks = " \t\r\n";
    size_t b = text.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(blanks);
    return text.substr(b, e - b + 1);
}

// pppd reads a secret as one word: a blank would end it and a '#' at its
// start would make the rest of the line a comment. Within double quotes
// every character stands for itself, save the quote and the backslash,
// which take a backslash before them.
std::string quoted_secret(const char *password) {
    std::string out = "\"";
    for (const char *p = password; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + '"';
}

// The secret in the rest of a line after the '*': the quoted form, or the
// rest of the line as it stands (as former versions wrote it).
std::string secret_of(const char *rest) {
    const std::string text = trimmed(rest);
    if (text.empty() || text[0] != '"') return text;
    std::string out;
    for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

[[nodiscard]] int set_enable(const char *value) { return VLIBCConfInfoSetKeyValue("pppoe_enable", value); }

[[nodiscard]] int run_connection_script(const char *program) { return velm::run_program({program}).status; }

// Writes the device, the user name and the secret, in that order; -1 at
// the first step that fails (what it changed is left to the caller).
int write_settings(const VELM_PPPOE_CONF &conf) {
    if (VLIBCFileSetKeyValue(VELM_PPPOE_CONF_FILE, "ETH", conf.szDevice, "%s=%s\n") < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", kVelmSourceName, __LINE__, VELM_PPPOE_CONF_FILE);
        return -1;
    }
    const std::string user = escape(conf.szUser);
    if (VLIBCFileSetKeyValue(VELM_PPPOE_CONF_FILE, "USER", user.c_str(), "%s=%s\n") < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", kVelmSourceName, __LINE__, VELM_PPPOE_CONF_FILE);
        return -1;
    }
    // The secrets go into a file made here, owner-only from the start: the
    // old file's mode or owner (or whatever holds its name) is never taken
    // over. What a former version left under its fixed scratch name (with
    // what mode, owned by whom) goes.
    (void)unlink(kFormerSecretsScratch);  // mostly not there
    velm::Rewrite::Options options;
    options.fresh = true;
    options.mode = 0600;
    options.source = kVelmSourceName;
    velm::Rewrite secrets(VELM_PAP_SECRETS, options);
    if (!secrets.open()) {
        syslog(LOG_ERR, "%s (%d) Failed to open tmp file to write PPPoE setting (%s)", kVelmSourceName, __LINE__,
               std::strerror(errno));
        return -1;
    }
    const std::string line = user + "\t*\t" + quoted_secret(conf.szPassword) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), secrets.out()) != line.size() || std::fflush(secrets.out()) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to write PPPoE setting (%s)", kVelmSourceName, __LINE__, std::strerror(errno));
        return VLIBC_FAIL(VELMERR_WRITE);
    }
    if (!secrets.commit()) {
        if (VLIBCErrGet() == VELMERR_WRITE) {
            syslog(LOG_ERR, "%s (%d) Failed to fflush PPPoE setting.(%s)", kVelmSourceName, __LINE__,
                   std::strerror(errno));
        }
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VELMServicePPPoEConnect(int op) {
    if (op == 1) {
        if (set_enable("yes") != 0) {
            (void)set_enable("no");  // best effort: the failure is already reported
            return -1;
        }
        const int status = run_connection_script(kStart);
        if (status == 0) return 0;
        (void)set_enable("no");  // best effort: the failed start is what is reported
        return status == VELM_PPPOE_CONNECT_REFUSED ? VELM_PPPOE_CONNECT_REFUSED : -1;
    }
    if (op == 0) {
        if (set_enable("no") != 0) {
            (void)set_enable("yes");  // best effort: the failure is already reported
            return -1;
        }
        (void)run_connection_script(kStop);  // a link already down is no failure
        return 0;
    }
    VLIBC_ARG_CHECK_TEXT(false, "(op == 1 || op == 0)", -1);
    return -1;
}

extern "C" int VELMServicePPPoEConfSet(const VELM_PPPOE_CONF *pPPPoEConf) {
    if (!pPPPoEConf || !usable_device(pPPPoEConf->szDevice) || !usable_user(pPPPoEConf->szUser) ||
        !usable_password(pPPPoEConf->szPassword)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // The device and user name go into "/etc/ppp/pppoe.conf", the secret
    // into "/etc/ppp/pap-secrets": a step that fails puts the settings file
    // back as it was, so the two never name different users.
    velm::SavedFile settings(VELM_PPPOE_CONF_FILE, kVelmSourceName);
    if (!settings.read()) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", kVelmSourceName, __LINE__, VELM_PPPOE_CONF_FILE);
        return -1;
    }
    const int result = write_settings(*pPPPoEConf);
    if (result != 0 && !settings.put_back()) {
        const int code = VLIBCErrGet();
        syslog(LOG_ERR, "%s (%d) Failed to put back %s", kVelmSourceName, __LINE__, VELM_PPPOE_CONF_FILE);
        VLIBC_ERR_SET(code);
    }
    return result;
}

extern "C" int VELMServicePPPoEConfGet(VELM_PPPOE_CONF *pPPPoEConf) {
    if (!pPPPoEConf) {
        syslog(LOG_ERR, "%s (%d) bad parameter PPPoEConf", kVelmSourceName, __LINE__);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::memset(pPPPoEConf, 0, sizeof(*pPPPoEConf));
    if (VLIBCFileGetKeyValue(VELM_PPPOE_CONF_FILE, "ETH", pPPPoEConf->szDevice, sizeof(pPPPoEConf->szDevice), 0) <= 0) {
        if (VLIBCErrGet() == 0) VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        VELM_LOG(LOG_ERR, "Failed to get PPPoE ETH setting." VELM_ERR_FMT, VELM_ERR_ARGS);
        pPPPoEConf->szDevice[0] = '\0';
        return -1;
    }
    char user[kEscapedMax + 1] = "";
    if (VLIBCFileGetKeyValue(VELM_PPPOE_CONF_FILE, "USER", user, sizeof(user), 0) <= 0 || !user[0]) return 0;
    std::strncpy(pPPPoEConf->szUser, unescape(user).c_str(), sizeof(pPPPoEConf->szUser) - 1);

    velm::UniqueFile in(std::fopen(VELM_PAP_SECRETS, "re"));
    if (!in) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s", kVelmSourceName, __LINE__, VELM_PAP_SECRETS);
        return VLIBC_FAIL(VELMERR_OPEN);
    }
    char buf[kLineMax + 1];
    while (std::fgets(buf, sizeof(buf), in.get())) {
        if (buf[0] == '#') continue;
        const char *star = std::strchr(buf, '*');
        if (!star) continue;
        if (trimmed(std::string(buf, static_cast<size_t>(star - buf))) != user) continue;
        std::strncpy(pPPPoEConf->szPassword, secret_of(star + 1).c_str(), sizeof(pPPPoEConf->szPassword) - 1);
        break;
    }
    return 0;
}

extern "C" int VELMServicePPPoEStatusGet(int bFix) {
    const unsigned mode = bFix ? VLIBC_LOCK_MODE_EXCLUSIVE : VLIBC_LOCK_MODE_SHARED;
    if (VLIBCFileLock(VLIBC_LOCK_VELMINFO | mode, kLockTimeout) != 0) return -1;
    int result = 0;
    bool stop_connection = false;
    char value[32] = "";
    int r = VLIBCFileGetKeyValue(kSettings, "pppoe_enable", value, sizeof(value), 0);
    if (r < 0) {
        result = -1;
    } else if (r > 0) {
        int running = VLIBCPs(kConnectProcess, nullptr, 0);
        if (running < 0) {
            result = -1;
        } else if (strncasecmp(value, "yes", 4) == 0) {
            result = running > 0 ? 1 : 0;
            if (!running && bFix && VLIBCFileSetKeyValue(kSettings, "pppoe_enable", "no", "%s=\"%s\"\n") < 0) result = -1;
        } else if (running > 0) {
            stop_connection = true;
        }
    }
    if (VLIBCFileUnlock(VLIBC_LOCK_VELMINFO) != 0) return -1;
    // The connection script is an outside program that may read or change
    // the settings: it runs once the settings lock is given back. The state
    // asked for is "no" either way.
    if (stop_connection) (void)run_connection_script(kStop);
    return result;
}
