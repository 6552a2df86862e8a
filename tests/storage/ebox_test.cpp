/*
 * Checks the expansion-unit calls from support detection and enumeration down to single register
 * writes. Enumeration tests describe hosts in plain files, merge them into units and look at the
 * resulting list; chip tests open a handle on a Device, call through the handle's function
 * pointers and compare the output registers or the logged writes. The control device's answer has
 * to be written first, because without support no host is accepted. Expected register values build
 * up from step to step, so the order of calls within a test matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sem.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "ebox_device.h"
#include "local_user.h"
#include "sandbox.h"
#include "velm/core/error.h"
#include "velm/storage/disk.h"
#include "velm/storage/ebox.h"

using velm::test::plant_semaphore;
using velm::test::syslog_contains;
using velm::test::write_file;
using velm::test::ebox::Device;
using velm::test::ebox::DeviceState;

namespace {

// Enumeration and handle calls give nothing unless this has run with a positive answer. The
// fixtures take the default of 1; 0 and 3 both count as unsupported.
void support_units(int answer = 1) {
    write_file("/dev/velmbios", "");
    write_file("/dev/velmbios.desc", "eunit_support=" + std::to_string(answer) + "\n");
}

// A host whose information file is a plain file.
void static_host(unsigned host, const std::map<std::string, std::string> &keys) {
    // Uses the same key="value" lines as the simulated chip but adds no "gpio" line, so such a
    // host is good for enumeration and handle tests, not for reading registers.
    std::string text;
    for (const auto &[k, v] : keys) text += k + "=\"" + v + "\"\n";
    write_file("/sys/class/scsi_host/host" + std::to_string(host) + "/velm_pm_info", text);
    write_file("/sys/class/scsi_host/host" + std::to_string(host) + "/velm_pm_gpio", "");
}

// EMID "0" marks a primary host and other values a secondary. The SATA host and port are what tie
// a secondary to its primary, so two hosts left on the defaults share both numbers.
std::map<std::string, std::string> host_keys(const char *chip, const char *emid, const char *model, const char *disks,
                                             const char *sataHost = "1", const char *port = "1") {
    return {{"deviceid", chip}, {"vendorid", "0x1095"}, {"EMID", emid},       {"Unique", model},
            {"velm_device_list", disks}, {"error_handle", "no"}, {"sata_host", sataHost}, {"port_no", port},
            {"deepsleep_support", "yes"}};
}

std::vector<std::string> disks_of(const EBOX_HOST_INFO *h) {
    std::vector<std::string> out;
    // A host without a disk list gives an empty vector. The names are copied into strings, so the
    // result stays usable after the list is freed.
    for (int i = 0; h->pDiskList && i < h->pDiskList->nItem; ++i) out.emplace_back(VLIBCSzListGet(h->pDiskList, i));
    return out;
}

std::vector<unsigned> member_hosts(const EBOX_HOST_INFO *h) {
    std::vector<unsigned> out;
    // The walk starts at pNext because the handle inside the list entry stands for the whole unit.
    // The primary host has a member handle of its own further along, which is why host 5 appears
    // in its own unit's result.
    for (const EBOX_HANDLE *m = h->handle.pNext; m; m = m->pNext) out.push_back(m->hostNum);
    return out;
}

TEST(EboxSupport, ControlDeviceAnswer) {
    EXPECT_EQ(0, VELMEBoxIsSupported());  // no control device
    // The supported answer has to be the last case: once it is seen, later answers no longer
    // count, and a 0 or 3 after it would still report 1.
    struct Case {
        int answer, supported;
    } cases[] = {{0, 0}, {3, 0}, {2, 1}};
    for (const Case &c : cases) {
        support_units(c.answer);
        EXPECT_EQ(c.supported, VELMEBoxIsSupported()) << c.answer;
    }
    support_units(0);
    EXPECT_EQ(1, VELMEBoxIsSupported());  // a positive answer holds for the process
}

TEST(EboxSupport, WithoutSupportNoHostHasADeviceList) {
    // Host 5 would be a valid primary if units were supported, so the refusals below come from the
    // answer 3 alone. The process must not have seen a positive answer before this point.
    support_units(3);
    static_host(5, host_keys("0x3726", "0", "Wren", "/dev/sdga"));
    EXPECT_EQ(0, VELMEBoxHostNumHasDeviceList(5));
    EBOX_HANDLE h;
    EXPECT_EQ(0, VELMEBoxHandleGet("/sys/class/scsi_host/host5/", &h, 5));
    EBOX_HOST_INFO *list = nullptr;
    EXPECT_EQ(0, VELMEBoxHostEnum(&list));
    EXPECT_EQ(nullptr, list);
}

// A mixed set of hosts from which just two units may result: Falcon on host 12, and Osprey on
// hosts 5, 6 and 7. The others each lack something a unit needs, so a change that accepts too much
// shows up as a wrong count or an extra member.
class EboxHosts : public testing::Test {
protected:
    void SetUp() override {
        support_units();
        write_file("/etc.defaults/velminfo.conf",
                   "internalportcfg=\"0x7\"\nesataportcfg=\"0xc0\"\nusbportcfg=\"0x30000\"\ncacheportcfg=\"0x0\"\n");
        velm::test::make_dir("/sys/class/scsi_host/host0");  // a plain SATA host
        static_host(1, {{"velm_device_list", ""}});
        // Hosts 6 and 7 each share one number with host 5: host 6 the SATA host 1, host 7 the port
        // 1. Their EMIDs run against their host numbers, so ordering members by host number would
        // give 5, 6, 7 and fail the merge test.
        static_host(5, host_keys("0x3726", "0", "Osprey", "/dev/sdga,/dev/sdgb,/dev/sdgc", "1", "1"));
        static_host(6, host_keys("0x3726", "2", "Osprey", "/dev/sdgg,/dev/sdgh,/dev/sdgi", "1", "4"));
        static_host(7, host_keys("0x3726", "1", "Osprey", "/dev/sdgd,/dev/sdge,/dev/sdgf", "9", "1"));
        static_host(8, host_keys("0x3726", "1", "Osprey", "/dev/sdgx", "7", "7"));  // matches no unit
        static_host(12, host_keys("0x9705", "0", "Falcon", "/dev/sdha,/dev/sdhb", "2", "2"));
        static_host(13, host_keys("0x3826", "1", "Wren", "/dev/sdhz", "2", "2"));  // a secondary without slots
        static_host(14, host_keys("0x1234", "0", "Wren", "/dev/sdia"));             // unknown chip
    }
};

TEST_F(EboxHosts, EnumMergesSecondaryHostsIntoUnits) {
    EBOX_HOST_INFO *list = nullptr;
    // Directory names are ordered as text, so "host12" comes before "host5" and Falcon leads the
    // list. Later tests rely on this when they take the first entry as Falcon and pNext as Osprey.
    ASSERT_EQ(2, VELMEBoxHostEnum(&list));
    ASSERT_NE(nullptr, list);
    // host12 sorts before host5.
    EXPECT_EQ(12u, list->hostNum);
    EXPECT_EQ((std::vector<std::string>{"/dev/sdha", "/dev/sdhb"}), disks_of(list));
    EXPECT_EQ(std::vector<unsigned>{12}, member_hosts(list));
    EXPECT_STREQ("0x9705", list->szDeviceId);
    EXPECT_EQ(1, list->deepSleep);
    // This test writes no sequence file, and a unit then gets order 1 rather than 0.
    EXPECT_EQ(1, list->unitOrder);

    const EBOX_HOST_INFO *osprey = list->pNext;
    ASSERT_NE(nullptr, osprey);
    EXPECT_EQ(nullptr, osprey->pNext);
    EXPECT_STREQ("/sys/class/scsi_host/host5/", osprey->szSysDir);
    // EMID 1 (matched by port) before EMID 2 (matched by SATA host).
    EXPECT_EQ((std::vector<unsigned>{5, 7, 6}), member_hosts(osprey));
    EXPECT_EQ((std::vector<std::string>{"/dev/sdga", "/dev/sdgb", "/dev/sdgc", "/dev/sdgd", "/dev/sdge", "/dev/sdgf",
                                        "/dev/sdgg", "/dev/sdgh", "/dev/sdgi"}),
              disks_of(osprey));

    // The handle's functions take a non-const pointer. The cast is valid because the list itself
    // is not const; only this view of it is.
    EBOX_HANDLE *unit = const_cast<EBOX_HANDLE *>(&osprey->handle);
    EXPECT_EQ(9, unit->MaxDiskGet(unit));
    EXPECT_STREQ("Korvalen-Osprey", unit->UniqueGet(unit));
    EXPECT_EQ(0, unit->IsSupportPowerBtnDisable(unit));
    EXPECT_EQ(1, unit->Wait(unit));
    EXPECT_EQ(1, unit->Signal(unit));
    EXPECT_TRUE(syslog_contains("This function should not be called!!!"));
    char list_text[256];
    ASSERT_EQ(1, unit->DiskListGet(unit, list_text, sizeof list_text));
    EXPECT_STREQ("/dev/sdga,/dev/sdgb,/dev/sdgc,/dev/sdgd,/dev/sdge,/dev/sdgf,/dev/sdgg,/dev/sdgh,/dev/sdgi", list_text);
    // The unit reads its members' files again: the list from enumeration has 89 characters and
    // would fit. Now hosts 5 and 7 give 29 characters each and host 6 gives 125, which makes 185
    // with two commas. Host 6 alone would fit in 130, so it is the joined length that is refused.
    char small[130];
    write_file("/sys/class/scsi_host/host6/velm_pm_info",
               "velm_device_list=\"/dev/" + std::string(120, 'x') + "\"\n");
    EXPECT_EQ(0, unit->DiskListGet(unit, small, sizeof small));  // refused, never cut
    VELMEBoxHostListFree(list);
}

// The order numbers the units, and so the disks in them: a sequence file
// that is not root's own (here made by another user, or open to others'
// writes) counts as none.
TEST_F(EboxHosts, UnitOrderFollowsTheSequenceFile) {
    // The order is the 1-based place of the unit's disk prefix in the sequence. With "sdh,sdg",
    // Falcon's sdha gives 1 and Osprey's sdga gives 2. A unit missing from a valid sequence gets
    // 0, as Falcon does with "sdg", while having no usable sequence at all gives 1 to both.
    struct Case {
        const char *sequence;
        uid_t owner;
        mode_t mode;
        int falcon, osprey;
    } cases[] = {{"sdh,sdg", 0, 0644, 1, 2},
                 {"sdg", 0, 0644, 0, 1},
                 {"", 0, 0644, 1, 1},
                 {"sdh,sdg", velm::test::kLocalUser, 0644, 1, 1},
                 {"sdh,sdg", 0, 0666, 1, 1}};
    for (const Case &c : cases) {
        // The file of the previous case may belong to another user, and the exclusive create below
        // fails if the path still exists.
        velm::test::remove_path("/tmp/eunitseq");
        const std::string text = std::string("eunitseq=\"") + c.sequence + "\"\n";
        // The file is created while running as the other user, so that its ownership is real. An
        // empty sequence owned by root creates no file, which is the case of a missing one.
        if (c.owner != 0) {
            ASSERT_TRUE(velm::test::as_user(c.owner, [&] {
                const int fd = open("/tmp/eunitseq", O_WRONLY | O_CREAT | O_EXCL, c.mode);
                return fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       close(fd) == 0;
            }));
        } else if (*c.sequence) {
            write_file("/tmp/eunitseq", text, c.mode);
        }
        EBOX_HOST_INFO *list = nullptr;
        ASSERT_EQ(2, VELMEBoxHostEnum(&list));
        EXPECT_EQ(c.falcon, list->unitOrder) << c.sequence;
        EXPECT_EQ(c.osprey, list->pNext->unitOrder) << c.sequence;
        VELMEBoxHostListFree(list);
    }
}

TEST_F(EboxHosts, DiskNamesAndLocations) {
    write_file("/tmp/eunitseq", "eunitseq=\"sdh,sdg\"\n");
    char name[32];
    // The result is the zero-based place in the merged list: sdga to sdgc come first from host 5,
    // then sdgd is 3 and sdge is 4. The number in the name is the unit's order, here 2. The disk
    // sdgx belongs to host 8, which joined no unit, so it has no name.
    EXPECT_EQ(4, VELMEBoxNameGetByDisk("/dev/sdge", name, sizeof name));
    EXPECT_STREQ("Osprey-2", name);
    EXPECT_EQ(1, VELMEBoxNameGetByDisk("/dev/sdhb", name, sizeof name));
    EXPECT_STREQ("Falcon-1", name);
    EXPECT_EQ(-1, VELMEBoxNameGetByDisk("/dev/sdgx", name, sizeof name));

    DISK_PATH_INFO info{};
    ASSERT_EQ(0, VELMDiskPathParse("/dev/sdge3", &info));
    // The index counts from 1, so place 4 in the unit becomes 5. The enclosure is the host that
    // serves the disk, 7 for sdge, and not the unit's primary host 5.
    EXPECT_EQ(5, info.index);
    EXPECT_EQ(DISK_CONTAINER_EUNIT, info.portBits);
    EXPECT_EQ(7, info.enclosure);
    EXPECT_EQ(3, info.partition);
    unsigned container = 0, slot = 0;
    ASSERT_EQ(0, VELMDiskGetCnridxShift(&info, "sdge3", &container, &slot));
    // For a unit's disk the container is the unit order from the sequence file, so a changed order
    // moves the disk to another container. An internal disk such as sdb has container 0.
    EXPECT_EQ(2u, container);
    EXPECT_EQ(5u, slot);
    ASSERT_EQ(0, VELMDiskPathParse("sdb", &info));
    ASSERT_EQ(0, VELMDiskGetCnridxShift(&info, "sdb", &container, &slot));
    EXPECT_EQ(0u, container);
    EXPECT_EQ(2u, slot);
}

TEST_F(EboxHosts, HandleOfAHostWithoutEmidIsRefused) {
    static_host(20, {{"deviceid", "0x3726"}, {"Unique", "Wren"}, {"velm_device_list", "/dev/sdja"}});
    EBOX_HANDLE h;
    EXPECT_EQ(0, VELMEBoxHandleGet("/sys/class/scsi_host/host20/", &h, 20));
    // Here EMID is present and Unique is the absent key; either one missing is enough to refuse
    // the handle.
    static_host(21, {{"deviceid", "0x3726"}, {"EMID", "0"}, {"velm_device_list", "/dev/sdja"}});
    EXPECT_EQ(0, VELMEBoxHandleGet("/sys/class/scsi_host/host21/", &h, 21));
}

TEST(EboxSemaphore, OnePrivateSemaphorePerHost) {
    EBOX_HANDLE h{};
    h.hostNum = 3;
    int id = -1;
    ASSERT_EQ(1, VELMEBox3xxxSemGet(&h, &id));
    // The value 1 means the semaphore is free and has room for one holder. A set left at 0 would
    // block the first operation that waits on it.
    EXPECT_EQ(1, semctl(id, 0, GETVAL));
    semid_ds ds{};
    ASSERT_EQ(0, semctl(id, 0, IPC_STAT, &ds));
    EXPECT_EQ(0600u, ds.sem_perm.mode & 0777);
    EXPECT_EQ(1, semctl(id, 0, GETVAL));
    int again = -1;
    ASSERT_EQ(1, VELMEBox3xxxSemGet(&h, &again));
    EXPECT_EQ(id, again);
    EXPECT_EQ(static_cast<key_t>(3 + 0x10953726), ds.sem_perm.__key);
}

// Anyone can compute a host's key. A set another user made (here held at 0,
// which would block every enclosure operation) is refused and left alone; a
// set root made for a peer program with an open mode is adopted and closed.
TEST(EboxSemaphore, ASetThatRootDidNotMakeIsRefused) {
    // Both the creator and the owner must be root, since System V IPC gives either of them the
    // owner's permissions and lets either change or remove the set. That is why a set handed over
    // to root with mode 0600 is still refused.
    const struct {
        uid_t creator, owner;
        int mode;
        bool adopted;
    } cases[] = {
        {1000, 1000, 0666, false},
        {1000, 0, 0600, false},
        {0, 1000, 0666, false},
        {0, 0, 0666, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.creator << " " << c.owner << " " << std::oct << c.mode);
        const int planted = plant_semaphore(static_cast<key_t>(7 + 0x10953726), c.creator, c.owner, c.mode, 0);
        ASSERT_GE(planted, 0);

        EBOX_HANDLE h{};
        h.hostNum = 7;
        // Starting from -1, and with the error code cleared, the checks after a refusal can tell
        // that no id was stored and that the access error came from this call.
        h.semId = -1;
        int id = -1;
        VLIBCErrSetCode(0);
        semid_ds ds{};
        if (c.adopted) {
            ASSERT_EQ(1, VELMEBox3xxxSemGet(&h, &id));
            EXPECT_EQ(planted, id);
            ASSERT_EQ(0, semctl(id, 0, IPC_STAT, &ds));
            EXPECT_EQ(0600u, ds.sem_perm.mode & 0777);
            continue;
        }
        EXPECT_EQ(0, VELMEBox3xxxSemGet(&h, &id));
        EXPECT_EQ(VELMERR_ACCESS, VLIBCErrGet());
        EXPECT_EQ(-1, h.semId);
        ASSERT_EQ(0, semctl(planted, 0, IPC_STAT, &ds));
        // The mode is unchanged on a refused set, whereas the adopted one above was narrowed from
        // 0666 to 0600.
        EXPECT_EQ(static_cast<unsigned>(c.mode), ds.sem_perm.mode & 0777);
    }
    EXPECT_TRUE(syslog_contains("semaphore of host 7 is not root's alone, refused"));
}

// A primary host served by the simulated chip.
class EboxChip : public testing::Test {
protected:
    void SetUp() override { support_units(); }
    // Writes made while opening are discarded, so a test's first take_writes shows just its own
    // calls. The handle lives in the fixture, and a second open overwrites the first; the Device
    // must stay alive while the handle is used.
    EBOX_HANDLE *open_handle(Device &d, unsigned host) {
        EXPECT_EQ(1, VELMEBoxHandleGet(d.dir().c_str(), &handle_, host));
        d.take_writes();
        return &handle_;
    }
    EBOX_HANDLE handle_{};
};

TEST_F(EboxChip, Family3826OutputsThroughTheEchoedWord) {
    Device d(5, host_keys("0x3826", "0", "WrenB", "/dev/sdga"), false);
    EBOX_HANDLE *h = open_handle(d, 5);
    ASSERT_NE(nullptr, h->PowerBtnDisableSet);
    EXPECT_EQ(nullptr, h->RedundantPowerStatGet);

    // All outputs share one word, so changing one bit means reading the rest back and writing the
    // whole word again. Each expected value therefore contains the earlier steps: disk 0 off turns
    // 0x1F into 0x1E, raid ready 1 swaps bit 12 for bit 11, and fan 5 clears bit 10 but keeps bit
    // 5. A bit lost in the read-back would show in the next step.
    struct Step {
        const char *what;
        std::function<int()> call;
        unsigned out;
    } steps[] = {
        {"disk 2 on", [&] { return h->LedDiskStatusControl(h, 4, 2); }, 0x4},
        {"all disks on", [&] { return h->LedDiskStatusAllControl(h, 4); }, 0x1F},
        {"disk 0 off", [&] { return h->LedDiskStatusControl(h, 3, 0); }, 0x1E},
        {"raid ready 2", [&] { return h->LedRaidReadyControl(h, 2); }, 0x1E | 1u << 12},
        {"raid ready 1", [&] { return h->LedRaidReadyControl(h, 1); }, 0x1E | 1u << 11},
        {"fan 1", [&] { return h->FanControl(h, 1); }, 0x1E | 1u << 11 | 1u << 5 | 1u << 10},
        {"fan 5", [&] { return h->FanControl(h, 5); }, 0x1E | 1u << 11 | 1u << 5},
        {"button off", [&] { return h->PowerBtnDisableSet(h, 1); }, 0x1E | 1u << 11 | 1u << 5 | 1u << 15},
        {"all disks off", [&] { return h->LedDiskStatusAllControl(h, 3); }, 1u << 11 | 1u << 5 | 1u << 15},
    };
    for (Step &s : steps) {
        EXPECT_EQ(1, s.call()) << s.what;
        // state() first applies whatever is waiting in the FIFO, so the word is current as soon as
        // the call has returned and no delay is needed.
        EXPECT_EQ(s.out, d.state().out) << s.what;
    }
    EXPECT_EQ(1, h->IsPowerBtnDisabled(h));
    d.take_writes();
    EXPECT_EQ(1, h->PowerBtnDisableSet(h, 1));  // already so: only register selections, no output word
    // Values with one of the bits 0x380 set select a register; an output word has all three clear.
    // A redundant output write would therefore fail here.
    for (unsigned v : d.take_writes()) EXPECT_NE(0u, v & 0x380) << v;
    EXPECT_EQ(4, h->FanSpeedGet(h));  // bit 5 set
    EXPECT_EQ(0, h->LedDiskStatusControl(h, 4, 5));  // WrenB serves disks 0-4
    EXPECT_EQ(0, h->LedRaidReadyControl(h, 3));
    EXPECT_TRUE(syslog_contains("Unsupport raid ready led control"));
    EXPECT_EQ(0, h->FanControl(h, 10));
    EXPECT_TRUE(syslog_contains("Unsupport fan control"));
    d.change([](DeviceState &s) { s.modeSwitch = 1; });
    EXPECT_EQ(1, h->SwitchModeGet(h));
    EXPECT_EQ(5, h->MaxDiskGet(h));
    EXPECT_EQ(2, h->FanNumGet(h));
    EXPECT_STREQ("Korvalen-WrenB", h->UniqueGet(h));
}

TEST_F(EboxChip, Family3726PowerPulse) {
    velm::test::speed_up_sleeps();
    Device d(5, host_keys("0x3726", "0", "Wren", "/dev/sdga"), false);
    EBOX_HANDLE *h = open_handle(d, 5);
    EXPECT_EQ(1, h->IsPowerOn(h, nullptr));
    d.take_writes();
    // Power is a toggle: the falling edge of 0x40 flips it, whatever was asked for. The status has
    // to be read first, or a request to switch on a running unit would turn it off.
    EXPECT_EQ(0, h->PowerControl(h, 1));  // already on: nothing but the status read
    for (unsigned v : d.take_writes()) EXPECT_NE(0x40u, v);
    EXPECT_EQ(1, h->PowerControl(h, 0));
    EXPECT_FALSE(d.state().powered);
    const std::vector<unsigned> writes = d.take_writes();
    ASSERT_GE(writes.size(), 2u);
    // The pulse is the last pair of writes, raised and then lowered. The chip acts on the
    // lowering, so without the final 0 the unit would stay on.
    EXPECT_EQ(0x40u, writes[writes.size() - 2]);
    EXPECT_EQ(0u, writes.back());
    EXPECT_EQ(0, h->IsPowerOn(h, nullptr));
    EXPECT_EQ(1, h->FanSpeedGet(h));  // powered off
    EXPECT_EQ(nullptr, h->SwitchModeGet);
}

TEST_F(EboxChip, Family3726FanChecks) {
    velm::test::speed_up_sleeps();
    // The status register holds the fan bits shifted up by two. For Osprey, failed fan bit 0x1
    // reads as 0x4, shifts back to 0x1 and becomes 0x4 after the exchange. Kite and WrenB report
    // the bits unchanged.
    struct Case {
        const char *model;
        unsigned fanFail;
        int expected;
    } cases[] = {
        {"Wren", 1, 1},       {"Wren", 0, 0},     // single fan, status register bit 0
        {"Kite", 0x2, 0x2},   {"Osprey", 0x1, 0x4},  // sampled; Osprey exchanges bits 0 and 2
        {"OspreyP", 0x4, 0x1}, {"WrenB", 0x3, 0x3},
    };
    unsigned host = 30;
    for (const Case &c : cases) {
        Device d(host, host_keys("0x3726", "0", c.model, "/dev/sdga"), false);
        d.change([&](DeviceState &s) { s.fanFail = c.fanFail; });
        // A new host number for each case gives it its own directory and FIFOs. The Device above
        // has already used the number when it is incremented here.
        EBOX_HANDLE *h = open_handle(d, host++);
        EXPECT_EQ(c.expected, h->WhichFanErr(h, nullptr)) << c.model << " " << c.fanFail;
    }
}

TEST_F(EboxChip, Family3726RedundantPowerAndBuzzer) {
    velm::test::speed_up_sleeps();
    Device d(5, host_keys("0x3726", "0", "OspreyP", "/dev/sdga"), false);
    EBOX_HANDLE *h = open_handle(d, 5);
    d.change([](DeviceState &s) { s.psuFail = 2; });
    // The mask starts at a value that cannot be the answer, which shows that the call replaces it
    // instead of adding bits to it.
    unsigned mask = 9;
    EXPECT_EQ(1, h->RedundantPowerStatGet(h, &mask));
    EXPECT_EQ(2u, mask);
    EXPECT_EQ(1, h->PsuBuzzerMute(h));
    // The chip counts rising edges of bit 13, and the next check makes sure that the bit was
    // lowered again, as a later pulse needs.
    EXPECT_EQ(1, d.state().buzzerPulses);
    EXPECT_EQ(0u, d.state().out & (1u << 13));
}

TEST_F(EboxChip, ErrorHandlingAnswersNeutrallyWithoutGpioTraffic) {
    Device d(5, host_keys("0x3826", "0", "WrenB", "/dev/sdga"), false);
    EBOX_HANDLE *h = open_handle(d, 5);
    // The key changes after the handle was opened, so the calls must read it anew each time. The
    // neutral answer differs by call, and a caller cannot test for one common value.
    d.set_key("error_handle", "yes");
    EXPECT_EQ(6, h->FanSpeedGet(h));
    EXPECT_EQ(-2, h->SwitchModeGet(h));
    EXPECT_EQ(-1, h->MaxDiskGet(h));
    EXPECT_EQ(-1, h->FanNumGet(h));
    EXPECT_EQ(1, h->PowerControl(h, 0));
    EXPECT_EQ(1, h->IsPowerOn(h, nullptr));
    EXPECT_TRUE(d.take_writes().empty());
    d.set_key("error_handle", "maybe");
    EXPECT_EQ(0, h->LedDiskStatusAllControl(h, 4));
    EXPECT_TRUE(syslog_contains("value of [error_handle] is [maybe]. Not right"));
}

TEST_F(EboxChip, Family9705Registers) {
    velm::test::speed_up_sleeps();
    Device d(9, host_keys("0x9705", "0", "FalconP", "/dev/sdha"), true);
    EBOX_HANDLE *h = open_handle(d, 9);

    // One read: select with both strobes, drop the read strobe, restore.
    unsigned value = 0;
    ASSERT_EQ(1, h->ReadGpio(h, 18, &value));
    // Register 18 is sent as 18 - 16 = 2 in bits 10 to 13, which is 0x800. With both strobes,
    // 0x300, that makes 0x0B00; clearing 0x200 gives 0x0900, the step at which the chip latches
    // the register.
    EXPECT_EQ((std::vector<unsigned>{0x0B00, 0x0900, 0x0B00}), d.take_writes());
    EXPECT_EQ(0x20u, value);  // powered on
    EXPECT_EQ(EBOX_NO_REGISTER, h->AddrMap(h, 15));
    EXPECT_EQ(EBOX_NO_REGISTER, h->AddrMap(h, 31));
    EXPECT_EQ(0, h->ReadGpio(h, 31, &value));
    EXPECT_EQ(VELMERR_EXEC, VLIBCErrGet());

    // The disk, deep sleep and light bits sit in register 17; fan, raid and button bits sit in
    // register 20, and a step on one must leave the other alone. The disk light works in reverse:
    // on keeps 0x40 clear, off sets it and turns 0x9F into 0xDF. Raid ready 2 adds 0x8 to the
    // fan's 0x2, giving 0xA.
    struct Step {
        const char *what;
        std::function<int()> call;
        unsigned reg17, reg20;
    } steps[] = {
        {"disk 1 on", [&] { return h->LedDiskStatusControl(h, 4, 1); }, 0x02, 0},
        {"all disks on", [&] { return h->LedDiskStatusAllControl(h, 4); }, 0x1F, 0},
        {"deep sleep led", [&] { return h->DeepSleepLedCtl(h, 1); }, 0x9F, 0},
        {"disk light on", [&] { return h->LedDiskLight(h, 1); }, 0x9F, 0},
        {"disk light off", [&] { return h->LedDiskLight(h, 0); }, 0xDF, 0},
        {"fan 2", [&] { return h->FanControl(h, 2); }, 0xDF, 0x2},
        {"raid ready 2", [&] { return h->LedRaidReadyControl(h, 2); }, 0xDF, 0xA},
        {"button off", [&] { return h->PowerBtnDisableSet(h, 1); }, 0xDF, 0x2A},
    };
    for (Step &s : steps) {
        EXPECT_EQ(1, s.call()) << s.what;
        const DeviceState st = d.state();
        EXPECT_EQ(s.reg17, st.reg17) << s.what;
        EXPECT_EQ(s.reg20, st.reg20) << s.what;
    }
    EXPECT_EQ(4, h->FanSpeedGet(h));
    EXPECT_EQ(1, h->IsPowerBtnDisabled(h));
    EXPECT_EQ(0, h->FanControl(h, 11));
    EXPECT_EQ(VELMERR_BAD_PARAMETERS, VLIBCErrGet());
    EXPECT_EQ(0, h->LedDiskStatusControl(h, 4, 3));  // FalconP serves disks 0-2

    // Register 18 now reads 0x8 for the fan, 0x20 for power on and 2 << 6 = 0x80 for the supply,
    // together 0xA8. The fan and supply checks must each pick out their own bits.
    d.change([](DeviceState &s) {
        s.psuFail = 2;
        s.fanFail = 0x8;
        s.modeSwitch = 1;
    });
    unsigned mask = 0;
    EXPECT_EQ(1, h->RedundantPowerStatGet(h, &mask));
    EXPECT_EQ(2u, mask);
    EXPECT_EQ(0x8, h->WhichFanErr(h, nullptr));
    // The fan setting has not changed since the 4 read earlier; a failed fan overrides it.
    EXPECT_EQ(1, h->FanSpeedGet(h));  // a failed fan
    EXPECT_EQ(1, h->SwitchModeGet(h));
    EXPECT_EQ(1, h->PsuBuzzerMute(h));
    EXPECT_EQ(1, d.state().buzzerPulses);

    EXPECT_EQ(1, h->PowerControl(h, 0));
    EXPECT_FALSE(d.state().powered);
    EXPECT_EQ(0, h->IsPowerOn(h, nullptr));
    // The unit is already off, so nothing is done and 0 is returned; another pulse would switch it
    // on again.
    EXPECT_EQ(0, h->PowerControl(h, 0));
}

TEST_F(EboxChip, UnitPassesDiskIndexesToTheServingMember) {
    support_units();
    // Each secondary shares one number with the primary: the second the SATA host 1, the third the
    // port 1. By EMID this is the reverse of the Osprey hosts above.
    Device primary(5, host_keys("0x3726", "0", "Kite", "/dev/sdga,/dev/sdgb,/dev/sdgc", "1", "1"), false);
    Device second(6, host_keys("0x3726", "1", "Kite", "/dev/sdgd,/dev/sdge,/dev/sdgf", "1", "2"), false);
    Device third(7, host_keys("0x3726", "2", "Kite", "/dev/sdgg,/dev/sdgh,/dev/sdgi", "3", "1"), false);
    EBOX_HOST_INFO *list = nullptr;
    ASSERT_EQ(1, VELMEBoxHostEnum(&list));
    EBOX_HANDLE *unit = &list->handle;
    EXPECT_EQ(9, unit->MaxDiskGet(unit));
    // Indexes run through the members in order: 0 to 2 on the primary, 3 to 5 on the second, 6 to
    // 8 on the third. Index 7 is thus disk 1 of the third host and sets 1 << 1 = 0x2 there. Index
    // 9 is past the end and is refused.
    ASSERT_EQ(1, unit->LedDiskStatusControl(unit, 4, 7));
    EXPECT_EQ(0u, primary.state().out);
    EXPECT_EQ(0u, second.state().out);
    EXPECT_EQ(0x2u, third.state().out);  // the third member's disk 1
    EXPECT_EQ(0, unit->LedDiskStatusControl(unit, 4, 9));
    ASSERT_EQ(1, unit->LedDiskStatusAllControl(unit, 4));
    EXPECT_EQ(0x1Fu, primary.state().out);
    EXPECT_EQ(0x1Fu, third.state().out);
    EXPECT_EQ(1, unit->IsPowerOn(unit, nullptr));
    // The unit handle is part of the list entry, so it must not be used after this.
    VELMEBoxHostListFree(list);
}

}  // namespace
