// Version files: the installed system's reader and the package's reader agree
// on the same text, a version they accept is a real one (build number set,
// version above 99 and made of major and minor), the record written back as
// a version file reads back the same, and the dotted-version order is
// antisymmetric.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "velm/core/file.h"
#include "velm/updater/version.h"

using namespace velm::fuzz;

namespace {

constexpr const char *kName = "version";

template <typename Version>
void check_accepted(const Version &v) {
    if (std::memchr(v.unique, '\0', sizeof v.unique) == nullptr) fail(kName, "model identity not terminated");
    if (v.buildnumber == 0 || v.version <= 99 || v.version != v.major * 100 + v.minor % 100)
        fail(kName, "accepted version is not a real one");
}

bool same(const UPDT_PATCH_VERSION &a, const UPDT_PATCH_VERSION &b) {
    return std::strcmp(a.unique, b.unique) == 0 && a.major == b.major && a.minor == b.minor &&
           a.buildphase == b.buildphase && a.buildnumber == b.buildnumber && a.version == b.version &&
           a.extractsize == b.extractsize && a.packageextractsize == b.packageextractsize &&
           a.indexdbextractsize == b.indexdbextractsize && a.velmtromekimgextractsize == b.velmtromekimgextractsize;
}

// The package record written back with the key/value writer; false when the
// writer refuses a value (a line break inside).
bool write_back(const UPDT_PATCH_VERSION &v, const std::string &path) {
    const std::string numbers[][2] = {
        {"majorversion", std::to_string(v.major)},
        {"minorversion", std::to_string(v.minor)},
        {"buildphase", std::to_string(v.buildphase)},
        {"buildnumber", std::to_string(v.buildnumber)},
        {"extractsize", std::to_string(v.extractsize)},
        {"packageextractsize", std::to_string(v.packageextractsize)},
        {"indexdbextractsize", std::to_string(v.indexdbextractsize)},
        {"velmtromekimgextractsize", std::to_string(v.velmtromekimgextractsize)},
    };
    if (VLIBCFileSetKeyValue(path.c_str(), "unique", v.unique, "%s=\"%s\"\n") != 0) return false;
    for (const auto &[key, value] : numbers)
        if (VLIBCFileSetKeyValue(path.c_str(), key.c_str(), value.c_str(), "%s=\"%s\"\n") != 0)
            fail(kName, "a number was refused");
    return true;
}

void check_order(std::string_view text) {
    const size_t cut = text.find('\n');
    const std::string a(text.substr(0, cut)), b(cut == std::string_view::npos ? "" : text.substr(cut + 1, 64));
    const char *as = a.c_str(), *bs = b.c_str();  // cut at the first NUL, as a caller's string would be
    const int ab = UPDTCompareVersionString(as, bs), ba = UPDTCompareVersionString(bs, as);
    if (ab < -1 || ab > 1 || ab != -ba) fail(kName, "version order not antisymmetric");
    if (UPDTCompareVersionString(as, as) != 0) fail(kName, "a version differs from itself");
}

}  // namespace

int velm_fuzz_version(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    check_order(text.substr(0, 200));

    ScratchDir root;
    root.put("VERSION", text);
    root.make_dir("etc.defaults");
    root.put("etc.defaults/VERSION", text);
    root.put("etc.defaults/velminfo.conf", text);

    UPDT_PATCH_VERSION patch{};
    patch.major = -7;  // must stay as it was on failure
    int patch_err = -1;
    const int patch_result = UPDTGetPatchVersion(root.path().c_str(), &patch, &patch_err);
    UPDT_SYS_VERSION sys{};
    sys.major = -7;
    int sys_err = -1;
    const int sys_result = UPDTGetSysVersion(root.path().c_str(), &sys, &sys_err);

    if (patch_result == 0 ? patch_err != 0 : patch_result != -1 || (patch_err != 7 && patch_err != 9) || patch.major != -7)
        fail(kName, "package reader's result");
    if (sys_result == 0 ? sys_err != 0 : sys_result != -1 || (sys_err != 6 && sys_err != 8) || sys.major != -7)
        fail(kName, "system reader's result");
    if (sys_result == 0) check_accepted(sys);
    if (patch_result != 0) return 0;
    check_accepted(patch);
    if (sys_result == 0 &&
        (std::strcmp(sys.unique, patch.unique) != 0 || sys.major != patch.major || sys.minor != patch.minor ||
         sys.buildphase != patch.buildphase || sys.buildnumber != patch.buildnumber || sys.version != patch.version))
        fail(kName, "system and package readers disagree on the same text");

    ScratchDir again;
    if (!write_back(patch, again.put("VERSION", ""))) return 0;
    UPDT_PATCH_VERSION reread{};
    int err = -1;
    if (UPDTGetPatchVersion(again.path().c_str(), &reread, &err) != 0) fail(kName, "written version not read");
    if (!same(patch, reread)) fail(kName, "written version read back differently");
    return 0;
}
