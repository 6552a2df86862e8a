/*
 * Decodes Base64 text strictly: characters outside the alphabet, such as line breaks, and
 * incomplete groups make it fail. Each group of four characters yields up to three bytes, and '='
 * may only close the last group. Once the arguments are accepted, *pcbOut changes from the
 * buffer's capacity to the count of bytes written, on failure too.
 */
#include "velm/core/base64.h"

namespace {

// The six bits of an alphabet character, or -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int VELMEncodingBase64Decode(const char *szIn, int cchIn, void *pOut, int *pcbOut) {
    if (szIn == nullptr || pOut == nullptr || pcbOut == nullptr || cchIn < 0) {
        return 0;
    }
    auto *out = static_cast<unsigned char *>(pOut);
    int capacity = *pcbOut;
    int written = 0;
    auto put = [&](unsigned value) {
        if (capacity <= 0) {
            return false;
        }
        out[written++] = static_cast<unsigned char>(value);
        --capacity;
        return true;
    };
    auto finish = [&](int result) {
        *pcbOut = written;
        return result;
    };

    int pos = 0;
    while (cchIn - pos > 1) {
        const bool last_full_group = cchIn - pos == 4;
        const int v0 = sextet(szIn[pos]);
        const int v1 = sextet(szIn[pos + 1]);
        // "TWE=" has the values 19, 22 and 4: the first byte is 19 << 2 | 22 >> 4 = 77, the second
        // (22 & 15) << 4 | 4 >> 2 = 97, and the '=' ends it there.
        if (v0 < 0 || v1 < 0 || !put(static_cast<unsigned>((v0 << 2) | (v1 >> 4)))) {
            return finish(0);
        }
        if (cchIn - pos < 3) {
            return finish(0);  // a short last group: its complete bytes only
        }
        if (szIn[pos + 2] == '=') {
            // The length test comes first, so szIn[pos + 3] is read only when it exists.
            return finish(last_full_group && szIn[pos + 3] == '=' ? 1 : 0);
        }
        const int v2 = sextet(szIn[pos + 2]);
        if (v2 < 0 || !put(static_cast<unsigned>(((v1 & 0xf) << 4) | (v2 >> 2)))) {
            return finish(0);
        }
        if (cchIn - pos < 4) {
            return finish(0);
        }
        if (szIn[pos + 3] == '=') {
            return finish(last_full_group ? 1 : 0);
        }
        const int v3 = sextet(szIn[pos + 3]);
        if (v3 < 0 || !put(static_cast<unsigned>(((v2 & 0x3) << 6) | v3))) {
            return finish(0);
        }
        pos += 4;
    }
    // A single character left over cannot form a byte and fails; empty input succeeds with no
    // bytes.
    return finish(pos == cchIn ? 1 : 0);
}
