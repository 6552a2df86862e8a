// Path building shared by the extended-attribute path operations.
#include <cerrno>
#include <cstring>

#include "accounts/ea/internal.h"
#include "common/diag.h"
#include "velm/accounts/ea.h"

VELM_SOURCE_NAME("ea_path_helpers");

namespace velm::ea {

namespace {

// Position decides the check character, so reordering the table would change the names of entries
// already shortened. It holds no '/'.
constexpr std::string_view kCheckChars = "1234567890abcdefghijklmnopqrstuvwxyz-_=+';[]{}~`.!@#$%^&*() ";
static_assert(kCheckChars.size() == 60);
// A '.' this close to the end starts an extension that survives the cut.
constexpr size_t kExtensionWindow = 6;

}  // namespace

std::string shorten_name(std::string_view name) {
    if (name.size() <= VELM_EA_NAME_MAX) return std::string(name);
    const size_t cut = VELM_EA_NAME_MAX - 1;
    unsigned sum = 0;
    // The bytes from the cut on are summed: for a name one byte too long ending in "ab", 97 + 98 =
    // 195, and 195 % 60 = 15 picks 'f'.
    for (unsigned char c : name.substr(cut)) sum += c;
    const char check = kCheckChars[sum % kCheckChars.size()];

    std::string_view tail = name.substr(name.size() - kExtensionWindow);
    size_t dot = tail.find('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : tail.substr(dot);
    // Room for the extension comes out of the front part, so the result is exactly
    // VELM_EA_NAME_MAX bytes long.
    std::string out(name.substr(0, cut - extension.size()));
    out += check;
    out += extension;
    return out;
}

std::string dir_path(bool flat, std::string_view path) {
    std::string out(folder_part(path));
    out += VELM_EA_DIR_NAME;
    if (!flat) {
        out += '/';
        out += last_component(path);
    }
    return out;
}

bool copy_out(const std::string &text, char *buf, int size) {
    // The size must not be negative, as the cast would make it huge; VELMEADirPath and VELMEAPath
    // check that first.
    if (text.size() + 1 > static_cast<size_t>(size) || text.size() + 1 > kPathMax) {
        VLIBC_ERR_SET(VELMERR_EA_PATH_TOO_LONG);
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace velm::ea
