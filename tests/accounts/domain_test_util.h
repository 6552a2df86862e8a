// Shared set-up of the domain tests: the appliance's settings, the
// file-sharing [global] and the fake domain tools.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/share.h"

namespace velm::test::domain {

inline constexpr char kPassword[] = "s3cret pass";

inline void settings(bool trust) {
    write_file("/etc.defaults/velminfo.conf", trust ? "supporttrustdomain=\"yes\"\n" : "supportdomain=\"yes\"\n");
    write_file("/etc/velminfo.conf", "");
    make_dir(VELM_WIN_PRIVATE_DIR);
}

inline void global(const std::string &keys) { write_file(VELM_SHARE_SMB_CONF, "[global]\n" + keys); }

// No run of any fake shows the password among its arguments.
inline void expect_no_password_in_argv(const std::vector<FakeProgram> &fakes) {
    for (const FakeProgram &f : fakes)
        for (const auto &call : f.calls())
            for (const std::string &arg : call) EXPECT_EQ(arg.find(kPassword), std::string::npos) << f.path << ": " << arg;
}

// The names of one table of a look-up database, in row order; "!" on failure.
inline std::vector<std::string> table(const std::string &db_path, const std::string &name) {
    std::vector<std::string> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"!"};
    }
    char *sql = sqlite3_mprintf("SELECT Name FROM \"%w\" ORDER BY Id;", name.c_str());
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) rows = {"!"};
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_free(sql);
    sqlite3_close(db);
    return rows;
}

}  // namespace velm::test::domain
