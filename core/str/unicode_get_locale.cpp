/*
 * Reports the process locale, always the empty name, and checks a requested locale against a fixed
 * list. The name is matched exactly, so "en" fails while "en_US" passes.
 */
#include <array>
#include <string_view>

#include "core/internal_strings.h"

VELM_SOURCE_NAME("unicode_get_locale");

namespace {

constexpr std::array<std::string_view, 11> kLocales = {
    "", "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

// The process works in the root locale.
constexpr const char *kProcessLocale = "";
bool gLocaleSet = false;

bool accepted(std::string_view name) {
    for (auto known : kLocales)
        if (known == name) return true;
    return false;
}

}  // namespace

int VLIBCUnicodeGetLocale(const char *szLocale, const char **pszName) {
    VLIBC_REQUIRE(pszName, -1);
    *pszName = kProcessLocale;
    if (!gLocaleSet) gLocaleSet = accepted(kProcessLocale);
    if (!szLocale) return 1;
    // *pszName is already set here, so it is valid even on failure.
    if (!accepted(szLocale)) return VLIBC_FAIL(VELMERR_NOT_FOUND);
    return 1;
}
