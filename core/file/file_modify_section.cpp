/*
 * Replaces or removes one section while copying the file through a rewrite. At the matching header
 * the new section is written, or nothing for a removal; the old lines below it are then dropped up
 * to the next header.
 */
#include <string>

#include "common/diag.h"
#include "core/internal.h"

VELM_SOURCE_NAME("file_modify_section");

using namespace velm::core;

extern "C" int VLIBCFileModifySection(const char *szFile, const char *szSection, const char *szNewName,
                                      VLIBCSzHash *pHash, int mode, const char *szFormat) {
    // Only the low bit of mode counts; without it the new name, the hash and the format are
    // neither checked nor used.
    const bool rewrite = mode & 1;
    const char *name = szNewName ? szNewName : szSection;
    if (!szFile || !szSection ||
        (rewrite && (is_bad_section_name(name) || hash_breaks_section(pHash) ||
                     (szFormat && !is_line_format(szFormat))))) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    Rewrite rw(szFile);
    if (!rw.open()) return -1;
    std::string text;
    bool inside = false;
    int matched = rw.each_line(
        [&](std::string_view line) {
            text.assign(line);
            const int size = static_cast<int>(text.size());
            if (VLIBCFileMatchSection(text.c_str(), size, szSection) == 1) {
                // Runs at each matching header, so a section that occurs twice is written twice.
                // Comments kept from the old section land below the new pairs.
                if (rewrite && write_section(rw.out(), name, pHash, szFormat, true) < 0) return -1;
                inside = true;
                return 1;
            }
            if (VLIBCFileLineIsSection(text.c_str(), size) == 1)
                inside = false;
            else if (inside && !is_comment_line(line))
                return 0;  // the section's old pairs and blank lines go
            write_text(rw.out(), line);
            return 0;
        },
        VELMERR_READ);
    return matched < 0 ? -1 : rw.finish(matched > 0 ? 1 : 0);
}

// Refuses a null hash, which VLIBCFileModifySection itself lets through to the writer.
extern "C" int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName,
                                   VLIBCSzHash *pHash, const char *szFormat) {
    if (!pHash) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    return VLIBCFileModifySection(szFile, szSection, szNewName, pHash, 1, szFormat);
}

// The section's comment lines stay in the file and then stand below whatever came before its
// header.
extern "C" int VLIBCFileRemoveSection(const char *szFile, const char *szSection) {
    return VLIBCFileModifySection(szFile, szSection, nullptr, nullptr, 0, nullptr);
}
