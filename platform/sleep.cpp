// Waits and the clock. Inside the sandbox a test may speed waits up; the
// time a wait skipped is added to now() so that loops waiting for a
// deadline still reach it.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/control.h"
#include "platform/platform.h"

namespace velm::platform {
namespace {

using Micros = std::chrono::microseconds;

void real_wait(Micros duration) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
    struct timespec left {
        static_cast<time_t>(secs.count()), static_cast<long>((duration - secs).count() * 1000)
    };
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

long long skipped_micros() { return std::strtoll(control::read("clock").c_str(), nullptr, 10); }

void wait_for(Micros duration) {
    if (control::present()) {
        std::string factor_text = control::read("sleep");
        if (!factor_text.empty()) {
            long factor = std::strtol(factor_text.c_str(), nullptr, 10);
            Micros real = factor > 0 ? duration / factor : Micros(0);
            long long skipped = (duration - real).count();
            control::update("clock", [&](const std::string &content) {
                return std::to_string(std::strtoll(content.c_str(), nullptr, 10) + skipped) + "\n";
            });
            duration = real;
        }
    }
    if (duration.count() > 0) real_wait(duration);
}

}  // namespace

void sleep_seconds(unsigned seconds) { wait_for(std::chrono::seconds(seconds)); }
void sleep_milliseconds(unsigned milliseconds) { wait_for(std::chrono::milliseconds(milliseconds)); }
void sleep_microseconds(unsigned microseconds) { wait_for(Micros(microseconds)); }

time_t now() {
    time_t real = time(nullptr);
    if (!control::present()) return real;
    return real + static_cast<time_t>(skipped_micros() / 1000000);
}

}  // namespace velm::platform
