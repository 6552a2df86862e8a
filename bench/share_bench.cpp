// The share database: listing 5,000 shares (VELMShareEnum: lock, open, walk,
// unpack, kind test, list) against raw cursor reads of the same database
// (the database layer's cursor; goal: within 1.5x; the bare dbopen and seq
// copying every record is shown too), and the
// regeneration of smb.conf from 1,000 shares (VELMShareDBDump) against
// writing the same text with one fwrite and a sync. Runs inside an appliance sandbox,
// since the share database and smb.conf have fixed paths.
#include <benchmark/benchmark.h>

#include <db_185.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "sandbox/sandbox.h"
#include "velm/accounts/share.h"
#include "velm/core/bdb.h"
#include "velm/core/strlist.h"

namespace {

// Main() fills two share databases inside the sandbox, and the benchmarks then work on what it
// left. The 5,000 records at the fixed path are walked by the listing and by both cursor
// baselines. The 1,000 records at kDumpDb are turned into smb.conf by the dump, and the plain
// write baseline reads that text back before its timing starts. Each walk compares its count with
// kListed, so the constants used for filling and for checking must stay the same.
constexpr int kListed = 5000;
constexpr int kDumped = 1000;
constexpr char kDumpDb[] = "/tmp/dump.db";

// The name and path live in arrays of this frame, while fill() uses the record after the return.
// This relies on VELMShareAlloc keeping no pointer into them.
VELM_SHARE *make(int i) {
    char name[32], path[64];
    // Five padded digits keep the names equally long and their byte order the same as the number
    // order, up to 99999.
    std::snprintf(name, sizeof name, "share%05d", i);
    std::snprintf(path, sizeof path, "/volume1/share%05d", i);
    VELM_SHARE fields{};
    fields.szName = name;
    fields.szPath = path;
    fields.szComment = const_cast<char *>("A shared folder of the benchmark");
    fields.szWriteList = const_cast<char *>("admin,@staff");
    fields.szReadList = const_cast<char *>("bob,carol");
    fields.browseable = 1;
    // Multiples of 3 get 0x100 and the others 0x40: of 5,000 shares 1,667 have the first value and
    // 3,333 the second. The listing must return both kinds to reach kListed.
    fields.status = i % 3 ? 0x40 : 0x100;
    fields.keyLength = 32;
    return VELMShareAlloc(&fields);
}

bool fill(VELM_SHARE_DB *db, int count) {
    for (int i = 0; i < count; ++i) {
        VELM_SHARE *share = make(i);
        // The result is taken before the record is freed, so a failed store does not leak it. The
        // first failure ends the filling and leaves the earlier records in the database.
        const bool ok = share && VELMShareDBSet(db, nullptr, share) == 0;
        VELMShareFree(share);
        if (!ok) return false;
    }
    return true;
}

void BM_ShareEnum5000(benchmark::State &state) {
    for (auto _ : state) {
        VLIBCSzList *list = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
        // The list is passed by address, so the pointer freed below is whatever the call left in
        // it.
        if (VELMShareEnum(&list, VELM_SHARE_ENUM_ALL) != kListed) state.SkipWithError("listing failed");
        VLIBCSzListFree(list);
    }
    state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_ShareEnum5000)->Unit(benchmark::kMillisecond);

void BM_BaselineRawCursor5000(benchmark::State &state) {
    for (auto _ : state) {
        // Opened and closed in each iteration, because the listing it is compared with also opens
        // the database on each call.
        DB *db = dbopen(VELM_SHARE_DB_PATH, O_RDONLY, 0, DB_BTREE, nullptr);
        if (!db) {
            state.SkipWithError("dbopen failed");
            break;
        }
        DBT key{}, value{};
        std::string k, v;
        int n = 0;
        // seq returns 0 for a record, 1 past the last one and -1 on an error. Both of the latter
        // end the loop, so only the count below tells a broken walk from a complete one.
        for (int flag = R_FIRST; db->seq(db, &key, &value, flag) == 0; flag = R_NEXT) {
            // The data belongs to the library and lasts only until the next call. The two strings
            // outlive the loop body, so their capacity is reused between records.
            k.assign(static_cast<const char *>(key.data), key.size);
            v.assign(static_cast<const char *>(value.data), value.size);
            ++n;
        }
        db->close(db);
        benchmark::DoNotOptimize(n);
        if (n != kListed) state.SkipWithError("wrong record count");
    }
    state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_BaselineRawCursor5000)->Unit(benchmark::kMillisecond);

// The same records through the database layer's cursor (values unscrambled,
// copied into growing buffers): the listing's own work is what is above this.
void BM_BaselineBdbCursor5000(benchmark::State &state) {
    for (auto _ : state) {
        VLIBC_BDB *db = VLIBCBdbOpen(VELM_SHARE_DB_PATH, O_RDONLY, 0);
        if (!db) {
            state.SkipWithError("open failed");
            break;
        }
        // The same two buffers and sizes are handed to each get, so they are released once after
        // the walk and not per record.
        void *key = nullptr, *value = nullptr;
        size_t cbKey = 0, cbValue = 0;
        int n = 0;
        VLIBCBdbCursorSetType(db, VLIBC_BDB_CURSOR_FIRST);
        while (VLIBCBdbCursorGet(db, 1, &key, &cbKey, &value, &cbValue) == 0) {
            // The cursor type stays in the handle: the first get starts at the first record, and
            // from here on each get moves one further.
            VLIBCBdbCursorSetType(db, VLIBC_BDB_CURSOR_NEXT);
            ++n;
        }
        VLIBCBdbDataFree(key);
        VLIBCBdbDataFree(value);
        VLIBCBdbClose(db);
        if (n != kListed) state.SkipWithError("wrong record count");
    }
    state.SetItemsProcessed(state.iterations() * kListed);
}
BENCHMARK(BM_BaselineBdbCursor5000)->Unit(benchmark::kMillisecond);

void BM_ShareDBDump1000(benchmark::State &state) {
    // Opened once outside the timed loop, so the dump is measured without the open. O_CREAT is not
    // needed, as main() has made and filled this file.
    VELM_SHARE_DB db{VLIBCBdbOpen(kDumpDb, O_RDWR, 0)};
    for (auto _ : state) {
        if (VELMShareDBDump(&db) != 0) state.SkipWithError("dump failed");
    }
    VLIBCBdbClose(db.pBdb);
    state.SetItemsProcessed(state.iterations() * kDumped);
}
BENCHMARK(BM_ShareDBDump1000)->Unit(benchmark::kMillisecond);

void BM_BaselineWriteSameText(benchmark::State &state) {
    // Read once before timing. The file exists even when this benchmark runs alone, because main()
    // has already dumped it.
    std::ifstream in(VELM_SHARE_SMB_CONF);
    std::stringstream text;
    text << in.rdbuf();
    const std::string conf = text.str();
    for (auto _ : state) {
        FILE *out = std::fopen("/tmp/smb.conf.copy", "w");
        std::fwrite(conf.data(), 1, conf.size(), out);
        // fsync covers only what the kernel holds, so the stdio buffer has to be flushed first.
        std::fflush(out);
        fsync(fileno(out));
        std::fclose(out);
        std::rename("/tmp/smb.conf.copy", "/tmp/smb.conf.same");
    }
    state.SetItemsProcessed(state.iterations() * kDumped);
}
BENCHMARK(BM_BaselineWriteSameText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    if (!velm::bench::open_table()) return 1;  // before the private root hides it
    velm::sim::enter({});
    mkdir("/usr/velm", 0755);
    mkdir("/usr/velm/etc", 0755);
    VELM_SHARE_DB *db = VELMShareDBOpen();
    const bool listed = db && fill(db, kListed);
    VELMShareDBClose(db);
    VELM_SHARE_DB dump{VLIBCBdbOpen(kDumpDb, O_RDWR | O_CREAT, 0)};
    // The dump here also creates the smb.conf that the write baseline reads.
    const bool dumped = dump.pBdb && fill(&dump, kDumped) && VELMShareDBDump(&dump) == 0;
    VLIBCBdbClose(dump.pBdb);
    // Checked only after both handles are closed, so a failure in either database takes the same
    // way out.
    if (!listed || !dumped) {
        std::fprintf(stderr, "share_bench: cannot build the databases\n");
        return 1;
    }
    return velm::bench::run_with_goals(argc, argv,
                                       {{"share listing (5,000 shares)", "BM_ShareEnum5000",
                                         "cursor reads, database layer", "BM_BaselineBdbCursor5000", 1.5}});
}
