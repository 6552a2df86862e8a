/*
 * Builds the plug-in handle for one event. VLIBPluginInit looks up the version its category
 * requires, then load_scripts walks the script directories and load_folder adds each script that
 * script_fits accepts. Accepting a script means running it to ask for its version, so initialising
 * already starts outside programs. The caller receives the handle only when the whole load
 * succeeded.
 */
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/owners.h"
#include "common/diag.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/core/str.h"
#include "velm/services/plugin.h"

VELM_SOURCE_NAME("plugin_init");

namespace {

// The module version that a category's scripts must report: the same major,
// a minor no greater.
struct Category {
    std::string_view name;
    int major;
    int minor;
};

constexpr std::array<Category, 10> kCategories{{
    {"share", 2, 0},
    {"user", 1, 0},
    {"service", 1, 0},
    {"net", 1, 0},
    {"group", 1, 0},
    {"task_scheduler", 1, 0},
    {"ywk_client", 1, 0},
    {"dirsvs", 1, 0},
    {"qrv", 1, 0},
    {"volume", 1, 0},
}};

// The system folder comes first, so its scripts stand first in the list and VLIBPluginAction runs
// them first.
constexpr std::array<const char *, 2> kScriptDirs{VLIB_PLUGIN_SYSTEM_DIR, VLIB_PLUGIN_PACKAGE_DIR};

constexpr int kInitialStrSpace = 1024;
constexpr size_t kMaxPath = 4095;

const Category *find_category(std::string_view name) {
    for (const Category &category : kCategories) {
        if (category.name == name) return &category;
    }
    return nullptr;
}

bool script_fits(const std::string &path, const Category &category) {
    // This test comes before the version query because the query executes the file.
    if (!VLIBCFileIsRegular(path.c_str())) return false;
    std::optional<std::string> line = velm::plugin::script_version_line(path);
    if (!line) return false;
    VLIBCStrTrimSpace(line->data(), nullptr);
    int major = 0, minor = 0;
    // For "share", which asks for 2.0, a script reporting 2.0 is accepted, while 2.1 fails on the
    // minor and 1.0 on the major.
    return velm::plugin::parse_module_version(line->c_str(), major, minor) && major == category.major &&
           minor <= category.minor;
}

// Appends the accepted scripts of one event folder; a folder that is not a
// directory contributes nothing. 0 or -1 with the error record set.
int load_folder(const std::string &folder, const Category &category, VLIB_PLUGIN &plugin) {
    if (!VLIBCFileCheckDir(folder.c_str())) return 0;
    velm::SzListOwner names(VLIBCSzListAlloc(kInitialStrSpace));
    if (!names) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    const int listed = VLIBCFileEnumDir(folder.c_str(), nullptr, names.addr(), VLIBC_LINE_ENUM_FILE);
    if (listed < 0) {
        VELM_LOG(LOG_ERR, "Plugin file enum fail!:%s" VELM_ERR_FMT, folder.c_str(), VELM_ERR_ARGS);
        return -1;
    }
    for (int i = 0; i < names->nItem; ++i) {
        const std::string path = folder + "/" + VLIBCSzListGet(names.get(), i);
        // An unfit script is passed over without an error, so one bad file does not block the
        // event's others.
        if (!script_fits(path, category)) continue;
        if (VLIBCSzListPush(&plugin.pScriptList, path.c_str()) < 0) return -1;
    }
    return 0;
}

int load_scripts(const char *szEvent, const Category &category, VLIB_PLUGIN &plugin) {
    // The two allocations made in VLIBPluginInit are checked here, before anything uses them.
    if (!plugin.pScriptList || !plugin.pArgHash) return VLIBC_FAIL(VELMERR_BUFFER_SMALL);
    if (!szEvent) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    for (const char *dir : kScriptDirs) {
        const std::string folder = std::string(dir) + "/" + szEvent;
        // A longer name would not name the event's folder.
        if (folder.size() > kMaxPath) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        if (load_folder(folder, category, plugin) < 0) return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VLIBPluginInit(const char *szCategory, const char *szEvent, VLIB_PLUGIN **ppPlugin) {
    // Declared before the owner, this is destroyed after it, so the caller's error code comes back
    // even if freeing the handle changed it. Callers learn of a failure from the -1; the code
    // itself serves the log line.
    VELM_PLUGIN_KEEP_ERR_CODE();
    if (!ppPlugin) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Callers that free the handle after a failure then free nothing.
    *ppPlugin = nullptr;
    const Category *category = szCategory ? find_category(szCategory) : nullptr;
    if (!category) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    velm::PluginOwner plugin(static_cast<VLIB_PLUGIN *>(calloc(1, sizeof(VLIB_PLUGIN))));
    if (plugin) {
        plugin->pScriptList = VLIBCSzListAlloc(kInitialStrSpace);
        plugin->pArgHash = VLIBCSzHashAlloc(kInitialStrSpace);
    } else {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
    }
    // The null test must come first, since the handle is dereferenced for the call.
    if (!plugin || load_scripts(szEvent, *category, *plugin) < 0) {
        VELM_LOG(LOG_ERR, "Plugin init Failed (envent %s) " VELM_ERR_FMT, szEvent ? szEvent : "(null)",
                 VELM_ERR_ARGS);
        return -1;
    }
    // Set last: VLIBPluginAction returns 0 without running anything while this is 0.
    plugin->bReady = 1;
    *ppPlugin = plugin.release();
    return 0;
}
