// A database rebuild of 10,000 records through VLIBCBdbSet against raw
// dbopen puts of the same records (the goal: within 1.3x).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "velm/core/bdb.h"

namespace {

constexpr int kRecords = 10000;

struct Record {
    std::string key;
    std::string value;
};

// Built on the first call and kept, so that both benchmarks write the same records in the same
// order.
const std::vector<Record> &records() {
    static const std::vector<Record> all = [] {
        std::vector<Record> r;
        for (int i = 0; i < kRecords; ++i) {
            char key[32];
            // The zero padding keeps the keys equally long and rising, from USER000000 to
            // USER009999, so they are written in sorted order.
            snprintf(key, sizeof(key), "USER%06d", i);
            // The key gets a real NUL at its end and is 11 bytes long. The first value is
            // "USER000000:x:1000:100::/home/u:/bin/sh", without one.
            r.push_back({std::string(key) + '\0',
                         std::string(key) + ":x:" + std::to_string(1000 + i) + ":100::/home/u:/bin/sh"});
        }
        return r;
    }();
    return all;
}

std::string scratch_path() { return velm::bench::scratch_dir() + "/bench.db"; }

void BM_RawDbopenPuts(benchmark::State &state) {
    const std::string path = scratch_path();
    for (auto _ : state) {
        // Each iteration starts without the file, so it measures a build from nothing and not the
        // overwriting of old records.
        unlink(path.c_str());
        BTREEINFO info{};
        // Members left at zero select the defaults of dbopen.
        info.psize = 4096;
        DB *db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, &info);
        for (const Record &r : records()) {
            DBT key{const_cast<char *>(r.key.data()), r.key.size()};
            DBT value{const_cast<char *>(r.value.data()), r.value.size()};
            db->put(db, &key, &value, 0);
        }
        // Closing belongs in the timed part, since cached pages are written to the file here.
        db->close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Follows the same steps as BM_RawDbopenPuts on the same path and records, so the ratio of the two
// shows what the wrapper adds.
void BM_VLIBCBdbSetRebuild(benchmark::State &state) {
    const std::string path = scratch_path();
    for (auto _ : state) {
        unlink(path.c_str());
        VLIBC_BDB *db = VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        for (const Record &r : records()) {
            VLIBCBdbSet(db, r.key.data(), static_cast<int>(r.key.size()), r.value.data(),
                        static_cast<int>(r.value.size()));
        }
        VLIBCBdbClose(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_RawDbopenPuts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VLIBCBdbSetRebuild)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The two BM_ names must match the registered benchmarks: run_with_goals looks the times up by
    // name and leaves out a row whose name it does not find.
    return velm::bench::run_with_goals(argc, argv,
                                       {{"database rebuild (10,000 records)", "BM_VLIBCBdbSetRebuild",
                                         "raw dbopen puts", "BM_RawDbopenPuts", 1.3}});
}
