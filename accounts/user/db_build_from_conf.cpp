/*
 * Turns a colon-separated text file into database records keyed by the upper-cased first field,
 * one line at a time. Each accepted line goes to the caller's handler, or is stored whole when
 * there is none. Malformed lines are logged and skipped, while a failed store ends the build.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/lines.h"
#include "common/owners.h"
#include "common/diag.h"
#include "internal.h"
#include "velm/core/unicode.h"

VELM_SOURCE_NAME("db_build_from_conf");

namespace {

constexpr int kMaxKey = 1024;

// One more than the number of colons, so "a:x:5" has 3 fields and empty fields count too.
int count_fields(const char *line) {
    int fields = 1;
    for (const char *p = strchr(line, ':'); p != nullptr; p = strchr(p + 1, ':')) ++fields;
    return fields;
}

}  // namespace

int VELMDbBuildFromConf(VLIBC_BDB *pdb, const char *szFilename, int numFields, VELM_DB_LINE_HANDLER pfnHandler,
                        void *pArg) {
    VLIBC_ARG_NONNULL(pdb, -1);
    VLIBC_ARG_NONNULL(szFilename, -1);
    velm::UniqueFile fp(fopen(szFilename, "re"));
    if (!fp) return VLIBC_FAIL(VELMERR_OPEN);
    velm::LineReader reader(fp.get());
    size_t length;
    while (char *line = reader.next_text(&length)) {
        // Skipping '#' lines also keeps next-id marker lines out of the records.
        if (length == 0 || line[0] == '#') continue;
        if (count_fields(line) < numFields) {
            VELM_LOG(LOG_ERR, "Format error in %s, skip this line", szFilename);
            continue;
        }
        // The key: the first field, upper-cased, with its NUL.
        const size_t name_length = strcspn(line, ":");
        const char saved = line[name_length];
        // Ends the text at the name for the conversion only; the colon must be back before the
        // full line is stored.
        line[name_length] = '\0';
        char key[kMaxKey];
        const int key_length = VLIBCUnicodeUTF8StrUpper(line, key, sizeof(key));
        line[name_length] = saved;
        if (key_length < 0 || key_length >= kMaxKey) {
            VELM_LOG(LOG_ERR, "Format error in %s, skip this line", szFilename);
            continue;
        }
        const int cb_line = static_cast<int>(length + 1);
        // Key and value lengths include the NUL, as the lookups expect. Only a negative handler
        // result stops the build; 0 lets it go on to the next line.
        const int ret = pfnHandler ? pfnHandler(pdb, key, key_length + 1, line, cb_line, pArg)
                                   : (VLIBCBdbSet(pdb, key, key_length + 1, line, cb_line) == 0 ? 1 : -1);
        if (ret < 0) {
            VELM_LOG(LOG_ERR, "Insert DB failed " VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}
