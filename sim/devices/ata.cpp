// ATA and SCSI requests on a regular file standing in for a disk. The disk's
// identity and SMART data come from its description "<path>.desc":
//   serial=, firmware=, model=   identity texts
//   packet=1                     a packet (ATAPI) device (word 0 bit 15)
//   removable=1                  removable media (word 0 bit 7)
//   identify_checksum=good|bad   sign the IDENTIFY block (default: unsigned)
//   power_mode=0xff              the CHECK POWER MODE answer
//   revision=, offline_time=, smart_capability=   SMART values block words
//   attr=id,flags,current,worst,raw[,reserved]   one SMART attribute (repeats)
//   threshold=id,value           one SMART threshold (repeats)
//   values_checksum=bad, thresholds_checksum=bad  corrupt a block's checksum
//   sat_answer=refused|host_error|driver_timeout  how a USB bridge ends every
//                                ATA pass-through: refused with a check
//                                condition (ILLEGAL REQUEST sense), lost on
//                                the bus, or timed out; SG_IO itself succeeds
// Every request is checked against the command block a real disk path
// expects; a malformed one fails with EIO. Each request is appended to
// "<path>.requests" (one line: request name and ATA command in hex) so that
// tests can see what reached the disk.
#include <linux/hdreg.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "devices/devices.h"
#include "devices/desc.h"
#include "devices/families.h"

namespace velm::platform::sim {
namespace {

constexpr uint8_t kSmart = 0xB0;
constexpr size_t kBlock = 512;
constexpr size_t kMarvellArea = 540;

// The task-file registers of one ATA command.
struct Regs {
    uint8_t command = 0;
    uint8_t feature = 0;
    uint8_t sector = 0;  // sector number / LBA low
    uint8_t count = 0;
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
};

struct Answer {
    bool reads = false;  // 512 bytes of data came back
    uint8_t count = 0;   // sector-count register after the command
};

void put_string(uint8_t *block, int firstWord, int words, const std::string &text) {
    std::string padded = text;
    padded.resize(static_cast<size_t>(words) * 2, ' ');
    for (int w = 0; w < words; ++w) {  // ATA strings: first character in the high byte
        block[(firstWord + w) * 2] = static_cast<uint8_t>(padded[w * 2 + 1]);
        block[(firstWord + w) * 2 + 1] = static_cast<uint8_t>(padded[w * 2]);
    }
}

void put_word(uint8_t *block, size_t at_word, unsigned long long value) {
    block[at_word * 2] = static_cast<uint8_t>(value);
    block[at_word * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

void sign(uint8_t *block, const std::string &mode, size_t at) {
    uint8_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        if (i != at) sum = static_cast<uint8_t>(sum + block[i]);
    block[at] = static_cast<uint8_t>(-sum + (mode == "bad" ? 1 : 0));
}

void identify_block(const DeviceDesc &desc, uint8_t *block) {
    std::memset(block, 0, kBlock);
    // Data blocks hold little-endian words, as a disk sends them.
    const unsigned word0 = (desc.number("packet") ? 0x8000u : 0u) | (desc.number("removable") ? 0x0080u : 0u);
    put_word(block, 0, word0);
    put_string(block, 10, 10, desc.get("serial"));
    put_string(block, 23, 4, desc.get("firmware"));
    put_string(block, 27, 20, desc.get("model"));
    std::string check = desc.get("identify_checksum");
    if (check == "good" || check == "bad") {
        block[510] = 0xA5;
        sign(block, check, 511);
    }
}

std::vector<unsigned long long> fields(const std::string &text) {
    std::vector<unsigned long long> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::stoull(item, nullptr, 0));
    return out;
}

void values_block(const DeviceDesc &desc, uint8_t *block) {
    std::memset(block, 0, kBlock);
    put_word(block, 0, desc.number("revision", 0x10));
    put_word(block, 364 / 2, desc.number("offline_time"));
    put_word(block, 368 / 2, desc.number("smart_capability"));
    size_t slot = 0;
    for (const auto &text : desc.all("attr")) {
        auto f = fields(text);
        if (f.size() < 5 || slot >= 30) continue;
        uint8_t *e = block + 2 + slot++ * 12;
        e[0] = static_cast<uint8_t>(f[0]);
        e[1] = static_cast<uint8_t>(f[1]);
        e[2] = static_cast<uint8_t>(f[1] >> 8);
        e[3] = static_cast<uint8_t>(f[2]);
        e[4] = static_cast<uint8_t>(f[3]);
        for (int b = 0; b < 6; ++b) e[5 + b] = static_cast<uint8_t>(f[4] >> (8 * b));
        e[11] = f.size() > 5 ? static_cast<uint8_t>(f[5]) : 0;
    }
    sign(block, desc.get("values_checksum"), 511);
}

void thresholds_block(const DeviceDesc &desc, uint8_t *block) {
    std::memset(block, 0, kBlock);
    block[0] = 0x10;
    size_t slot = 0;
    for (const auto &text : desc.all("threshold")) {
        auto f = fields(text);
        if (f.size() < 2 || slot >= 30) continue;
        block[2 + slot * 12] = static_cast<uint8_t>(f[0]);
        block[2 + slot * 12 + 1] = static_cast<uint8_t>(f[1]);
        ++slot;
    }
    sign(block, desc.get("thresholds_checksum"), 511);
}

// Runs one ATA command on the described disk. `smartSignature`: the path
// passes LBA mid/high itself (pass-through), so SMART needs 0x4F/0xC2.
bool execute(const DeviceDesc &desc, const Regs &r, bool smartSignature, uint8_t *data, Answer &a) {
    const bool packet = desc.number("packet") != 0;
    switch (r.command) {
        case kSmart: {
            if (smartSignature && (r.lbaMid != 0x4F || r.lbaHigh != 0xC2)) return false;
            switch (r.feature) {
                case 0xD8: return r.sector == 1;
                case 0xD0:
                    if (r.count != 1) return false;
                    values_block(desc, data);
                    break;
                case 0xD1:
                    if (r.count != 1 || r.sector != 1) return false;
                    thresholds_block(desc, data);
                    break;
                case 0xD5:
                    if (r.count != 1 || (r.sector != 0 && r.sector != 6)) return false;
                    std::memset(data, 0, kBlock);
                    data[0] = 1;
                    break;
                default: return false;
            }
            a.reads = true;
            return true;
        }
        case 0xE5: a.count = static_cast<uint8_t>(desc.number("power_mode", 0xFF)); return true;
        case 0xE3:
        case 0xE0: return true;
        case 0xEC:
        case 0xA1:
            if (r.count != 1 || packet != (r.command == 0xA1)) return false;
            identify_block(desc, data);
            a.reads = true;
            return true;
        default: return false;
    }
}

bool is_reading(const Regs &r) { return r.command == 0xEC || r.command == 0xA1 || (r.command == kSmart && r.feature != 0xD8); }

void note(const std::string &path, const char *name, uint8_t command) {
    if (FILE *log = std::fopen((path + ".requests").c_str(), "a")) {
        std::fprintf(log, "%s 0x%02X\n", name, command);
        std::fclose(log);
    }
}

int fail(int error) {
    errno = error;
    return -1;
}

int drive_cmd(const std::string &path, uint8_t *args) {
    if (!args) return 0;  // a probe
    Regs r{args[0], args[2], args[1], args[3], 0, 0};
    note(path, "HDIO_DRIVE_CMD", r.command);
    uint8_t data[kBlock];
    Answer a;
    if (!execute(read_device_desc(path), r, false, data, a)) return fail(EIO);
    args[0] = 0x50;  // status: ready, no error
    args[1] = 0;
    args[2] = a.count;
    if (a.reads) std::memcpy(args + 4, data, kBlock);
    return 0;
}

int get_identity(const std::string &path, uint8_t *out) {
    if (!out) return fail(EFAULT);
    note(path, "HDIO_GET_IDENTITY", 0xEC);
    // The kernel hands the identity over as words in the host's order.
    uint8_t block[kBlock];
    identify_block(read_device_desc(path), block);
    for (size_t w = 0; w < kBlock / 2; ++w) {
        const uint16_t word = static_cast<uint16_t>(block[2 * w] | block[2 * w + 1] << 8);
        std::memcpy(out + 2 * w, &word, sizeof word);
    }
    return 0;
}

// A pass-through the bridge did not carry out: SG_IO returns 0 and only the
// statuses tell, as with a real bridge. False when the disk answers.
bool bridge_fails(const std::string &answer, sg_io_hdr_t *h) {
    if (answer == "refused") {
        h->status = 0x02;  // CHECK CONDITION
        h->masked_status = 0x01;
        h->driver_status = 0x08;  // sense returned
        if (h->sbp && h->mx_sb_len >= 18) {
            uint8_t *s = h->sbp;
            std::memset(s, 0, 18);
            s[0] = 0x70;  // fixed format
            s[2] = 0x05;  // ILLEGAL REQUEST
            s[7] = 10;
            s[12] = 0x20;  // INVALID COMMAND OPERATION CODE
            h->sb_len_wr = 18;
        }
    } else if (answer == "host_error") {
        h->host_status = 0x07;  // DID_ERROR
    } else if (answer == "driver_timeout") {
        h->driver_status = 0x06;  // DRIVER_TIMEOUT
    } else {
        return false;
    }
    h->resid = static_cast<int>(h->dxfer_len);
    return true;
}

int sg_io(const std::string &path, sg_io_hdr_t *h) {
    if (!h || h->interface_id != 'S' || h->cmd_len != 16 || !h->cmdp) return fail(EINVAL);
    const uint8_t *c = h->cmdp;
    Regs r{c[14], c[4], c[8], c[6], c[10], c[12]};
    note(path, "SG_IO", r.command);
    if (c[0] != 0x85) return fail(EIO);
    const bool reading = is_reading(r);
    const int protocol = c[1] >> 1;
    const bool ckCond = (c[2] & 0x20) != 0;
    if (protocol != (reading ? 4 : 3) || (c[2] & 0x0C) != 0x0C || (c[2] & 0x03) != (reading ? 2 : 0) ||
        ckCond != (r.command == 0xE5))
        return fail(EIO);
    if (reading ? (h->dxfer_direction != SG_DXFER_FROM_DEV || h->dxfer_len < kBlock || !h->dxferp)
                : h->dxfer_direction != SG_DXFER_NONE)
        return fail(EIO);
    h->status = h->masked_status = 0;
    h->host_status = h->driver_status = 0;
    h->sb_len_wr = 0;
    h->resid = 0;
    const DeviceDesc desc = read_device_desc(path);
    if (bridge_fails(desc.get("sat_answer"), h)) return 0;
    uint8_t data[kBlock];
    Answer a;
    if (!execute(desc, r, true, data, a)) return fail(EIO);
    if (a.reads) std::memcpy(h->dxferp, data, kBlock);
    if (ckCond && h->sbp && h->mx_sb_len >= 22) {
        uint8_t *s = h->sbp;
        std::memset(s, 0, 22);
        s[0] = 0x72;  // descriptor format, recovered error, ATA status return
        s[1] = 0x01;
        s[3] = 0x1D;
        s[7] = 14;
        s[8] = 0x09;
        s[9] = 0x0C;
        s[13] = a.count;
        s[21] = 0x50;
        h->sb_len_wr = 22;
        h->status = 0x02;  // CHECK CONDITION, as CK_COND asked
        h->masked_status = 0x01;
        h->driver_status = 0x08;
    }
    return 0;
}

int marvell(const std::string &path, uint8_t *buf) {
    if (!buf) return 0;  // a probe
    uint32_t inLen, outLen;
    std::memcpy(&inLen, buf, 4);
    std::memcpy(&outLen, buf + 4, 4);
    uint8_t *area = buf + 8;
    Regs r{area[6], area[8], area[7], area[9], 0, 0};
    note(path, "SCSI_IOCTL_SEND_COMMAND", r.command);
    if (inLen != kMarvellArea || outLen != kMarvellArea || area[0] != 0x0C || area[4] != 6) return fail(EIO);
    uint8_t data[kBlock];
    Answer a;
    if (!execute(read_device_desc(path), r, false, data, a)) return fail(EIO);
    if (a.reads)
        std::memcpy(area + 6, data, kBlock);
    else
        area[9] = a.count;
    return 0;
}

const char *request_name(unsigned long request) {
    switch (request) {
        case HDIO_DRIVE_CMD: return "HDIO_DRIVE_CMD";
        case HDIO_GET_IDENTITY: return "HDIO_GET_IDENTITY";
        case SG_IO: return "SG_IO";
        case SCSI_IOCTL_SEND_COMMAND: return "SCSI_IOCTL_SEND_COMMAND";
        default: return nullptr;
    }
}

}  // namespace

int ata_request(int, const std::string &path, unsigned long request, void *arg) {
    const char *name = request_name(request);
    if (!name) return fail(ENOTTY);
    if (int fault = injected_fault(name, path)) return fail(fault);
    switch (request) {
        case HDIO_DRIVE_CMD: return drive_cmd(path, static_cast<uint8_t *>(arg));
        case HDIO_GET_IDENTITY: return get_identity(path, static_cast<uint8_t *>(arg));
        case SG_IO: return sg_io(path, static_cast<sg_io_hdr_t *>(arg));
        default: return marvell(path, static_cast<uint8_t *>(arg));
    }
}

}  // namespace velm::platform::sim
