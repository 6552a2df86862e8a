// The owner of a json-c object (one reference, dropped with json_object_put),
// apart from owners.h so that only the json-c users see json-c's headers.
#pragma once

#include <json-c/json.h>

#include "common/owners.h"

namespace velm {

struct JsonPut {
    void operator()(json_object *obj) const { json_object_put(obj); }
};
using JsonOwner = Owner<json_object, JsonPut>;

}  // namespace velm
