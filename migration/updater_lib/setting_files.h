// The appliance settings files the setting steps edit.
#pragma once

#include "velm/core/file.h"

namespace velm::migration {
inline constexpr char kSettings[] = "/etc/velminfo.conf";
inline constexpr char kSettingDefaults[] = "/etc.defaults/velminfo.conf";
inline constexpr char kQuotedLine[] = VLIBC_KEYVALUE_QUOTED_FORMAT;
}  // namespace velm::migration
