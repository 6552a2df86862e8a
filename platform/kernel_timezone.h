// The kernel's time zone, as settimeofday(2) sets it.
#pragma once

namespace velm::platform {

// Sets the kernel's time zone (minutes west of UTC, daylight-saving
// correction type); 0, or -1 with errno. On the appliance this is the real
// call; elsewhere this machine's kernel is left alone (a simulated appliance
// records the request, see sim/devices).
int set_kernel_timezone(int minutes_west, int dst_time);

}  // namespace velm::platform
