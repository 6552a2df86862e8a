// The look-up databases of domain user and group names: one table per
// domain, built whole in a new file and renamed over the old one.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/diag.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "internal.h"
#include "velm/accounts/domain_ug.h"
#include "velm/core/error.h"

VELM_SOURCE_NAME("win_domain_db");

using namespace velm::domain;

namespace {

[[nodiscard]] bool exec(sqlite3 *db, const char *sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    VELM_LOG(LOG_ERR, "SQL error: %s", message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// The name of one listing line: the line without its last two characters
// (the one before the newline and the newline); shorter lines give "".
std::string_view stored_name(std::string_view line) {
    return line.size() < 2 ? std::string_view{} : line.substr(0, line.size() - 2);
}

// One domain's table from its list file.
[[nodiscard]] bool add_domain(sqlite3 *db, const std::string &domain, const std::string &source) {
    velm::UniqueFile in(std::fopen(source.c_str(), "re"));
    if (!in) {
        VLIBC_ERR_SET(VELMERR_OPEN);
        return false;
    }
    if (!exec(db, "BEGIN TRANSACTION;")) return false;
    // Table and index names are identifiers: quoted as such, never spliced.
    SqliteTextOwner create(sqlite3_mprintf(
        "CREATE TABLE \"%w\"(Id INTEGER PRIMARY KEY,Name VARCHAR(20) COLLATE NOCASE);", domain.c_str()));
    SqliteTextOwner insert(
        sqlite3_mprintf("INSERT INTO \"%w\" ('Id', 'Name') VALUES (null, ?1);", domain.c_str()));
    std::string index_name = domain + "_Index";
    SqliteTextOwner index(
        sqlite3_mprintf("CREATE INDEX \"%w\" on \"%w\"('Name');", index_name.c_str(), domain.c_str()));
    if (!create || !insert || !index) return VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY), false;
    if (!exec(db, create.get())) return false;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, insert.get(), -1, &raw, nullptr) != SQLITE_OK) {
        VELM_LOG(LOG_ERR, "SQL error: %s", sqlite3_errmsg(db));
        return false;
    }
    SqliteStmtOwner stmt(raw);
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    bool ok = true;
    while (ok && (n = getline(&line, &cap, in.get())) > 0) {
        std::string_view name = stored_name(std::string_view(line, static_cast<size_t>(n)));
        sqlite3_reset(stmt.get());
        ok = sqlite3_bind_text(stmt.get(), 1, name.empty() ? "" : name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT) ==
                 SQLITE_OK &&
             sqlite3_step(stmt.get()) == SQLITE_DONE;
        if (!ok) VELM_LOG(LOG_ERR, "SQL error: %s", sqlite3_errmsg(db));
    }
    std::free(line);
    return ok && exec(db, index.get()) && exec(db, "COMMIT;");
}

}  // namespace

extern "C" int VELMWinBuildDomainDb(int kind) {
    if (kind != VELM_WIN_UG_USER && kind != VELM_WIN_UG_GROUP) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const std::string list = kind == VELM_WIN_UG_USER ? VELM_WIN_USER_LIST : VELM_WIN_GROUP_LIST;
    const std::string target = kind == VELM_WIN_UG_USER ? VELM_WIN_USER_DB : VELM_WIN_GROUP_DB;
    VLIBCSzList *raw_domains = VLIBCSzListAlloc(1024);
    if (!raw_domains) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    velm::SzListOwner domains(raw_domains);
    if (VELMWinGetAllTrustDomain(domains.addr()) != 0) return -1;

    // The database library writes the new file by name; readers open it by
    // name too, so it is made readable to all.
    velm::Rewrite::Options options;
    options.fresh = true;
    options.mode = 0644;
    options.source = kVelmSourceName;
    velm::Rewrite rewrite(target, options);
    if (!rewrite.open()) return -1;
    const std::string fresh = rewrite.scratch_path();  // a copy: the commit clears it
    bool ok = true;
    {
        sqlite3 *raw = nullptr;
        if (sqlite3_open(fresh.c_str(), &raw) != SQLITE_OK) {
            VELM_LOG(LOG_ERR, "Can't open database: %s", raw ? sqlite3_errmsg(raw) : "out of memory");
            sqlite3_close(raw);
            return VLIBC_FAIL(VELMERR_OPEN);
        }
        SqliteOwner db(raw);
        for (const std::string &domain : usable_domains(domains.get(), 0x7fffffff)) {
            if (!(ok = add_domain(db.get(), domain, list + "." + domain))) break;
        }
    }
    // A journal is left only by a build that failed midway.
    (void)unlink((fresh + "-journal").c_str());
    if (ok && !rewrite.commit()) {
        VELM_LOG(LOG_ERR, "fail mv %s %s", fresh.c_str(), target.c_str());
        ok = false;
    }
    return ok ? 0 : -1;
}
