// The string hash against std::unordered_map, and the caseless-sorted string
// list against std::vector + std::sort with the same comparison, each pair
// measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_util.h"
#include "velm/core/strhash.h"
#include "velm/core/strlist.h"
#include "velm/core/unicode.h"

namespace {

// Keys of random letters and digits, 6 to 21 characters long.
std::vector<std::string> make_random_keys(size_t n) {
    std::vector<std::string> keys;
    keys.reserve(n);
    // A fixed start value gives the same keys on each call, so the hash and the map are measured
    // on equal input. It must not be zero: the shifts and xors below would then yield only zeros.
    uint64_t x = 88172645463325252ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // Exactly 64 characters, matching the modulo below. A change to one needs a change to the
    // other.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    for (size_t i = 0; i < n; ++i) {
        std::string k(6 + next() % 16, ' ');
        for (auto &c : k) c = alphabet[next() % 64];
        keys.push_back(k);
    }
    return keys;
}

// 7919 is prime, so for an n that is not a multiple of it each number below n occurs exactly once.
// With n = 10,000 the order begins 0, 7919, 5838, 3757.
std::vector<std::string> make_keys(size_t n, const char *prefix) {
    std::vector<std::string> keys;
    keys.reserve(n);
    // A fixed scramble so that neighbours in the list are not neighbours in order.
    for (size_t i = 0; i < n; ++i) keys.push_back(prefix + std::to_string((i * 7919) % n));
    return keys;
}

// Arg 1: random keys; arg 0: numbered keys "key-N", which the additive
// home-slot sum crowds into few slots.
std::vector<std::string> hash_keys(const benchmark::State &state) {
    auto n = static_cast<size_t>(state.range(0));
    return state.range(1) ? make_random_keys(n) : make_keys(n, "key-");
}

void BM_SzHashSetGet(benchmark::State &state) {
    auto keys = hash_keys(state);
    for (auto _ : state) {
        // The table starts from size 0 and the map below starts empty, so growing is part of both
        // timings. Set calls take the address of the pointer, and the later calls use whatever it
        // holds then.
        VLIBCSzHash *h = VLIBCSzHashAlloc(0);
        for (const auto &k : keys) VLIBCSzHashSetValue(&h, k.c_str(), k.c_str());
        size_t found = 0;
        // Counting the hits gives the lookups a result, which DoNotOptimize keeps alive.
        for (const auto &k : keys) found += VLIBCSzHashGetValue(h, k.c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
        VLIBCSzHashFree(h);
    }
}

void BM_UnorderedMapSetGet(benchmark::State &state) {
    auto keys = hash_keys(state);
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> map;
        for (const auto &k : keys) map[k] = k;
        size_t found = 0;
        for (const auto &k : keys) found += map.find(k) != map.end();
        benchmark::DoNotOptimize(found);
    }
}

// Names with upper and lower case and non-ASCII letters.
std::vector<std::string> make_names(size_t n) {
    auto names = make_keys(n, "");
    // A hex escape takes in all hex digits that follow it. In these stems the next character is
    // never one, and a new stem has to respect that or split the literal.
    const char *stems[] = {"\xC3\x89lise-", "andr\xC3\xA9-", "Zo\xC3\xAB-", "bj\xC3\xB6rn-", "MARTA-"};
    // The numbers are distinct, so the names are too, although the five stems repeat: with n =
    // 10,000 the second name is the andr stem followed by 7919.
    for (size_t i = 0; i < n; ++i) names[i] = stems[i % 5] + names[i];
    return names;
}

void BM_SzListCaselessSortedInsert(benchmark::State &state) {
    auto names = make_names(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        VLIBCSzList *list = VLIBCSzListAlloc(0);
        // Set while the list is still empty, so that the pushes put each name in its sorted place.
        // This is the work being measured.
        VLIBCSzListSort(list, VLIBC_SZLIST_CASE_SORT);
        for (const auto &name : names) VLIBCSzListPush(&list, name.c_str());
        benchmark::DoNotOptimize(list->nItem);
        VLIBCSzListFree(list);
    }
}

void BM_VectorSortCaseless(benchmark::State &state) {
    auto names = make_names(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Sorting works in place, so each iteration needs a fresh copy. Otherwise the second one
        // would be sorting names already in order.
        std::vector<std::string> sorted(names.begin(), names.end());
        std::sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
            return VLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()) < 0;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
}

}  // namespace

// The arguments are the number of keys and their kind, and they become part of the benchmark's
// name, as in BM_SzHashSetGet/100000/1. The goals in main() look the results up by these names, so
// a new size must be entered there too.
BENCHMARK(BM_SzHashSetGet)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapSetGet)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SzListCaselessSortedInsert)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSortCaseless)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Each goal pairs a benchmark with its baseline and the highest ratio aimed for: 2.0 for the
    // hash and 3.0 for the sorted list.
    return velm::bench::run_with_goals(
        argc, argv,
        {{"hash set+get (random keys)", "BM_SzHashSetGet/100000/1", "std::unordered_map",
          "BM_UnorderedMapSetGet/100000/1", 2.0},
         {"hash set+get (numbered keys)", "BM_SzHashSetGet/100000/0", "std::unordered_map",
          "BM_UnorderedMapSetGet/100000/0", 2.0,
          "stays over: the home slot (a sum of big-endian words) is fixed, since it decides the order of "
          "enumeration and of written files, and it crowds numbered keys into few slots"},
         {"caseless sorted insert (10,000)", "BM_SzListCaselessSortedInsert/10000", "vector + sort",
          "BM_VectorSortCaseless/10000", 3.0}});
}
