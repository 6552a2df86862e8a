#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "core/internal.h"
#include "velm/core/eventtext.h"

VELM_SOURCE_NAME("event_text_get");

namespace {

// Texts by event code, whole sections at a time, for the life of the process.
// A code looked for and not found is kept with an empty text.
VLIBCSzHash *g_cache = nullptr;

// The cached text of the key, reading its section on a miss; null when the
// event has no text.
const char *lookup(const char *key, const char *section, const char *path) {
    if (const char *text = VLIBCSzHashGetValue(g_cache, key)) return text;
    if (velm::core::read_section_pairs(path, section, &g_cache) <= 0) {
        syslog(LOG_ERR, "section %s not found in %s", section, path);
        return nullptr;
    }
    if (const char *text = VLIBCSzHashGetValue(g_cache, key)) return text;
    VLIBCSzHashSetValue(&g_cache, key, "");
    syslog(LOG_ERR, "event %s not found in %s", key, section);
    return nullptr;
}

}  // namespace

extern "C" char *VELMEventTextGet(uint32_t code, const char *szLang, const char *szArg1, const char *szArg2,
                                  const char *szArg3, const char *szArg4) {
    // The language is a directory name of the catalogue, nothing more.
    if (!velm::core::is_plain_name(szLang)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    char path[128], key[16], section[16];
    int n = std::snprintf(path, sizeof path, "/usr/velm/velmsdk/texts/%s/events", szLang);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return nullptr;
    }
    std::snprintf(key, sizeof key, "%X", static_cast<unsigned>(code));
    std::snprintf(section, sizeof section, "%X", static_cast<unsigned>(code & 0xFFF00000u));

    if (!g_cache && !(g_cache = VLIBCSzHashAlloc(2048))) {
        syslog(LOG_ERR, "malloc event hash failed");
        return nullptr;
    }
    const char *text = lookup(key, section, path);
    if (!text || !*text) return nullptr;

    // Each placeholder @1..@4 with a non-empty argument is replaced; the
    // result is sized for every replacement.
    const char *args[4] = {szArg1, szArg2, szArg3, szArg4};
    std::string result;
    for (const char *p = text; *p; ++p) {
        if (p[0] == '@' && p[1] >= '1' && p[1] <= '4') {
            const char *arg = args[p[1] - '1'];
            if (arg && *arg) {
                result += arg;
                ++p;
                continue;
            }
        }
        result += *p;
    }
    char *out = static_cast<char *>(std::calloc(result.size() + 1, 1));
    if (!out) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(out, result.data(), result.size());
    return out;
}
