// A simulated expansion-unit host for the tests: its "velm_pm_gpio" and
// "velm_pm_info" are FIFOs played by a thread of the test. Every value
// written to the GPIO file is logged and applied to a register model of the
// chip; each open of the information file is answered with the keys and, as
// "gpio", the register that the writes before it selected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace velm::test::ebox {

struct DeviceState {
    bool powered = true;
    unsigned fanFail = 0;  // one bit per fan
    unsigned psuFail = 0;  // bits 0 and 1
    unsigned modeSwitch = 0;
    unsigned out = 0;                 // 3726/3826: the output word
    unsigned reg17 = 0, reg20 = 0;    // 9705: the output registers
    int buzzerPulses = 0;
};

class Device {
public:
    Device(unsigned host, std::map<std::string, std::string> keys, bool chip9705)
        : dir_("/sys/class/scsi_host/host" + std::to_string(host) + "/"), keys_(std::move(keys)), chip9705_(chip9705) {
        make_dir(dir_);
        info_ = dir_ + "velm_pm_info";
        gpio_ = dir_ + "velm_pm_gpio";
        mkfifo(info_.c_str(), 0644);
        mkfifo(gpio_.c_str(), 0644);
        gpioFd_ = open(gpio_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        infoFd_ = open(info_.c_str(), O_RDWR | O_CLOEXEC);
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(notify_, info_.c_str(), IN_OPEN);
        thread_ = std::thread([this] { serve(); });
    }
    ~Device() {
        stop_ = true;
        thread_.join();
        close(infoFd_);
        close(gpioFd_);
        close(notify_);
    }

    // Every value written so far, in order; forgets them.
    std::vector<unsigned> take_writes() {
        std::lock_guard<std::mutex> lock(mutex_);
        drain();
        return std::exchange(writes_, {});
    }
    DeviceState state() {
        std::lock_guard<std::mutex> lock(mutex_);
        drain();
        return state_;
    }
    template <typename Change>
    void change(Change change) {
        std::lock_guard<std::mutex> lock(mutex_);
        drain();
        change(state_);
    }
    void set_key(const std::string &key, const std::string &value) {
        std::lock_guard<std::mutex> lock(mutex_);
        keys_[key] = value;
    }
    const std::string &dir() const { return dir_; }

private:
    // The information FIFO stays open for writing here, so a reader never
    // sees its end: each reader's open is answered with one whole record,
    // which its first read takes in full. Every key a test reads must exist.
    void serve() {
        pollfd p{notify_, POLLIN, 0};
        while (!stop_) {
            if (poll(&p, 1, 20) <= 0) continue;
            alignas(inotify_event) char buf[4096];
            const ssize_t n = read(notify_, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_OPEN) answer();
            }
        }
    }

    void answer() {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            drain();
            for (const auto &[k, v] : keys_) text += k + "=\"" + v + "\"\n";
            char gpio[32];
            std::snprintf(gpio, sizeof gpio, "gpio=\"0x%x\"\n", latched());
            text += gpio;
        }
        if (write(infoFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    }

    void drain() {
        char buf[4096];
        ssize_t n;
        while ((n = read(gpioFd_, buf, sizeof buf)) > 0) pending_.append(buf, static_cast<size_t>(n));
        // Values are written as "0x%x" one after another.
        size_t start;
        while ((start = pending_.find("0x")) != std::string::npos) {
            const size_t next = pending_.find("0x", start + 2);
            const std::string one = pending_.substr(start, next == std::string::npos ? std::string::npos : next - start);
            apply(static_cast<unsigned>(std::strtoul(one.c_str(), nullptr, 16)));
            pending_ = next == std::string::npos ? "" : pending_.substr(next);
        }
    }

    void apply(unsigned v) {
        writes_.push_back(v);
        if (!chip9705_) {
            if (v & 0x380) {
                selected_ = (v >> 7) & 7;
                return;
            }
            if ((state_.out & 0x40) && !(v & 0x40)) state_.powered = !state_.powered;
            if (!(state_.out & (1u << 13)) && (v & (1u << 13))) ++state_.buzzerPulses;
            state_.out = v;
            return;
        }
        const int reg = static_cast<int>((v >> 10) & 0xF) + 16;
        if (!(v & 0x200) && (v & 0x100)) {
            selected_ = reg;
            latched9705_ = reg9705(reg);
        }
        if (!(v & 0x100) && (v & 0x200)) {
            const unsigned data = v & 0xFF;
            if (reg == 17) {
                if (!(state_.reg17 & 0x20) && (data & 0x20)) ++state_.buzzerPulses;
                state_.reg17 = data;
            } else if (reg == 20) {
                if ((state_.reg20 & 0x10) && !(data & 0x10)) state_.powered = !state_.powered;
                state_.reg20 = data;
            }
        }
    }

    unsigned power_off_bit() const { return state_.powered ? 0 : 2; }

    unsigned reg3xxx(unsigned k) const {
        const unsigned out = state_.out;
        const unsigned fanStatus = state_.fanFail << 2 | power_off_bit();
        const unsigned echo = (out & 0x1F) << 2 | power_off_bit();
        const bool secondary = keys_.count("EMID") && keys_.at("EMID") != "0";
        switch (k) {
            case 1: return fanStatus;
            case 6: return secondary ? echo : fanStatus;
            case 3: return echo;
            case 4:
                return (state_.fanFail & 1) | power_off_bit() | ((out >> 5) & 1) << 3 | ((out >> 10) & 1) << 4 |
                       state_.psuFail << 5;
            case 5: return ((out >> 11) & 3) << 2 | ((out >> 15) & 1) << 4 | state_.modeSwitch << 5;
            default: return 0;
        }
    }

    unsigned reg9705(int k) const {
        switch (k) {
            case 17: return state_.reg17;
            case 18: return state_.fanFail | (state_.powered ? 0x20u : 0u) | state_.psuFail << 6;
            case 19: return state_.modeSwitch;
            case 20: return state_.reg20;
            default: return 0;
        }
    }

    unsigned latched() const { return chip9705_ ? latched9705_ : reg3xxx(selected_); }

    std::string dir_, info_, gpio_;
    std::map<std::string, std::string> keys_;
    bool chip9705_;
    int gpioFd_ = -1;
    int notify_ = -1;
    int infoFd_ = -1;
    std::string pending_;
    std::vector<unsigned> writes_;
    DeviceState state_;
    unsigned selected_ = 0;
    unsigned latched9705_ = 0;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace velm::test::ebox
