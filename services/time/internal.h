// Private paths and helpers of the time-zone and NTP operations.
#pragma once

namespace velm::timezone {

inline constexpr char kZoneDir[] = "/usr/share/zoneinfo/Timezone/";
inline constexpr char kZoneShortList[] = "/usr/share/zoneinfo/Timezone/tzlist";
inline constexpr char kLocaltime[] = "/etc/localtime";
inline constexpr char kShortZoneFile[] = "/etc/TZ";
inline constexpr char kClockFile[] = "/etc/sysconfig/clock";
inline constexpr char kSettingsFile[] = "/etc/velminfo.conf";
inline constexpr char kZoneKey[] = "timezone";
inline constexpr char kNtpConf[] = "/etc/ntp.conf";

// Longest zone name, and the read buffers of the short zone form and the
// clock file's UTC value (terminator included).
inline constexpr int kZoneNameMax = 255;
inline constexpr int kShortZoneSize = 80;
inline constexpr int kUtcValueSize = 64;

}  // namespace velm::timezone
