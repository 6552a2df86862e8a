// The member rules of a service file and the checked load.
#include <fcntl.h>

#include <cerrno>

#include "common/diag.h"
#include "internal.h"

VELM_SOURCE_NAME("servicecfg_validate");

namespace velm::servicecfg {
namespace {

// One expected member: where it sits, its JSON type and whether its absence breaks the file. A
// parent is looked up directly under the top object, so rules reach two levels deep at most.
struct MemberRule {
    const char *name;
    const char *parent;  // null: the top object
    json_type type;
    bool required;
};

// In the order the rules are checked; the first broken one is reported.
constexpr MemberRule kRules[] = {
    {"display_name", nullptr, json_type_string, false},
    {"ip_sensitive", nullptr, json_type_string, false},
    {"mtu_sensitive", nullptr, json_type_string, false},
    {"hostname_sensitive", nullptr, json_type_string, false},
    {"user_controllable", nullptr, json_type_string, false},
    {"support_one_click_enable", nullptr, json_type_string, false},
    {"auto_start", nullptr, json_type_string, true},
    {"volume", "required_resource", json_type_array, false},
    {"share", "required_resource", json_type_array, false},
    {"custom", "required_resource", json_type_array, false},
    {"init_job_map", nullptr, json_type_object, true},
    {"upstart", "init_job_map", json_type_array, true},
    {"sysv", "init_job_map", json_type_array, false},
    {"required_velmservice", nullptr, json_type_array, false},
    {"conflict_velmservice", nullptr, json_type_array, false},
    {"firewall_section_map", nullptr, json_type_array, false},
};

// The name printed for the top object when it is not an object.
constexpr char kTopName[] = "root";

template <typename... Args>
void note(printbuf *msg, const char *fmt, Args... args) {
    if (msg) sprintbuf(msg, fmt, args...);
}

// Always gives false, so a caller can report and return in one statement. The format must take
// exactly one string, the name.
bool broken(printbuf *msg, const char *fmt, const char *name) {
    note(msg, fmt, name);
    VLIBC_ERR_SET(VELMERR_FORMAT);
    return false;
}

}  // namespace

// Stops at the first broken rule and ignores members that no rule names. With auto_start a string
// and init_job_map an empty object, the upstart rule finds its parent but no key and reports
// "required key [upstart] not exist".
bool validate_object(json_object *root, printbuf *msg) {
    for (const MemberRule &rule : kRules) {
        json_object *parent = root;
        if (rule.parent) {
            parent = json_object_object_get(root, rule.parent);
            if (!parent) {
                // Without required_resource, the volume, share and custom rules all pass here.
                if (!rule.required) continue;
                return broken(msg, "required object [%s] is not exist", rule.parent);
            }
        }
        // The first rule has no parent, so a root that is not an object fails here before any
        // member is looked up.
        if (!json_object_is_type(parent, json_type_object))
            return broken(msg, "[%s] is not a json type object", rule.parent ? rule.parent : kTopName);
        json_object *member = json_object_object_get(parent, rule.name);
        // json-c also returns a null pointer for a JSON null, so "auto_start": null counts as
        // missing.
        if (!member) {
            if (!rule.required) continue;
            return broken(msg, "required key [%s] not exist", rule.name);
        }
        if (!json_object_is_type(member, rule.type)) return broken(msg, "[%s] json type is not correct", rule.name);
        // Even an optional array must hold an item once present: leaving out "share" passes, an
        // empty "share" does not.
        if (rule.type == json_type_array && json_object_array_length(member) == 0)
            return broken(msg, "[%s] json array is empty", rule.name);
    }
    return true;
}

// The tree is returned only after opening, parsing and validation all succeed; otherwise the
// result is null, with the error set and the reason following the path in msg.
velm::JsonOwner load_valid(const char *path, printbuf *msg) {
    note(msg, "%s: ", path);
    velm::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved at once, because the calls below may change errno.
        bool missing = errno == ENOENT;
        note(msg, "%s", missing ? "not found config file." : "not accessable config file.");
        VLIBC_ERR_SET(missing ? VELMERR_NOT_EXIST : VELMERR_OPERATION);
        return nullptr;
    }
    velm::JsonOwner root(json_object_from_fd(fd.get()));
    if (!root) {
        note(msg, "%s", "is not a json format file.");
        VLIBC_ERR_SET(VELMERR_FORMAT);
        return nullptr;
    }
    if (!validate_object(root.get(), msg)) return nullptr;
    return root;
}

}  // namespace velm::servicecfg
