/*
 * Clears the default flag on entries of a JSON folder list and names those that sit at one of
 * three known top-level paths. The list is changed in memory and written back only if some entry
 * changed, so a second run finds no flag set and leaves the file alone.
 */
#include <json-c/json.h>

#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/json_owner.h"
#include "common/rewrite.h"
#include "velm/migration.h"

VELM_SOURCE_NAME("updater_lib");

namespace {

constexpr char kConf[] = "/usr/velm/etc/index_folder.conf";

// Turns one default folder into an ordinary one named after its place.
bool convert(json_object *folder) {
    json_object *is_default = nullptr;
    if (!json_object_is_type(folder, json_type_object) || !json_object_object_get_ex(folder, "default", &is_default) ||
        !json_object_is_type(is_default, json_type_boolean) || !json_object_get_boolean(is_default))
        return false;
    // Replacing the value releases the old one, so is_default must not be used after this.
    json_object_object_add(folder, "default", json_object_new_boolean(0));
    json_object *path = nullptr;
    if (json_object_object_get_ex(folder, "path", &path) && json_object_is_type(path, json_type_string)) {
        const char *p = json_object_get_string(path);
        // Only an exact match counts: "/music" gets the name "music", while "/music/rock" keeps
        // its name and just loses the flag.
        for (const char *name : {"music", "photo", "video"})
            if (p[0] == '/' && std::strcmp(p + 1, name) == 0) json_object_object_add(folder, "name", json_object_new_string(name));
    }
    return true;
}

}  // namespace

// The media indexer's default folders become ordinary folders. A list that
// could not be written back fails the step; the next run converts it.
extern "C" int UpdateIndexFolderConf(void) {
    velm::JsonOwner root(json_object_from_file(kConf));
    // A missing file and one that does not parse both give null here, and both count as nothing to
    // do.
    if (!root || !json_object_is_type(root.get(), json_type_array)) {
        VELM_LOG(LOG_INFO, "No index folder list to convert");
        return 0;
    }
    bool changed = false;
    const size_t n = json_object_array_length(root.get());
    // convert() stands first so that it runs for each entry; after "changed ||" it would be
    // skipped once one had changed.
    for (size_t i = 0; i < n; ++i) changed = convert(json_object_array_get_idx(root.get(), i)) || changed;
    if (!changed) return 0;
    // The text belongs to root and stays valid only while root lives unmodified.
    const char *text = json_object_to_json_string_ext(root.get(), JSON_C_TO_STRING_PRETTY);
    velm::Rewrite::Options options;
    options.mode = velm::Rewrite::kKeepMode;
    options.source = kVelmSourceName;
    if (!text || velm::Rewrite::replace(kConf, text, velm::Rewrite::Missing::Fail, options) != 0) {
        VELM_LOG(LOG_ERR, "Failed to write [%s]", kConf);
        return -1;
    }
    return 0;
}
