// LVM tool output: each line read as a pvs row, the whole input as a volume
// listing of a group, and each line as a group or volume path. What is read
// has terminated, bounded fields; printed back the way the tool prints it,
// it reads back the same; a row without a field leaves the caller's value,
// and a listing that fails hands out no list.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/lvm/internal.h"

using namespace velm::fuzz;

namespace {

constexpr const char *kName = "lvm";
constexpr size_t kMaxLines = 64;

bool terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// A record whose every field is a mark, to tell the untouched ones.
LVM_PV_SB marked_pv() {
    LVM_PV_SB pv;
    std::memset(&pv, 0, sizeof pv);
    std::strcpy(pv.szPvName, "untouched");
    std::strcpy(pv.szVgPath, "untouched");
    std::strcpy(pv.szVgUuid, "untouched");
    pv.pvCount = -12345;
    return pv;
}

bool same_pv(const LVM_PV_SB &a, const LVM_PV_SB &b) {
    return std::strcmp(a.szPvName, b.szPvName) == 0 && std::strcmp(a.szVgPath, b.szVgPath) == 0 &&
           std::strcmp(a.szVgUuid, b.szVgUuid) == 0 && a.pvCount == b.pvCount;
}

void check_pv_line(const std::string &line) {
    LVM_PV_SB pv = marked_pv();
    if (VELMLvmPvParseLine(line.c_str(), &pv) != 0) fail(kName, "pv line refused");
    if (!terminated(pv.szPvName, sizeof pv.szPvName) || !terminated(pv.szVgPath, sizeof pv.szVgPath) ||
        !terminated(pv.szVgUuid, sizeof pv.szVgUuid))
        fail(kName, "pv field not terminated");
    const std::string row = line.substr(0, line.find('\n'));
    size_t bars = 0;
    for (char c : row) bars += c == '|';
    const LVM_PV_SB mark = marked_pv();
    if (bars < 2 && std::strcmp(pv.szVgUuid, mark.szVgUuid) != 0) fail(kName, "missing uuid field changed");
    if (bars < 3 && pv.pvCount != mark.pvCount) fail(kName, "missing count field changed");
    const bool has_group = std::strcmp(pv.szVgPath, mark.szVgPath) != 0;
    if (has_group && std::strncmp(pv.szVgPath, "/dev/vg", 7) != 0) fail(kName, "group path not of a vg group");
    // A name that starts with blanks loses up to two of them on every read:
    // only rows whose fields hold no '|' and no leading blank print back.
    if (pv.szPvName[0] == ' ' || pv.szPvName[0] == '\t' || bars < 3) return;

    std::string printed = std::string("  ") + pv.szPvName + "|" + (has_group ? pv.szVgPath + 5 : "") + "|" +
                          pv.szVgUuid + "|" + std::to_string(pv.pvCount) + "\n";
    LVM_PV_SB again = marked_pv();
    if (!has_group) std::memcpy(again.szVgPath, pv.szVgPath, sizeof pv.szVgPath);
    if (VELMLvmPvParseLine(printed.c_str(), &again) != 0 || !same_pv(pv, again))
        fail(kName, "printed pv row read back differently");
}

void check_lv_listing(const std::vector<std::string> &lines) {
    static LVM_LV_INFO mark_record;
    LVM_LV_INFO *const mark = &mark_record;
    LVM_LV_INFO *list = mark;
    const int result = velm::storage::lvm::parse_lv_lines("/dev/vg1", lines, &list);
    if (result != 0) {
        if (result != -1 || list != mark) fail(kName, "failed listing changed the caller's list");
        return;
    }
    std::vector<std::string> printed;
    size_t count = 0;
    for (const LVM_LV_INFO *lv = list; lv; lv = lv->pNext, ++count) {
        if (!terminated(lv->szName, sizeof lv->szName) || !terminated(lv->szUuid, sizeof lv->szUuid) ||
            !terminated(lv->szPath, sizeof lv->szPath))
            fail(kName, "lv field not terminated");
        if (!lv->szName[0] || !lv->szUuid[0]) fail(kName, "empty lv field");
        if (std::string(lv->szPath) != std::string("/dev/vg1/") + lv->szName) fail(kName, "lv path");
        printed.push_back(std::string("  ") + lv->szName + "|" + lv->szUuid + "|" + std::to_string(lv->size));
    }
    if (count > lines.size()) fail(kName, "more volumes than rows");
    LVM_LV_INFO *again = nullptr;
    if (velm::storage::lvm::parse_lv_lines("/dev/vg1", printed, &again) != 0) fail(kName, "printed listing refused");
    const LVM_LV_INFO *a = list, *b = again;
    for (; a && b; a = a->pNext, b = b->pNext)
        if (std::strcmp(a->szName, b->szName) != 0 || std::strcmp(a->szUuid, b->szUuid) != 0 || a->size != b->size)
            fail(kName, "printed volume read back differently");
    if (a || b) fail(kName, "printed listing has another length");
    VELMLvmLvInfoFree(again);
    VELMLvmLvInfoFree(list);
}

void check_path(const std::string &line) {
    LVM_PATH_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    const LVM_PATH_INFO before = info;
    if (VELMLvmPathParse(line.c_str(), &info) != 0) {
        if (std::memcmp(&info, &before, sizeof info) != 0) fail(kName, "failed path parse changed the record");
        return;
    }
    if (!terminated(info.szLvName, sizeof info.szLvName) || info.vgNum < 0) fail(kName, "path record bounds");
    if (std::strchr(info.szLvName, '/') || std::strcmp(info.szLvName, "..") == 0 ||
        std::strcmp(info.szLvName, ".") == 0)
        fail(kName, "volume name leaves the group");
    if (std::string(info.szVgPath) != "/dev/" + std::string(info.szVgName)) fail(kName, "group path and name differ");
    std::string printed = info.szVgPath;
    if (info.szLvName[0]) printed += std::string("/") + info.szLvName;
    LVM_PATH_INFO again{};
    if (VELMLvmPathParse(printed.c_str(), &again) != 0 || std::memcmp(&info, &again, sizeof info) != 0) {
        // The record's unused bytes differ: compare the fields.
        if (again.vgNum != info.vgNum || std::strcmp(again.szLvName, info.szLvName) != 0 ||
            std::strcmp(again.szVgPath, info.szVgPath) != 0 || std::strcmp(again.szVgName, info.szVgName) != 0)
            fail(kName, "printed path read back differently");
    }
}

}  // namespace

int velm_fuzz_lvm(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    for (size_t at = 0; at < input.size() && lines.size() < kMaxLines;) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        // The tool's lines as the runner hands them: C strings without the newline.
        std::string line = input.substr(at, end - at);
        lines.push_back(line.substr(0, line.find('\0')));
        at = end + 1;
    }
    for (const auto &line : lines) {
        check_pv_line(line);
        check_path(line);
    }
    check_lv_listing(lines);
    return 0;
}
