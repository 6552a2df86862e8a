// Waits and the clock. A simulated appliance may shorten waits; the time a
// wait skipped is added to now() so that loops waiting for a deadline still
// reach it.
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/platform.h"

namespace velm::platform {
namespace {

using Micros = std::chrono::microseconds;

void wait_for(Micros duration) {
    if (const StandIns *lent = stand_ins(); lent && lent->wait) duration = Micros(lent->wait(duration.count()));
    if (duration.count() <= 0) return;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
    struct timespec left {
        static_cast<time_t>(secs.count()), static_cast<long>((duration - secs).count() * 1000)
    };
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void sleep_seconds(unsigned seconds) { wait_for(std::chrono::seconds(seconds)); }
void sleep_milliseconds(unsigned milliseconds) { wait_for(std::chrono::milliseconds(milliseconds)); }
void sleep_microseconds(unsigned microseconds) { wait_for(Micros(microseconds)); }

time_t now() {
    time_t real = time(nullptr);
    const StandIns *lent = stand_ins();
    if (!lent || !lent->skipped_micros) return real;
    return real + static_cast<time_t>(lent->skipped_micros() / 1000000);
}

}  // namespace velm::platform
