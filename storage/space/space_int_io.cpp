// Field primitives of the on-disk space formats: one call per field of its
// full width, integers big-endian.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_int");

namespace velm::storage::space {

// Succeeds only when one read delivers all width bytes; a short read counts as a failure. After a
// failed read buf may hold some bytes of the field without an end, so the caller must not use it
// as a string.
bool read_text(int fd, char *buf, int width) {
    if (fd < 0 || buf == nullptr || width <= 0) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return false;
    }
    ssize_t n = read(fd, buf, static_cast<size_t>(width));
    if (n != width) {
        VELM_LOG(LOG_ERR, "Failed to velm-block string: ret = %d(total should be %d), errno=%m", static_cast<int>(n),
                 width);
        return false;
    }
    // The last byte of every text field is its end, whatever the disk holds.
    buf[width - 1] = '\0';
    return true;
}

// A failed read sets *value to 0, while bad parameters leave it untouched.
bool read_u32(int fd, uint32_t *value, bool swap_high) {
    if (fd < 0 || value == nullptr) {
        VELM_LOG(LOG_ERR, "bad parameters");
        return false;
    }
    unsigned char bytes[4];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n != 4) {
        VELM_LOG(LOG_ERR, "Failed to velm-block int: ret = %d(total should be %d), errno=%m", static_cast<int>(n), 4);
        *value = 0;
        return false;
    }
    uint32_t v = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    // A non-zero top byte is taken as a sign of the other byte order: the bytes 05 00 00 00 first
    // give 0x05000000 and come out as 5. The flag therefore suits only fields whose real values
    // stay below 0x01000000.
    if (swap_high && (v >> 24) != 0) v = __builtin_bswap32(v);
    *value = v;
    return true;
}

bool write_text(int fd, const char *text, int width) {
    if (fd < 0 || text == nullptr || width <= 0) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return false;
    }
    // The zero fill pads short text and ends long text, so the field has its full width on disk:
    // "abcdef" in a field of 4 is written as "abc" and a zero.
    std::vector<char> field(static_cast<size_t>(width), '\0');
    size_t len = strnlen(text, static_cast<size_t>(width) - 1);
    std::memcpy(field.data(), text, len);
    ssize_t n = write(fd, field.data(), field.size());
    if (n != width) {
        VELM_LOG(LOG_ERR, "Failed to write string: ret = %d(total should be %d), errno=%m", static_cast<int>(n), width);
        return false;
    }
    return true;
}

bool write_u32(int fd, uint32_t value) {
    if (fd < 0) {
        VELM_LOG(LOG_ERR, "bad paramters");
        return false;
    }
    unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    ssize_t n = write(fd, bytes, sizeof bytes);
    if (n != 4) {
        VELM_LOG(LOG_ERR, "Failed to write string: ret = %d(total should be %d), errno=%m", static_cast<int>(n), 4);
        return false;
    }
    return true;
}

// The digits must run to the end of the path: with the prefix "/dev/md", "/dev/md12" gives 12,
// while "/dev/md12p1" and "/dev/md" give -1.
int path_number(const char *path, const char *prefix) {
    if (path == nullptr) return -1;
    size_t plen = strlen(prefix);
    if (strncmp(path, prefix, plen) != 0) return -1;
    const char *p = path + plen;
    if (*p < '0' || *p > '9') return -1;
    long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Checked after each digit, so a long run of digits is refused before n can overflow;
        // 1000000 itself still passes.
        if (n > 1000000) return -1;
    }
    return *p == '\0' ? static_cast<int>(n) : -1;
}

}  // namespace velm::storage::space
