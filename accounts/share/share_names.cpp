// Share names: legal and refused names, special names and sections.
#include <strings.h>

#include <cstring>
#include <string_view>

#include "common/diag.h"
#include "common/name_check.h"
#include "internal.h"
#include "velm/core/unicode.h"

VELM_SOURCE_NAME("share_names");

namespace {

constexpr const char *kSpecial[] = {"homes", "web", "music", "video", "photo", "NetBackup", "surveillance"};
constexpr const char *kMediaIndexed[] = {"photo", "video", "music", "homes"};
constexpr const char *kRefused[] = {"home", "printers", "global", "lost+found"};
constexpr const char *kReservedSections[] = {"global", "home", "printers"};

// Compares without regard to case. The array's length is deduced, so a list can grow without a
// count to maintain.
template <size_t N>
bool in(const char *const (&names)[N], const char *name) {
    for (const char *n : names) {
        if (strcasecmp(n, name) == 0) return true;
    }
    return false;
}

bool allowed_ascii(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

extern "C" int VELMShareNameIsLegal(const char *szName) {
    if (!szName || !*szName) return 0;
    // The limit counts characters, not bytes: "é" takes two bytes but counts once. A count below 1
    // also refuses the name.
    const int chars = VLIBCUnicodeUTF8StrCountChar(szName);
    if (chars < 1 || chars > VELM_SHARE_NAME_MAX) return 0;
    const size_t len = std::strlen(szName);
    // The empty name was refused above, so len is at least 1 and len - 1 is a valid index.
    if (szName[0] == ' ' || szName[0] == '-' || szName[len - 1] == ' ') return 0;
    for (const char *p = szName; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Bytes from 0x80 up belong to multibyte UTF-8 characters and pass. ASCII is held to the
        // list, so "a/b" fails at the slash.
        if (c < 0x80 && !allowed_ascii(c)) return 0;
    }
    return 1;
}

// Stricter than VELMShareNameIsLegal: the name must also work as a folder name and not be a
// refused one in any case, so "Home" fails too.
extern "C" int VELMShareNameIsValid(const char *szName) {
    if (VELMShareNameIsLegal(szName) != 1) return 0;
    // A share's name is the last component of its folder: a leading dot
    // would make it hidden, or "." and ".." the volume itself or its parent.
    if (!velm::safe_name(szName)) return 0;
    return in(kRefused, szName) ? 0 : 1;
}

extern "C" int VELMShareIsSpecialName(const char *szName) { return szName && in(kSpecial, szName) ? 1 : 0; }

// VELMShareUpdate ORs this into the wanted status, so an update cannot take the media bit from
// these names.
extern "C" int VELMShareDefaultStatusGet(const char *szName) {
    return szName && in(kMediaIndexed, szName) ? VELM_SHARE_STATUS_MEDIAINDEX : 0;
}

extern "C" int VELMShareSectionTypeGet(const char *szName) {
    if (!szName) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    return in(kReservedSections, szName) ? 1 : 0;
}

extern "C" int VELMShareParseSectionName(const char *szSection, char *szBuf, int cbBuf) {
    if (!szSection || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    std::string_view text(szSection);
    // Cuts after the first opening bracket, then before the last closing one in what remains: "
    // [photo] " gives "photo" and "[a]b]" gives "a]b". Text without brackets is copied whole.
    if (const size_t open = text.find('['); open != std::string_view::npos) text.remove_prefix(open + 1);
    if (const size_t close = text.rfind(']'); close != std::string_view::npos) text = text.substr(0, close);
    if (!velm::share::copy_out(text, szBuf, cbBuf)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    return 0;
}
