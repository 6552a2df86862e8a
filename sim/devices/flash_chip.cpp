#include "devices/flash_chip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "common/owners.h"
#include "devices/desc.h"

namespace velm::platform::sim {
namespace {

using velm::UniqueFd;

const std::string kChipDesc = std::string(kFlashChip) + ".desc";

// Opens without following a link at the path, closed on every path.
UniqueFd open_file(const std::string &path, int flags, mode_t mode = 0644) {
    return UniqueFd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool pwrite_all(int fd, const char *data, size_t length, off_t at) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, data, length, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// Reads up to `length` bytes at `at`; what lies past the end of the file
// reads as erased flash (0xFF).
bool pread_padded(int fd, char *data, size_t length, off_t at) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, data + done, length - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    std::fill(data + done, data + length, '\xFF');
    return true;
}

bool write_whole(const std::string &path, const std::string &bytes) {
    UniqueFd file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    return file && pwrite_all(file.get(), bytes.data(), bytes.size(), 0);
}

// A view's modification time while it equals its window on the chip: the
// simulator sets it after each of its own writes, and any other writer (dd,
// a test) leaves the present time instead, which is never this one. So one
// stat tells whether a program wrote to a view behind the simulator's back,
// however soon after the simulator's own write.
constexpr timespec kInStep{1, 0};

bool mark_in_step(int fd) {
    const timespec times[2] = {{0, UTIME_OMIT}, kInStep};
    return ::futimens(fd, times) == 0;
}

bool in_step(const Window &window) {
    struct stat st {};
    return ::stat(window.device.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == static_cast<off_t>(window.size) && st.st_mtim.tv_sec == kInStep.tv_sec &&
           st.st_mtim.tv_nsec == kInStep.tv_nsec;
}

struct Chip {
    bool present = false;
    uint32_t base = 0;
    uint64_t size = 0;
    std::string layout;  // renewed by every change of a partition's description
};

// The chip's description also carries its layout token as its modification
// time: the time of the change moved back by kStampShift, which no other
// writer leaves. So one stat tells a process whether the description it read
// is still the one, however soon it changed again.
constexpr time_t kStampShift = 1000000000;

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Chip chip() {
    Chip c;
    struct stat st {}, desc_st {};
    if (::stat(kFlashChip, &st) != 0 || !S_ISREG(st.st_mode)) return c;
    c.present = true;
    c.size = static_cast<uint64_t>(st.st_size);
    static std::mutex lock;
    static timespec seen{};
    static uint32_t base = 0;
    static std::string layout;
    const bool stamped = ::stat(kChipDesc.c_str(), &desc_st) == 0 && desc_st.st_mtim.tv_sec < kStampShift;
    std::lock_guard<std::mutex> guard(lock);
    if (!stamped || !same_time(desc_st.st_mtim, seen)) {
        const DeviceDesc desc = read_device_desc(kFlashChip);
        base = static_cast<uint32_t>(desc.number("base"));
        layout = desc.get("layout");
        seen = stamped ? desc_st.st_mtim : timespec{};
    }
    c.base = base;
    c.layout = layout;
    return c;
}

// The chip's description: its base and a layout token that no other layout
// had, also set as the file's modification time.
bool write_chip_desc(uint32_t base) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec stamp{now.tv_sec - kStampShift, now.tv_nsec};
    char text[96];
    const int n = std::snprintf(text, sizeof text, "base=0x%08X\nlayout=%lld.%09ld\n", base,
                                static_cast<long long>(stamp.tv_sec), stamp.tv_nsec);
    UniqueFd file = open_file(kChipDesc, O_WRONLY | O_CREAT | O_TRUNC);
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    return file && pwrite_all(file.get(), text, static_cast<size_t>(n), 0) && ::futimens(file.get(), times) == 0;
}

std::vector<Window> load_windows() {
    std::vector<Window> windows;
    for (int i = 0; i < kMaxFlashPartitions; ++i) {
        Window window;
        if (load_window("/dev/mtd" + std::to_string(i), window)) windows.push_back(window);
    }
    return windows;
}

// The partitions on the chip, kept per process until the chip's layout
// token changes: the descriptions are read again only after one changed,
// not on every block written.
std::vector<Window> windows_of(const Chip &c) {
    static std::mutex lock;
    static std::string layout;
    static std::vector<Window> windows;
    std::lock_guard<std::mutex> guard(lock);
    if (c.layout.empty() || c.layout != layout) {
        windows = load_windows();
        layout = c.layout;
    }
    return windows;
}

// Makes a partition's file show its window on the chip, marked in step.
bool rewrite_view(const Chip &c, const Window &window) {
    UniqueFd file = open_file(window.device, O_WRONLY | O_CREAT);
    if (!file) return false;
    std::string bytes(window.size, '\xFF');
    uint64_t low = std::max<uint64_t>(window.start, c.base);
    uint64_t high = std::min<uint64_t>(static_cast<uint64_t>(window.start) + window.size, c.base + c.size);
    if (low < high) {
        UniqueFd chip_file = open_file(kFlashChip, O_RDONLY);
        if (!chip_file ||
            !pread_padded(chip_file.get(), bytes.data() + (low - window.start), high - low,
                          static_cast<off_t>(low - c.base)))
            return false;
    }
    return pwrite_all(file.get(), bytes.data(), bytes.size(), 0) && ::ftruncate(file.get(), window.size) == 0 &&
           mark_in_step(file.get());
}

bool in_chip(const Chip &c, uint64_t address, uint64_t length) {
    return address >= c.base && address + length <= c.base + c.size;
}

}  // namespace

bool load_window(const std::string &device, Window &window) {
    DeviceDesc desc = read_device_desc(device);
    window.device = device;
    window.start = static_cast<uint32_t>(desc.number("start"));
    window.size = static_cast<uint32_t>(desc.number("size"));
    window.erasesize = static_cast<uint32_t>(desc.number("erasesize"));
    window.locked = desc.number("locked") != 0;
    window.units = static_cast<uint32_t>(desc.number("units"));
    return window.size != 0 && window.erasesize != 0;
}

bool store_window(const Window &window) {
    char text[256];
    int n = std::snprintf(text, sizeof text, "start=0x%08X\nsize=0x%08X\nerasesize=0x%08X\nlocked=%d\n", window.start,
                          window.size, window.erasesize, window.locked ? 1 : 0);
    std::string desc(text, static_cast<size_t>(n));
    if (window.units) desc += "units=" + std::to_string(window.units) + "\n";
    if (!write_whole(window.device + ".desc", desc)) return false;
    const Chip c = chip();
    return !c.present || write_chip_desc(c.base);
}

bool find_window(const std::string &device, Window &window) {
    const Chip c = chip();
    if (!c.present) return load_window(device, window);
    for (const Window &known : windows_of(c)) {
        if (known.device != device) continue;
        window = known;
        return true;
    }
    return false;
}

std::vector<Window> flash_windows() {
    const Chip c = chip();
    return c.present ? windows_of(c) : load_windows();
}

bool create_chip(uint32_t base, const std::string &bytes) {
    return write_whole(kFlashChip, bytes) && write_chip_desc(base);
}

bool add_partition(const Window &window) {
    Window added = window;
    if (!chip().present) return store_window(added);
    return refresh_view(added);
}

std::string chip_bytes() {
    Chip c = chip();
    if (!c.present) return {};
    UniqueFd file = open_file(kFlashChip, O_RDONLY);
    std::string bytes(c.size, '\xFF');
    if (!file || !pread_padded(file.get(), bytes.data(), bytes.size(), 0)) return {};
    return bytes;
}

uint32_t chip_base() { return chip().base; }

uint64_t chip_size() { return chip().size; }

bool read_window(const Window &window, uint32_t offset, void *data, size_t length) {
    Chip c = chip();
    char *out = static_cast<char *>(data);
    if (!c.present) {
        UniqueFd file = open_file(window.device, O_RDONLY);
        return file && pread_padded(file.get(), out, length, offset);
    }
    uint64_t address = static_cast<uint64_t>(window.start) + offset;
    if (!in_chip(c, address, length)) {
        errno = EINVAL;
        return false;
    }
    UniqueFd file = open_file(kFlashChip, O_RDONLY);
    return file && pread_padded(file.get(), out, length, static_cast<off_t>(address - c.base));
}

bool write_window(const Window &window, uint32_t offset, const void *data, size_t length) {
    Chip c = chip();
    const char *bytes = static_cast<const char *>(data);
    if (!c.present) {
        UniqueFd file = open_file(window.device, O_WRONLY | O_CREAT);
        return file && pwrite_all(file.get(), bytes, length, offset);
    }
    const uint64_t address = static_cast<uint64_t>(window.start) + offset;
    if (!in_chip(c, address, length)) {
        errno = EINVAL;
        return false;
    }
    {
        UniqueFd file = open_file(kFlashChip, O_WRONLY);
        if (!file || !pwrite_all(file.get(), bytes, length, static_cast<off_t>(address - c.base))) return false;
    }
    // Every view over these bytes shows them, the writer's own included.
    for (const Window &view : windows_of(c)) {
        uint64_t low = std::max<uint64_t>(address, view.start);
        uint64_t high = std::min<uint64_t>(address + length, static_cast<uint64_t>(view.start) + view.size);
        if (low >= high) continue;
        UniqueFd file = open_file(view.device, O_WRONLY | O_CREAT);
        if (!file ||
            !pwrite_all(file.get(), bytes + (low - address), high - low, static_cast<off_t>(low - view.start)) ||
            !mark_in_step(file.get()))
            return false;
    }
    return true;
}

bool refresh_view(Window &window) {
    Chip c = chip();
    if (!c.present) {
        // A partition standing alone holds no more than its size; what lies
        // in a grown part is unknown until it is erased.
        UniqueFd file = open_file(window.device, O_WRONLY | O_CREAT);
        if (!file) return false;
        struct stat st {};
        if (::fstat(file.get(), &st) == 0 && st.st_size > static_cast<off_t>(window.size) &&
            ::ftruncate(file.get(), window.size) < 0)
            return false;
        return store_window(window);
    }
    return rewrite_view(c, window) && store_window(window);
}

bool sync_flash() {
    const Chip c = chip();
    if (!c.present) return true;
    for (const Window &view : windows_of(c)) {
        if (in_step(view)) continue;
        // Written behind the simulator's back: take the bytes that differ
        // from the chip (a shorter file left the rest as it was).
        std::string now(view.size, '\xFF'), before(view.size, '\xFF');
        size_t have = 0;
        {
            UniqueFd file = open_file(view.device, O_RDONLY);
            struct stat st {};
            if (file && ::fstat(file.get(), &st) == 0) {
                have = std::min<size_t>(view.size, static_cast<size_t>(st.st_size));
                if (!pread_padded(file.get(), now.data(), have, 0)) return false;
            }
        }
        if (!read_window(view, 0, before.data(), before.size())) return false;
        // One write from the first to the last byte that differs: the bytes
        // between that do not differ are the chip's own.
        size_t first = 0, last = have;
        while (first < have && now[first] == before[first]) ++first;
        while (last > first && now[last - 1] == before[last - 1]) --last;
        if (first < last && !write_window(view, static_cast<uint32_t>(first), now.data() + first, last - first))
            return false;
        if (!rewrite_view(c, view)) return false;
    }
    return true;
}

}  // namespace velm::platform::sim
