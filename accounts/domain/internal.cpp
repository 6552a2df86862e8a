/*
 * Gives the domain code its common ground: turning raw lists into usable names and addresses,
 * running tools, and reading or replacing small files. Tool runs pass through run_domain_tool and
 * their output reaches disk through write_whole, so password handling and whole-file replacement
 * each have one place. live_pid_file lets a refresh notice that another one is still running.
 */
#include "internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include "common/name_check.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "common/root_files.h"
#include "common/diag.h"
#include "velm/core/conf.h"
#include "velm/core/error.h"
#include "velm/core/proc.h"
#include "velm/core/unicode.h"
#include "velm/accounts/domain.h"

VELM_SOURCE_NAME("win_domain");

namespace velm::domain {

bool is_domain_name(std::string_view name) {
    // A backslash separates a domain from an account name wherever names are listed.
    return safe_name(name) && name.find('\\') == std::string_view::npos;
}

bool is_conf_value(std::string_view text) {
    if (!is_line_text(text)) return false;
    // Samba passes over every blank isspace() knows before the backslash.
    const size_t last = text.find_last_not_of(" \t\v\f");
    // Text that is blank throughout passes; a backslash followed only by blanks is refused, as is
    // one at the very end.
    return last == std::string_view::npos || text[last] != '\\';
}

std::string upper(std::string_view text) {
    std::string in(text);
    // Leaves room for growth in upper-casing: 5 input bytes get a buffer of 28.
    std::string out(in.size() * 4 + 8, '\0');
    if (VLIBCUnicodeUTF8StrUpper(in.c_str(), out.data(), static_cast<int>(out.size())) < 0) return {};
    // Cuts the spare null bytes, which would otherwise count as part of the name.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::vector<std::string> usable_domains(const VLIBCSzList *list, int limit) {
    std::vector<std::string> names;
    // The limit counts list positions, not kept names: with limit 3, the list "", "a", "b", "c"
    // gives A and B.
    for (int i = 0; i < limit; ++i) {
        const char *d = VLIBCSzListGet(list, i);
        if (!d) break;
        if (!*d) continue;
        std::string domain = upper(d);
        if (is_domain_name(domain)) names.push_back(std::move(domain));
        else VELM_LOG(LOG_ERR, "domain [%s] skipped: not a usable name", d);
    }
    return names;
}

bool trust_supported() {
    if (VLIBCConfDefaultsKeyIsYes("supporttrustdomain") == 1) return true;
    VLIBC_ERR_SET(VELMERR_NOT_SUPPORTED);
    return false;
}

std::vector<std::string> address_items(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        // The list moves past the comma before any item is skipped; otherwise the continue below
        // would meet the same item forever.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        if (item.find('*') != std::string_view::npos) continue;
        item = item.substr(0, item.find(':'));
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

bool is_plain_address(std::string_view address) {
    // A leading '-' would reach the tools as an option.
    if (address.empty() || address.front() == '-') return false;
    // The cast matters because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    for (char c : address)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != ':') return false;
    return true;
}

bool read_text(const char *path, std::string &text) {
    UniqueFile in(std::fopen(path, "re"));
    if (!in) return false;
    text.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, n);
    // fread returns 0 at the end and on error alike, so only ferror tells them apart. On false,
    // text may hold the part read so far.
    return !std::ferror(in.get());
}

bool first_line(const char *path, std::string &line) {
    std::string text;
    if (!read_text(path, text)) return false;
    // An empty file gives an empty line and still true.
    line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

RunResult run_domain_tool(const std::vector<std::string> &argv, RunOptions options, const char *password) {
    // Options is a by-value copy, so the password does not stay in the caller's object. An empty
    // password is still set; only null leaves the variable out.
    if (password) options.with_env(VELM_WIN_PASSWORD_ENV, password);
    return run_program(argv, options);
}

bool write_whole(const char *path, std::string_view text) {
    Rewrite::Options options;
    options.fresh = true;
    options.mode = 0644;
    options.source = kVelmSourceName;
    if (Rewrite::replace(path, text, Rewrite::Missing::DefaultOwner, options) == 0) return true;
    VELM_LOG(LOG_ERR, "Failed to write %s" VELM_ERR_FMT, path, VELM_ERR_ARGS);
    return false;
}

bool run_domain_tool_to_file(const std::vector<std::string> &argv, const char *path) {
    const RunResult r = run_domain_tool(argv, RunOptions().with_out(Stream::capture()));
    // Written before the run's result is looked at: joining both calls in one && would skip the
    // write after a failed run.
    const bool written = write_whole(path, r.out);
    return r.ok() && written;
}

pid_t live_pid_file(const char *path) {
    // A hard link another user made in /tmp to some root file of numbers
    // (another daemon's pid file) would pass an owner check: one name only.
    UniqueFd fd(open_root_input(path));
    if (!fd) return 0;
    char text[32] = "";
    // One byte is held back for the terminator that strtol needs.
    ssize_t n = read(fd.get(), text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = '\0';
    char *end = nullptr;
    long pid = std::strtol(text, &end, 10);
    // Parsing stops at the first non-digit, so "1234\n" gives 1234. The upper bound is tested
    // before the cast to pid_t, and this process's own pid is ruled out so that it does not take
    // itself for another refresh.
    if (end == text || pid <= 1 || pid > 0x7fffffffL || pid == getpid()) return 0;
    return VLIBCProcPidIsAlive(static_cast<pid_t>(pid)) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace velm::domain
