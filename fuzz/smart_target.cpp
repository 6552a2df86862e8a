// SMART and IDENTIFY blocks as a disk sends them (the input is the block,
// zero-padded to 512 bytes). The values and thresholds decoded and encoded
// again field by field give the block back; every raw value's text reads
// back as the value returned, and the temperature is that of the first
// temperature attribute; the serial number and firmware revision read from
// IDENTIFY are the trimmed text of their words, cut to the caller's buffer,
// and a block whose signature is set but whose sum is not 0 is refused
// without touching the caller's buffers.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/disk/internal.h"

using namespace velm::fuzz;
using velm::storage::disk::ata_word;

namespace {

constexpr const char *kName = "smart";

unsigned char g_block[512];
bool g_identify_fails;  // the first IDENTIFY fails, the packet one answers

int fake_disk(int, int command, unsigned char *data) {
    if (command == SMART_CMD_IDENTIFY && g_identify_fails) return -1;
    std::memcpy(data, g_block, sizeof g_block);
    return 0;
}

void put16(unsigned char *p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// True when the text is the value in plain decimal digits (strtoull alone
// would take a minus sign and wrap).
bool reads_as(const char *text, uint64_t value) {
    if (*text < '0' || *text > '9') return false;
    return std::strtoull(text, nullptr, 10) == value && std::to_string(value) == text;
}

void check_values(const unsigned char *block) {
    SMART_VALUES v;
    velm::storage::disk::decode_values(block, &v);
    unsigned char again[512] = {};
    put16(again, v.revision);
    for (int i = 0; i < 30; ++i) {
        unsigned char *e = again + 2 + i * 12;
        const SMART_ATTRIBUTE &a = v.attr[i];
        e[0] = a.id;
        put16(e + 1, a.flags);
        e[3] = a.current;
        e[4] = a.worst;
        std::memcpy(e + 5, a.raw, 6);
        e[11] = a.reserved;
    }
    again[362] = v.offlineStatus;
    again[363] = v.selfTestStatus;
    put16(again + 364, v.offlineTime);
    again[366] = v.vendor;
    again[367] = v.offlineCapability;
    put16(again + 368, v.smartCapability);
    std::memcpy(again + 370, v.rest, sizeof v.rest);
    again[511] = v.checksum;
    if (std::memcmp(again, block, 512) != 0) fail(kName, "values encoded again differ from the block");

    int temperature194 = -1;
    for (const SMART_ATTRIBUTE &a : v.attr) {
        char text[VELM_SMART_RAW_TEXT_MAX];
        const uint64_t raw = VELMSmartAttribRawValueGet(text, &a);
        if (!reads_as(text, raw)) fail(kName, "raw value text differs from the value");
        if (a.id == 194 && temperature194 < 0) temperature194 = static_cast<int>(raw);
        for (const char *format : {"raw48", "raw64", "hex64", "msec24hour32"}) {
            const uint64_t parsed = VELMSmartAttribRawValueParse(text, &a, format);
            if (!reads_as(text, parsed)) fail(kName, "parsed raw value text differs from the value");
            if (a.id == 194 && parsed != a.raw[0]) fail(kName, "temperature not its first raw byte");
        }
    }
    if (VELMSmartTemperature194Get(&v) != temperature194) fail(kName, "temperature of another attribute");
}

void check_thresholds(const unsigned char *block) {
    SMART_THRESHOLDS t;
    velm::storage::disk::decode_thresholds(block, &t);
    unsigned char again[512] = {};
    put16(again, t.revision);
    for (int i = 0; i < 30; ++i) {
        again[2 + i * 12] = t.entry[i].id;
        again[3 + i * 12] = t.entry[i].threshold;
        std::memcpy(again + 4 + i * 12, t.entry[i].reserved, 10);
    }
    std::memcpy(again + 362, t.rest, sizeof t.rest);
    again[511] = t.checksum;
    if (std::memcmp(again, block, 512) != 0) fail(kName, "thresholds encoded again differ from the block");
}

// The text of `words` IDENTIFY words (high byte first) up to a NUL, trimmed.
std::string identify_text(const unsigned char *block, int first, int words) {
    std::string s;
    for (int w = first; w < first + words; ++w) {
        s += static_cast<char>(ata_word(block, w) >> 8);
        s += static_cast<char>(ata_word(block, w) & 0xFF);
    }
    s.resize(std::strlen(s.c_str()));
    const size_t from = s.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(" \t\r\n") - from + 1);
}

void check_identify(const unsigned char *block, int cb_serial, int cb_firm) {
    char serial[64], firm[64];
    std::memset(serial, 'x', sizeof serial);
    std::memset(firm, 'x', sizeof firm);
    const int result = AtaSmartFirmAndSerialRead(fake_disk, "/dev/sda", -1, firm, cb_firm, serial, cb_serial);
    const bool bad_sum = (block[510] == 0xA5) && VELMSmartChecksum512(block) != 0;
    if (bad_sum) {
        if (result != -1 || firm[0] != 'x' || serial[0] != 'x') fail(kName, "block with a bad sum accepted");
        return;
    }
    if (result != 0) fail(kName, "identify refused");
    const std::string want_serial = identify_text(block, 10, 10).substr(0, static_cast<size_t>(cb_serial - 1));
    const std::string want_firm = identify_text(block, 23, 4).substr(0, static_cast<size_t>(cb_firm - 1));
    if (want_serial != serial || want_firm != firm) fail(kName, "identify text differs from its words");
}

}  // namespace

int velm_fuzz_smart(const uint8_t *data, size_t size) {
    // The first bytes past the block choose the caller's buffer sizes and
    // which IDENTIFY answers.
    std::memset(g_block, 0, sizeof g_block);
    std::memcpy(g_block, data, size < 512 ? size : 512);
    const uint8_t *extra = size > 512 ? data + 512 : nullptr;
    const size_t extras = size > 512 ? size - 512 : 0;
    const int cb_serial = extras > 0 ? 1 + extra[0] % 40 : 21;
    const int cb_firm = extras > 1 ? 1 + extra[1] % 16 : 9;
    g_identify_fails = extras > 2 && (extra[2] & 1);

    check_values(g_block);
    check_thresholds(g_block);
    check_identify(g_block, cb_serial, cb_firm);
    return 0;
}
