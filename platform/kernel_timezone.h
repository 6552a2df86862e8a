// The kernel's time zone, as settimeofday(2) sets it.
#pragma once

namespace velm::platform {

// Sets the kernel's time zone (minutes west of UTC, daylight-saving
// correction type); 0, or -1 with errno. On the appliance this is the real
// call. Elsewhere this machine's kernel is left alone: inside the sandbox the
// last request is recorded in the control file "kernel_timezone" as
// "<minutes west>\t<dst time>\n", and a fault injected for request
// "settimeofday" (device "") makes the call fail.
int set_kernel_timezone(int minutes_west, int dst_time);

}  // namespace velm::platform
