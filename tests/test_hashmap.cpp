// The hash map: buckets, replacement, removal, iteration, the pointer hash
// and every failure path.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/hashmap.h>
#include <kitbag/linkedlist.h>

#include "hashmap_internal.h"
#include "support/alloc_fail.h"
#include "support/capture.h"

namespace {

using kbtest::line;
using kbtest::sfmt;

// Keys whose hash the test picks: the key points at its hash value.
uint32_t value_hash(const void *key) { return *static_cast<const uint32_t *>(key); }

// Every disposal, in order, as "k:<ptr>" or "d:<ptr>". Nothing is freed.
std::vector<std::string> &disposed() {
    static std::vector<std::string> log;
    return log;
}
void log_key(void *p) { disposed().push_back(sfmt("k:%p", p)); }
void log_data(void *p) { disposed().push_back(sfmt("d:%p", p)); }
std::string k(const void *p) { return sfmt("k:%p", p); }
std::string d(const void *p) { return sfmt("d:%p", p); }

void *vp(uintptr_t v) { return reinterpret_cast<void *>(v); }

class Hashmap : public kbtest::Capture {
protected:
    void SetUp() override {
        kbtest::Capture::SetUp();
        disposed().clear();
    }
    void TearDown() override {
        hashmap_del(h);
        kbtest::Capture::TearDown();
    }
    void make(uint32_t table_size, hash_fn hash, dispose_fn kd = log_key, dispose_fn dd = log_data) {
        h = hashmap_new(table_size, hash, kd, dd);
        ASSERT_NE(h, nullptr);
    }
    std::vector<void *> keys() {
        std::vector<void *> out;
        iter_state it;
        hashmap_iterate(h, &it);
        while (void *key = hashmap_next(h, &it)) {
            out.push_back(key);
        }
        return out;
    }
    hashmap *h = nullptr;
    int d1 = 0, d2 = 0, d3 = 0;
};

TEST(HashString, SignedBytesWrapping) {
    struct Case {
        const char *s;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 96354},
        {"\xE9", 0xFFFFFFE9},            // 0xE9 adds -23
        {"a\xE9", 97 * 31 - 23},
        {"\xFF\xFF\xFF", 0xFFFFFC1F},
        {"The quick brown fox jumps over the lazy dog", 3685539155u}, // wraps
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hash_string(c.s), c.hash) << c.s;
    }
    // A null string hashes as the empty one instead of crashing.
    EXPECT_EQ(hash_string(nullptr), 0u);
    // The sum is taken several bytes at a time: every length, every place
    // of a high byte, against the sum taken one byte at a time.
    const std::string text = "Xy\xE9z0\x80Q\xFFrs_t";
    for (size_t len = 0; len <= text.size(); ++len) {
        const std::string s = text.substr(0, len);
        uint32_t want = 0;
        for (char c : s) {
            want = want * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        }
        EXPECT_EQ(hash_string(s.c_str()), want) << "length " << len;
    }
}

// The bucket index and the pointer hash are computed without a division;
// each must equal its remainder for every input, at the edges of the
// ranges and between them.
TEST(HashmapBucket, IndexAndPointerHashAreTheRemainders) {
    const uint32_t sizes[] = {1, 2, 3, 7, 1000, 4096, 65521, 1000003, 0x7FFFFFFF, 0xFFFFFFFE,
                              0xFFFFFFFF};
    const uint32_t primes[] = {2, 2, 3, 7, 1009, 4099, 65521, 1000003, 0x7FFFFFFF, 4294967291u,
                               4294967291u};
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t s = 0; s < std::size(sizes); ++s) {
        const uint32_t size = sizes[s];
        hashmap m{};
        kb::set_table_size(&m, size);
        ASSERT_EQ(m.prime, primes[s]);
        std::vector<uint64_t> addresses = {0, 1, 16, m.prime, m.prime - 1ull, 0x0000'7fff'ffff'fff0,
                                           UINT64_MAX};
        for (int i = 0; i < 2000; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            addresses.push_back(x);
        }
        for (const uint64_t wide : addresses) {
            const auto a = static_cast<uintptr_t>(wide); // the low half where pointers have 32 bits
            ASSERT_EQ(kb::pointer_hash(&m, reinterpret_cast<void *>(a)), a % m.prime)
                << "address " << a << " size " << size;
        }
        std::vector<uint32_t> hashes = {0, 1, size - 1, size, size + 1u, 0x7FFFFFFF, 0x80000000,
                                        0xFFFFFFFE, 0xFFFFFFFF};
        for (int i = 0; i < 2000; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            hashes.push_back(static_cast<uint32_t>(x));
        }
        for (uint32_t hash : hashes) {
            ASSERT_EQ(kb::bucket_of(&m, hash), hash % size) << "hash " << hash << " size " << size;
        }
    }
}

TEST_F(Hashmap, NewRefusesZeroBuckets) {
    EXPECT_EQ(hashmap_new(0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": table_size=0")});
}

TEST_F(Hashmap, NewMakesNoBucketYet) {
    make(7, nullptr);
    EXPECT_EQ(h->kind, kb::MapKind::pointer);
    EXPECT_EQ(h->table_size, 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(kb::bucket_first(h, i), nullptr);
    }
    EXPECT_EQ(hashmap_size(h), 0u);
    EXPECT_EQ(hashmap_is_empty(h), 1);
}

TEST_F(Hashmap, OneBucketMapHoldsOneEntry) {
    uint32_t k1 = 5, k2 = 6, k3 = 5;
    make(1, value_hash);
    ASSERT_EQ(hashmap_put(h, &k1, &d1), 0);
    ASSERT_NE(kb::bucket_first(h, 0), nullptr);

    EXPECT_EQ(hashmap_put(h, &k2, &d2), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(ERANGE, ": idx=%u,size=%u,max_size=%u", 0u, 1u, 1u),
                           sfmt("key=%p,data=%p", static_cast<void *>(&k2), static_cast<void *>(&d2)),
                       }));
    EXPECT_TRUE(disposed().empty());
    EXPECT_EQ(hashmap_size(h), 1u);
    EXPECT_EQ(hashmap_get(h, &k1), &d1);
    EXPECT_EQ(hashmap_get(h, &k2), nullptr);

    // Same hash, other pointer: the same key to this map, so a replacement.
    clear_lines();
    ASSERT_EQ(hashmap_put(h, &k3, &d3), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(disposed(), (std::vector<std::string>{k(&k1), d(&d1)}));
    EXPECT_EQ(hashmap_size(h), 1u);
    EXPECT_EQ(hashmap_get(h, &k1), &d3);
    EXPECT_EQ(hashmap_get(h, &k3), &d3);
    EXPECT_EQ(keys(), std::vector<void *>{&k3});
}

TEST_F(Hashmap, ReplacementGoesToTheFrontOfItsBucket) {
    uint32_t a = 1, b = 4, c = 7, a2 = 1; // all in bucket 1 of 3
    make(3, value_hash);
    ASSERT_EQ(hashmap_put(h, &a, &d1), 0);
    ASSERT_EQ(hashmap_put(h, &b, &d2), 0);
    ASSERT_EQ(hashmap_put(h, &c, &d3), 0);
    EXPECT_EQ(keys(), (std::vector<void *>{&c, &b, &a}));
    ASSERT_EQ(hashmap_put(h, &a2, &d2), 0);
    EXPECT_EQ(keys(), (std::vector<void *>{&a2, &c, &b}));
    EXPECT_EQ(hashmap_size(h), 3u);
    // d2 is stored again (under b as well): only a's key and data go.
    EXPECT_EQ(disposed(), (std::vector<std::string>{k(&a), d(&d1)}));
}

TEST_F(Hashmap, PutAgainNeverFreesAPointerItStoresAgain) {
    // With free as disposer the heap checker sees any use after free or
    // double free.
    make(4, hash_string, free, free);
    char *key = strdup("key");
    char *v1 = strdup("one");
    char *v2 = strdup("two");
    ASSERT_EQ(hashmap_put(h, key, v1), 0);
    ASSERT_EQ(hashmap_put(h, key, v2), 0); // v1 freed, key kept
    EXPECT_EQ(hashmap_get(h, "key"), v2);
    EXPECT_STREQ(static_cast<char *>(keys().at(0)), "key");

    char *other = strdup("key");           // equal hash, other pointer
    ASSERT_EQ(hashmap_put(h, other, v2), 0); // key freed, v2 kept
    EXPECT_EQ(hashmap_size(h), 1u);
    EXPECT_EQ(keys(), std::vector<void *>{other});
    EXPECT_STREQ(static_cast<char *>(hashmap_get(h, "key")), "two");
}

TEST_F(Hashmap, PutTwiceThenRemoveEmptiesTheMap) {
    int k1 = 0;
    make(8, nullptr);
    ASSERT_EQ(hashmap_put(h, &k1, &d1), 0);
    ASSERT_EQ(hashmap_put(h, &k1, &d2), 0);
    EXPECT_EQ(hashmap_size(h), 1u);
    EXPECT_EQ(disposed(), std::vector<std::string>{d(&d1)});
    EXPECT_EQ(hashmap_remove(h, &k1), &d2);
    EXPECT_EQ(hashmap_size(h), 0u);
    EXPECT_EQ(hashmap_is_empty(h), 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Hashmap, RemoveHandsBackDataAndDisposesTheStoredKey) {
    uint32_t stored = 9, probe = 9, absent = 3;
    make(4, value_hash);
    ASSERT_EQ(hashmap_put(h, &stored, &d1), 0);
    EXPECT_EQ(hashmap_remove(h, &probe), &d1);
    EXPECT_EQ(disposed(), std::vector<std::string>{k(&stored)});
    EXPECT_EQ(hashmap_remove(h, &probe), nullptr);  // the bucket, now empty
    EXPECT_EQ(kb::bucket_first(h, 1), nullptr);
    EXPECT_EQ(hashmap_remove(h, &absent), nullptr); // bucket never used
    EXPECT_EQ(hashmap_get(h, &absent), nullptr);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(disposed().size(), 1u);

    EXPECT_EQ(hashmap_remove(nullptr, &probe), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(hashmap_remove(h, nullptr), nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{line(EINVAL), line(EINVAL)}));
}

TEST_F(Hashmap, PutRefusesNullArguments) {
    int key = 0;
    make(4, nullptr);
    struct Case {
        hashmap *map;
        void *key;
        void *data;
    };
    const Case cases[] = {{nullptr, &key, &d1}, {h, nullptr, &d1}, {h, &key, nullptr}};
    for (const Case &c : cases) {
        clear_lines();
        errno = 0;
        EXPECT_EQ(hashmap_put(c.map, c.key, c.data), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": h=%p,key=%p,data=%p",
                                                         static_cast<void *>(c.map), c.key, c.data)});
    }
    EXPECT_EQ(hashmap_size(h), 0u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kb::bucket_first(h, i), nullptr);
    }
}

TEST_F(Hashmap, NullMapQueriesAreQuiet) {
    int key = 0;
    iter_state it{};
    EXPECT_EQ(hashmap_get(nullptr, &key), nullptr);
    EXPECT_EQ(hashmap_size(nullptr), 0u);
    EXPECT_EQ(hashmap_is_empty(nullptr), 1);
    hashmap_iterate(nullptr, &it);
    EXPECT_EQ(hashmap_next(nullptr, &it), nullptr);
    hashmap_del(nullptr);
    make(2, nullptr);
    EXPECT_EQ(hashmap_get(h, nullptr), nullptr);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(errno, 0);
}

TEST_F(Hashmap, IterationByBucketThenNewestFirst) {
    make(5, value_hash);
    EXPECT_TRUE(keys().empty());
    uint32_t a = 3, b = 1, c = 8, e = 6; // buckets 3, 1, 3, 1
    for (uint32_t *key : {&a, &b, &c, &e}) {
        ASSERT_EQ(hashmap_put(h, key, &d1), 0);
    }
    EXPECT_EQ(keys(), (std::vector<void *>{&e, &b, &c, &a}));
    // A walk that has ended stays ended.
    iter_state it;
    hashmap_iterate(h, &it);
    while (hashmap_next(h, &it) != nullptr) {
    }
    EXPECT_EQ(hashmap_next(h, &it), nullptr);
}

// The walk that hands out data with each key gives each key's own data,
// in the order of hashmap_next, and refuses a null iter or data.
TEST_F(Hashmap, WalkByEntryGivesEachKeyItsData) {
    make(5, value_hash);
    uint32_t a = 3, b = 1, c = 8;
    ASSERT_EQ(hashmap_put(h, &a, &d1), 0);
    ASSERT_EQ(hashmap_put(h, &b, &d2), 0);
    ASSERT_EQ(hashmap_put(h, &c, &d3), 0);
    std::vector<std::pair<void *, void *>> got;
    iter_state it;
    hashmap_iterate(h, &it);
    void *data = &d1;
    while (void *key = hashmap_next_entry(h, &it, &data)) {
        got.emplace_back(key, data);
    }
    EXPECT_EQ(data, nullptr);
    using E = std::pair<void *, void *>;
    EXPECT_EQ(got, (std::vector<E>{{&b, &d2}, {&c, &d3}, {&a, &d1}}));
    EXPECT_EQ(hashmap_next_entry(nullptr, &it, &data), nullptr);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(hashmap_next_entry(h, nullptr, &data), nullptr);
    EXPECT_EQ(hashmap_next_entry(h, &it, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(EINVAL, ": h=%p,iter=%p,data=%p", static_cast<void *>(h), nullptr,
                                static_cast<void *>(&data)),
                           line(EINVAL, ": h=%p,iter=%p,data=%p", static_cast<void *>(h),
                                static_cast<void *>(&it), nullptr)}));
}

// A bucket is walked by position (w0); two walks interleaved, and a walk
// resumed from a copy of its state, see every entry once and in order.
TEST_F(Hashmap, InterleavedWalksOfALongBucket) {
    uint32_t vals[16];
    std::vector<void *> expected;
    make(16, value_hash);
    for (uint32_t i = 0; i < 16; ++i) {
        vals[i] = 3 + 16 * i; // all in bucket 3
        ASSERT_EQ(hashmap_put(h, &vals[i], &d1), 0);
        expected.insert(expected.begin(), &vals[i]);
    }
    iter_state a, b;
    hashmap_iterate(h, &a);
    hashmap_iterate(h, &b);
    std::vector<void *> from_a, from_b;
    for (int i = 0; i < 17; ++i) {
        if (void *key = hashmap_next(h, &a)) {
            from_a.push_back(key);
        }
        if (void *key = hashmap_next(h, &b)) {
            from_b.push_back(key);
        }
    }
    EXPECT_EQ(from_a, expected);
    EXPECT_EQ(from_b, expected);
    hashmap_iterate(h, &a);
    hashmap_next(h, &a);
    hashmap_next(h, &a);
    iter_state copy = a;
    EXPECT_EQ(hashmap_next(h, &a), expected[2]);
    EXPECT_EQ(hashmap_next(h, &a), expected[3]);
    EXPECT_EQ(hashmap_next(h, &copy), expected[2]);
    EXPECT_EQ(a.w0, 4u);
    EXPECT_EQ(a.w1, 3u);
    EXPECT_EQ(a.w2, 1u);
}

TEST_F(Hashmap, DelDisposesEveryKeyThenItsData) {
    uint32_t a = 0, b = 1, c = 3; // buckets 0, 1, 0
    int da = 0, db = 0, dc = 0;
    hashmap *m = hashmap_new(3, value_hash, log_key, log_data);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(hashmap_put(m, &a, &da), 0);
    ASSERT_EQ(hashmap_put(m, &b, &db), 0);
    ASSERT_EQ(hashmap_put(m, &c, &dc), 0);
    hashmap_del(m);
    EXPECT_EQ(disposed(), (std::vector<std::string>{k(&c), d(&dc), k(&a), d(&da), k(&b), d(&db)}));
}

TEST_F(Hashmap, PointerKeysAreTheirIdentity) {
    // Keys are never dereferenced, so any two values serve; where pointers
    // have 64 bits these two share their low 32 bits.
#if UINTPTR_MAX > 0xFFFF'FFFFu
    void *p = vp(0x0000'7f12'0000'1230), *q = vp(0x0000'7f13'0000'1230);
#else
    void *p = vp(0x7f12'1230), *q = vp(0x7f13'1230);
#endif
    make(16, nullptr);
    ASSERT_EQ(hashmap_put(h, p, &d1), 0);
    ASSERT_EQ(hashmap_put(h, q, &d2), 0);
    EXPECT_EQ(hashmap_size(h), 2u);
    EXPECT_EQ(hashmap_get(h, p), &d1);
    EXPECT_EQ(hashmap_get(h, q), &d2);
    EXPECT_EQ(hashmap_remove(h, q), &d2);
    EXPECT_EQ(hashmap_get(h, p), &d1);
    EXPECT_EQ(hashmap_get(h, q), nullptr);
    EXPECT_EQ(disposed(), std::vector<std::string>{k(q)});
    disposed().clear();

    // Addresses a multiple of the map's prime (17 for 16 buckets) apart
    // share the hash and the bucket, and stay two keys.
    void *r = vp(reinterpret_cast<uintptr_t>(p) + 17 * 64);
    ASSERT_EQ(h->prime, 17u);
    ASSERT_EQ(hashmap_put(h, r, &d3), 0);
    EXPECT_EQ(kb::pointer_hash(h, r), kb::pointer_hash(h, p));
    EXPECT_EQ(hashmap_get(h, p), &d1);
    EXPECT_EQ(hashmap_get(h, r), &d3);
    EXPECT_EQ(hashmap_remove(h, r), &d3);

    // Equal strings at two addresses are two keys.
    char s1[] = "same", s2[] = "same";
    ASSERT_EQ(hashmap_put(h, s1, &d1), 0);
    ASSERT_EQ(hashmap_put(h, s2, &d3), 0);
    EXPECT_EQ(hashmap_get(h, s1), &d1);
    EXPECT_EQ(hashmap_get(h, s2), &d3);
    EXPECT_EQ(hashmap_size(h), 3u);
}

// "Aa" and "BB" both hash to 2112: what the map makes of them depends on
// how it was made.
TEST_F(Hashmap, CollidingStringsByConstructor) {
    ASSERT_EQ(hash_string("Aa"), 2112u);
    ASSERT_EQ(hash_string("BB"), 2112u);
    struct Case {
        const char *what;
        hashmap *(*make)();
        uint32_t keys; // distinct keys after putting "Aa" then "BB"
    };
    const Case cases[] = {
        {"hash_string compares strings",
         [] { return hashmap_new(8, hash_string, log_key, log_data); }, 2},
        {"strcmp given", [] {
             return hashmap_new_cmp(8, hash_string, reinterpret_cast<compar_fn>(strcmp), log_key,
                                    log_data);
         }, 2},
        {"hash alone asked for",
         [] { return hashmap_new_cmp(8, hash_string, nullptr, log_key, log_data); }, 1},
    };
    char aa[] = "Aa", bb[] = "BB", aa2[] = "Aa";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hashmap_del(h);
        disposed().clear();
        h = c.make();
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(hashmap_put(h, aa, &d1), 0);
        ASSERT_EQ(hashmap_put(h, bb, &d2), 0);
        EXPECT_EQ(hashmap_size(h), c.keys);
        EXPECT_EQ(hashmap_get(h, "BB"), &d2);
        if (c.keys == 1) {
            EXPECT_EQ(hashmap_get(h, "Aa"), &d2);
            EXPECT_EQ(disposed(), (std::vector<std::string>{k(aa), d(&d1)}));
            continue;
        }
        // Both in one bucket, newest first; each found by its own text.
        EXPECT_EQ(keys(), (std::vector<void *>{bb, aa}));
        EXPECT_EQ(hashmap_get(h, "Aa"), &d1);
        EXPECT_TRUE(disposed().empty());
        // An equal text at another address is the same key.
        ASSERT_EQ(hashmap_put(h, aa2, &d3), 0);
        EXPECT_EQ(disposed(), (std::vector<std::string>{k(aa), d(&d1)}));
        EXPECT_EQ(keys(), (std::vector<void *>{aa2, bb}));
        EXPECT_EQ(hashmap_remove(h, "BB"), &d2);
        EXPECT_EQ(hashmap_get(h, "Aa"), &d3);
        EXPECT_EQ(hashmap_get(h, "BB"), nullptr);
        EXPECT_EQ(hashmap_size(h), 1u);
    }
    EXPECT_TRUE(lines().empty());
}

// The caller's comparison sees the stored key first, and only keys of
// equal hash; capacity and its report stay those of the bucket.
TEST_F(Hashmap, CallersComparison) {
    static std::vector<std::pair<const void *, const void *>> calls;
    calls.clear();
    // Keys are uint32_t values; the hash keeps their low 4 bits, the
    // comparison the whole value.
    auto low_bits = [](const void *key) { return *static_cast<const uint32_t *>(key) & 15u; };
    auto whole = [](const void *a, const void *b) {
        calls.emplace_back(a, b);
        const uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
        return x < y ? -1 : x > y ? 1 : 0;
    };
    h = hashmap_new_cmp(2, low_bits, whole, log_key, log_data);
    ASSERT_NE(h, nullptr);
    uint32_t a = 0x10, b = 0x20, c = 0x31, a2 = 0x10;
    ASSERT_EQ(hashmap_put(h, &a, &d1), 0);
    EXPECT_TRUE(calls.empty()); // nothing to compare with yet
    ASSERT_EQ(hashmap_put(h, &b, &d2), 0);
    ASSERT_EQ(hashmap_put(h, &c, &d3), 0); // hash 1: compared with nothing
    EXPECT_EQ(calls, (std::vector<std::pair<const void *, const void *>>{{&a, &b}}));
    EXPECT_EQ(hashmap_size(h), 3u);
    EXPECT_EQ(hashmap_get(h, &a2), &d1);
    // Bucket 0 holds table_size (2) entries: a third key there is refused.
    uint32_t full = 0x40;
    EXPECT_EQ(hashmap_put(h, &full, &d1), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           line(ERANGE, ": idx=%u,size=%u,max_size=%u", 0u, 2u, 2u),
                           sfmt("key=%p,data=%p", static_cast<void *>(&full),
                                static_cast<void *>(&d1)),
                       }));
    EXPECT_EQ(hashmap_size(h), 3u);
    EXPECT_TRUE(disposed().empty());

    EXPECT_EQ(hashmap_new_cmp(0, low_bits, whole, nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Hashmap, AlignedPointersSpreadLikeRandomKeys) {
    // Runs of 16-byte-aligned addresses as a heap hands them out, in a brk
    // heap and in an mmap region. With twice as many keys as buckets,
    // random keys leave about e^-2 (13.5%) of the buckets empty and put no
    // more than about 8 keys in one bucket; the prime modulus of the pointer
    // hash does no worse (a run of keys fills the buckets evenly).
#if UINTPTR_MAX > 0xFFFF'FFFFu
    const uintptr_t bases[] = {0x0000'55d4'c3a2'b2a0, 0x0000'7f3c'5a00'0010};
#else
    const uintptr_t bases[] = {0x5661'b2a0, 0xf7a0'0010}; // the same on 32-bit Linux
#endif
    for (uint32_t size : {1000u, 1024u}) {
        for (uintptr_t base : bases) {
            SCOPED_TRACE(sfmt("table_size=%u base=%#lx", size, static_cast<unsigned long>(base)));
            hashmap *m = hashmap_new(size, nullptr, nullptr, nullptr);
            ASSERT_NE(m, nullptr);
            for (uint32_t i = 0; i < 2 * size; ++i) {
                ASSERT_EQ(hashmap_put(m, vp(base + 16 * uintptr_t{i}), &d1), 0);
            }
            uint32_t empty = 0, fullest = 0;
            for (uint32_t b = 0; b < size; ++b) {
                const uint32_t n = kb::bucket_length(m, b);
                empty += n == 0;
                fullest = n > fullest ? n : fullest;
            }
            EXPECT_LE(empty, size * 17 / 100);
            EXPECT_LE(fullest, 10u);
            EXPECT_EQ(hashmap_size(m), 2 * size);
            hashmap_del(m);
        }
    }
}

TEST_F(Hashmap, NewAllocationFailures) {
    for (unsigned n : {1u, 2u}) { // the record, then the table
        clear_lines();
        kbtest::alloc_fail_at(n);
        EXPECT_EQ(hashmap_new(8, nullptr, nullptr, nullptr), nullptr);
        kbtest::alloc_disarm();
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
    }
}

TEST_F(Hashmap, PutAllocationFailuresChangeNothing) {
    // The first key of a bucket takes the bucket's slot in the table and
    // needs no memory; a later one takes an entry of the block, and the first such
    // put of a map, and the first after the block is full, need a block (a larger one).
    // The keys all fall into bucket 0, with hashes of their own.
    uint32_t keys[64];
    for (uint32_t i = 0; i < 64; ++i) {
        keys[i] = 64 * i;
    }
    make(64, value_hash);
    kbtest::alloc_fail_at(1, true);
    ASSERT_EQ(hashmap_put(h, &keys[0], &d1), 0);
    EXPECT_FALSE(kbtest::alloc_fail_hit());
    kbtest::alloc_disarm();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uint32_t *key = &keys[hashmap_size(h)];
        const uint32_t before = hashmap_size(h);
        const std::vector<void *> walk = this->keys();
        clear_lines();
        kbtest::alloc_fail_at(1);
        EXPECT_EQ(hashmap_put(h, key, &d1), -1);
        kbtest::alloc_disarm();
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(lines(), std::vector<std::string>{line(ENOMEM)});
        EXPECT_EQ(hashmap_size(h), before);
        EXPECT_EQ(hashmap_get(h, key), nullptr);
        EXPECT_EQ(this->keys(), walk);
        // Fill the block that the put makes now.
        ASSERT_EQ(hashmap_put(h, key, &d1), 0);
        while (h->extra_used < h->extra_size) {
            ASSERT_EQ(hashmap_put(h, &keys[hashmap_size(h)], &d1), 0);
        }
    }
    EXPECT_EQ(kb::bucket_length(h, 0), hashmap_size(h));
    EXPECT_TRUE(disposed().empty());
}

// A replacement takes over the old entry: it needs no memory, so it
// succeeds while the heap fails, and a removed entry serves the next put.
TEST_F(Hashmap, ReplacementAndReuseNeedNoMemory) {
    // Keys by value, all in bucket 0 of 16, until the block has no fresh
    // entry left: the replacement of an entry behind the slot, and a new
    // key after a removal, must still succeed with the heap failing.
    uint32_t vals[16];
    for (uint32_t i = 0; i < 16; ++i) {
        vals[i] = 16 * i;
    }
    make(16, value_hash);
    uint32_t n = 0;
    ASSERT_EQ(hashmap_put(h, &vals[n++], &d1), 0); // the slot
    ASSERT_EQ(hashmap_put(h, &vals[n++], &d3), 0); // the first block
    while (h->extra_used < h->extra_size) {
        ASSERT_EQ(hashmap_put(h, &vals[n++], &d3), 0);
    }
    ASSERT_LE(n, 16u);
    const uint32_t size = hashmap_size(h);
    kbtest::alloc_fail_at(1, true);
    EXPECT_EQ(hashmap_put(h, &vals[0], &d2), 0); // the oldest, last in the chain
    EXPECT_EQ(disposed(), std::vector<std::string>{d(&d1)});
    EXPECT_EQ(hashmap_remove(h, &vals[1]), &d3);
    uint32_t third = 16 * 15;
    EXPECT_EQ(hashmap_put(h, &third, &d1), 0);
    EXPECT_FALSE(kbtest::alloc_fail_hit());
    kbtest::alloc_disarm();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(hashmap_size(h), size);
    EXPECT_EQ(hashmap_get(h, &vals[0]), &d2);
    EXPECT_EQ(hashmap_get(h, &vals[1]), nullptr);
    EXPECT_EQ(hashmap_get(h, &third), &d1);
    // Newest first: the third key, then the replaced one, then the rest.
    const std::vector<void *> walk = keys();
    ASSERT_GE(walk.size(), 2u);
    EXPECT_EQ(walk[0], &third);
    EXPECT_EQ(walk[1], &vals[0]);
}

TEST_F(Hashmap, AllocationSweepKeepsTheMapConsistent) {
    static const char *const names[] = {"alpha", "beta", "gamma", "alpha", "delta"};
    kbtest::alloc_sweep([this] {
        clear_lines();
        hashmap *m = hashmap_new(3, hash_string, nullptr, nullptr);
        if (m == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            return;
        }
        for (const char *name : names) {
            if (hashmap_put(m, const_cast<char *>(name), &d1) != 0) {
                EXPECT_EQ(errno, ENOMEM);
                // The entry's own report, or the list's report and then
                // this map's line.
                ASSERT_FALSE(lines().empty());
                EXPECT_EQ(lines().front(), line(ENOMEM));
                EXPECT_LE(lines().size(), 2u);
            }
        }
        hashmap_remove(m, "beta");
        // Whatever failed, count matches what a walk finds, and every key
        // found gives its data.
        iter_state it;
        hashmap_iterate(m, &it);
        uint32_t n = 0;
        while (void *key = hashmap_next(m, &it)) {
            EXPECT_EQ(hashmap_get(m, key), &d1);
            ++n;
        }
        EXPECT_EQ(n, hashmap_size(m));
        hashmap_del(m);
    });
}

// ---- Maps made from options -------------------------------------------------

// What reaches a map's callbacks: every call, with its context.
struct Seen {
    std::vector<std::string> calls;
};
Seen *seen(void *ctx) { return static_cast<Seen *>(ctx); }
uint32_t ctx_hash(const void *key, void *ctx) {
    seen(ctx)->calls.push_back("h");
    return *static_cast<const uint32_t *>(key);
}
int ctx_compar(const void *a, const void *b, void *ctx) {
    seen(ctx)->calls.push_back("c");
    return *static_cast<const uint32_t *>(a) == *static_cast<const uint32_t *>(b) ? 0 : 1;
}
void ctx_key(void *p, void *ctx) { seen(ctx)->calls.push_back(k(p)); }
void ctx_data(void *p, void *ctx) { seen(ctx)->calls.push_back(d(p)); }
// A hash of the caller's that sends every string to one bucket.
hashmap_hash_fn ctx_hash_zero() {
    return [](const void *, void *) { return 0u; };
}

class HashmapOpts : public Hashmap {
protected:
    void make_opts(uint32_t buckets, uint32_t flags, hashmap_hash_fn hash = nullptr,
                   hashmap_compar_fn compar = nullptr) {
        hashmap_options o{};
        o.buckets = buckets;
        o.flags = flags;
        o.hash = hash;
        o.compar = compar;
        o.key_dispose = ctx_key;
        o.data_dispose = ctx_data;
        o.ctx = &seen_;
        h = hashmap_new_opts(&o);
        ASSERT_NE(h, nullptr);
    }
    // Every bucket's keys in order: the walk, split at bucket changes.
    std::vector<std::vector<uint32_t>> buckets() {
        std::vector<std::vector<uint32_t>> out(h->table_size);
        for (uint32_t b = 0; b < h->table_size; ++b) {
            for (const kb::MapEntry *e = kb::bucket_first(h, b); e != nullptr;
                 e = kb::entry_after(h, e)) {
                out[b].push_back(*static_cast<const uint32_t *>(e->key));
            }
        }
        return out;
    }
    Seen seen_;
};

TEST_F(HashmapOpts, RefusesWhatMakesNoMap) {
    struct Case {
        const char *what;
        uint32_t buckets, flags;
        hashmap_hash_fn hash;
        hashmap_compar_fn compar;
    };
    const Case cases[] = {
        {"no buckets, fixed", 0, 0, nullptr, nullptr},
        {"unknown flag", 8, 4, nullptr, nullptr},
        {"compar beside string keys", 8, HASHMAP_STRING_KEYS, ctx_hash, ctx_compar},
        {"compar without a hash", 8, HASHMAP_GROW, nullptr, ctx_compar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_lines();
        hashmap_options o{};
        o.buckets = c.buckets;
        o.flags = c.flags;
        o.hash = c.hash;
        o.compar = c.compar;
        errno = 0;
        EXPECT_EQ(hashmap_new_opts(&o), nullptr);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": buckets=%u,flags=%u", c.buckets,
                                                         c.flags)});
    }
    clear_lines();
    EXPECT_EQ(hashmap_new_opts(nullptr), nullptr);
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": opts=%p", static_cast<void *>(nullptr))});
    // A growing map of no stated size starts at 8.
    make_opts(0, HASHMAP_GROW);
    EXPECT_EQ(h->table_size, 8u);
}

// Doubling splits each bucket in two, by hash % the new size, each half in
// the order it had: newest first.
TEST_F(HashmapOpts, GrowingDoublesAndKeepsEachBucketsOrder) {
    make_opts(2, HASHMAP_GROW, ctx_hash);
    uint32_t vals[] = {0, 2, 4, 6, 1};
    ASSERT_EQ(hashmap_put(h, &vals[0], &d1), 0);
    ASSERT_EQ(hashmap_put(h, &vals[1], &d1), 0);
    EXPECT_EQ(h->table_size, 2u); // 2 entries, 2 buckets: no growth yet
    EXPECT_EQ(buckets(), (std::vector<std::vector<uint32_t>>{{2, 0}, {}}));
    ASSERT_EQ(hashmap_put(h, &vals[2], &d1), 0);
    EXPECT_EQ(h->table_size, 4u);
    EXPECT_EQ(buckets(), (std::vector<std::vector<uint32_t>>{{4, 0}, {}, {2}, {}}));
    ASSERT_EQ(hashmap_put(h, &vals[3], &d1), 0);
    ASSERT_EQ(hashmap_put(h, &vals[4], &d1), 0);
    EXPECT_EQ(h->table_size, 8u);
    EXPECT_EQ(buckets(), (std::vector<std::vector<uint32_t>>{{0}, {1}, {2}, {}, {4}, {}, {6}, {}}));
    // A bucket has no limit: twenty keys of one hash, a caller's
    // comparison telling them apart.
    hashmap_del(h);
    h = nullptr;
    make_opts(1, HASHMAP_GROW, [](const void *, void *) { return 7u; }, ctx_compar);
    uint32_t many[20];
    for (uint32_t i = 0; i < 20; ++i) {
        many[i] = i;
        ASSERT_EQ(hashmap_put(h, &many[i], &d2), 0);
    }
    EXPECT_EQ(hashmap_size(h), 20u);
    EXPECT_EQ(h->table_size, 32u);
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(hashmap_get(h, &many[i]), &d2);
    }
    EXPECT_TRUE(lines().empty());
}

// Without the table twice the size, the put still stores its key and the
// map keeps its size; a later put grows it.
TEST_F(HashmapOpts, GrowthWithoutMemoryLosesNothing) {
    make_opts(4, HASHMAP_GROW, ctx_hash);
    uint32_t vals[40];
    for (uint32_t i = 0; i < 40; ++i) {
        vals[i] = i;
    }
    for (uint32_t i = 0; i < 4; ++i) { // one to a bucket, in the slots
        ASSERT_EQ(hashmap_put(h, &vals[i], &d1), 0);
    }
    // The fifth key needs a block (the first allocation), then the larger
    // table (the second).
    kbtest::alloc_fail_at(2);
    EXPECT_EQ(hashmap_put(h, &vals[4], &d1), 0);
    EXPECT_TRUE(kbtest::alloc_fail_hit());
    kbtest::alloc_disarm();
    EXPECT_EQ(h->table_size, 4u);
    EXPECT_EQ(hashmap_size(h), 5u);
    EXPECT_TRUE(lines().empty());
    for (uint32_t i = 5; i < 40; ++i) {
        ASSERT_EQ(hashmap_put(h, &vals[i], &d1), 0);
    }
    EXPECT_EQ(h->table_size, 64u);
    for (uint32_t &v : vals) {
        EXPECT_EQ(hashmap_get(h, &v), &d1);
    }
}

// A pointer map's hash changes with its size, so a doubling hashes every
// key again and may gather the keys of several old buckets in one, needing
// entries of the block beyond those it frees. Whichever allocation fails, every
// put either stores its key or fails with ENOMEM, and the map holds what
// it says: each key in the bucket of its hash.
TEST_F(HashmapOpts, PointerMapGrowthUnderFailingAllocations) {
    // First nine keys 17 bytes apart: in nine buckets of the first table
    // (8 buckets, prime 11), all in one of the second (prime 17), so the
    // first doubling needs entries of the block that nothing frees. Then addresses
    // 8 bytes apart and others far off.
#if UINTPTR_MAX > 0xFFFF'FFFFu
    const uintptr_t bases[] = {0x0000'6000'0000'0000, 0x0000'5555'0000'0000, 0x0000'7f00'1234'0000};
#else
    const uintptr_t bases[] = {0x6000'0000, 0x5555'0000, 0x7f00'0000}; // 32-bit addresses
#endif
    std::vector<void *> keys;
    for (uintptr_t i = 0; i < 9; ++i) {
        keys.push_back(vp(bases[0] + 17 * i));
    }
    for (uintptr_t i = 0; i < 60; ++i) {
        keys.push_back(vp(bases[1] + 8 * i));
        keys.push_back(vp(bases[2] + 4096 * i * i));
    }
    kbtest::alloc_sweep([&] {
        hashmap_options o{};
        o.flags = HASHMAP_GROW;
        hashmap *m = hashmap_new_opts(&o);
        if (m == nullptr) {
            EXPECT_EQ(errno, ENOMEM);
            return;
        }
        std::vector<void *> stored;
        for (void *key : keys) {
            if (hashmap_put(m, key, &d1) == 0) {
                stored.push_back(key);
            } else {
                EXPECT_EQ(errno, ENOMEM);
            }
        }
        EXPECT_EQ(hashmap_size(m), stored.size());
        for (void *key : stored) {
            EXPECT_EQ(hashmap_get(m, key), &d1);
        }
        uint32_t walked = 0;
        for (uint32_t b = 0; b < m->table_size; ++b) {
            for (const kb::MapEntry *e = kb::bucket_first(m, b); e != nullptr;
                 e = kb::entry_after(m, e)) {
                EXPECT_EQ(e->hash % m->table_size, b);
                EXPECT_EQ(e->hash, kb::pointer_hash(m, e->key));
                ++walked;
            }
        }
        EXPECT_EQ(walked, stored.size());
        hashmap_del(m);
    });
    clear_lines();
}

// The context reaches the hash, the comparison and both disposals; a map
// that does not grow keeps the bucket limit.
TEST_F(HashmapOpts, ContextReachesEveryCallback) {
    make_opts(1, 0, ctx_hash, ctx_compar);
    uint32_t a = 5, a2 = 5, b = 6;
    ASSERT_EQ(hashmap_put(h, &a, &d1), 0);
    ASSERT_EQ(hashmap_put(h, &a2, &d2), 0); // replaces
    EXPECT_EQ(seen_.calls, (std::vector<std::string>{"h", "h", "c", k(&a), d(&d1)}));
    seen_.calls.clear();
    EXPECT_EQ(hashmap_put(h, &b, &d3), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(hashmap_get(h, &a), &d2);
    hashmap_del(h);
    h = nullptr;
    EXPECT_EQ(seen_.calls, (std::vector<std::string>{"h", "h", "c", k(&a2), d(&d2)}));
}

TEST_F(HashmapOpts, StringKeysCompareAsStrings) {
    char aa[] = "Aa", bb[] = "BB", aa2[] = "Aa";
    for (hashmap_hash_fn hash : {hashmap_hash_fn{nullptr}, ctx_hash_zero()}) {
        hashmap_del(h);
        h = nullptr;
        make_opts(8, HASHMAP_STRING_KEYS | HASHMAP_GROW, hash);
        ASSERT_EQ(hashmap_put(h, aa, &d1), 0);
        ASSERT_EQ(hashmap_put(h, bb, &d2), 0);
        EXPECT_EQ(hashmap_size(h), 2u);
        EXPECT_EQ(hashmap_get(h, aa2), &d1);
        EXPECT_EQ(hashmap_get(h, "BB"), &d2);
        EXPECT_EQ(hashmap_get(h, "Ab"), nullptr);
    }
}

TEST_F(HashmapOpts, ClearDisposesEverythingAndKeepsTheMap) {
    make_opts(2, HASHMAP_GROW, ctx_hash);
    uint32_t vals[] = {1, 3, 2};
    for (uint32_t &v : vals) {
        ASSERT_EQ(hashmap_put(h, &v, &d1), 0);
    }
    const uint32_t size = h->table_size;
    seen_.calls.clear();
    hashmap_clear(h);
    // Bucket by bucket (1, 3, 2 in buckets 1, 3, 2 of 4), key before data.
    EXPECT_EQ(seen_.calls, (std::vector<std::string>{k(&vals[0]), d(&d1), k(&vals[2]), d(&d1),
                                                     k(&vals[1]), d(&d1)}));
    EXPECT_EQ(hashmap_size(h), 0u);
    EXPECT_EQ(h->table_size, size);
    EXPECT_EQ(keys(), std::vector<void *>{});
    EXPECT_EQ(hashmap_get(h, &vals[0]), nullptr);
    ASSERT_EQ(hashmap_put(h, &vals[0], &d2), 0);
    EXPECT_EQ(hashmap_get(h, &vals[0]), &d2);
    hashmap_clear(nullptr);
    // A map of hashmap_new's callbacks clears the same way.
    hashmap_del(h);
    h = nullptr;
    make(4, value_hash);
    ASSERT_EQ(hashmap_put(h, &vals[0], &d3), 0);
    hashmap_clear(h);
    EXPECT_EQ(disposed(), (std::vector<std::string>{k(&vals[0]), d(&d3)}));
    EXPECT_TRUE(hashmap_is_empty(h));
}

// Removing what the walk has just returned: the walk still sees every other
// entry once, in order, whichever entries go.
TEST_F(HashmapOpts, RemoveCurrentKeepsTheWalk) {
    // Four buckets of a fixed map, keys by value; bucket 1 holds 1, 5, 9,
    // 13 (newest first: 13, 9, 5, 1).
    const std::vector<uint32_t> all = {0, 3, 1, 5, 9, 13, 2, 4};
    struct Case {
        const char *what;
        std::vector<uint32_t> drop;
    };
    const Case cases[] = {
        {"every other", {4, 13, 5, 2}},
        {"all", {0, 3, 1, 5, 9, 13, 2, 4}},
        {"the head of a bucket", {13}},
        {"the last of a bucket", {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hashmap_del(h);
        h = nullptr;
        make_opts(4, 0, ctx_hash);
        std::vector<uint32_t> vals = all;
        for (uint32_t &v : vals) {
            ASSERT_EQ(hashmap_put(h, &v, &d1), 0);
        }
        const std::vector<std::vector<uint32_t>> before = buckets();
        std::vector<uint32_t> walked, kept;
        iter_state it;
        hashmap_iterate(h, &it);
        while (auto *key = static_cast<uint32_t *>(hashmap_next(h, &it))) {
            walked.push_back(*key);
            if (std::find(c.drop.begin(), c.drop.end(), *key) != c.drop.end()) {
                EXPECT_EQ(hashmap_remove_current(h, &it), &d1);
            } else {
                kept.push_back(*key);
            }
        }
        std::vector<uint32_t> order;
        for (const auto &b : before) {
            order.insert(order.end(), b.begin(), b.end());
        }
        EXPECT_EQ(walked, order);
        EXPECT_EQ(hashmap_size(h), kept.size());
        std::vector<uint32_t> left;
        for (const auto &b : buckets()) {
            left.insert(left.end(), b.begin(), b.end());
        }
        EXPECT_EQ(left, kept);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(HashmapOpts, RemoveCurrentRefusesWithoutACurrentEntry) {
    make_opts(3, 0, ctx_hash);
    uint32_t a = 1, b = 4;
    ASSERT_EQ(hashmap_put(h, &a, &d1), 0);
    ASSERT_EQ(hashmap_put(h, &b, &d2), 0);
    iter_state it;
    hashmap_iterate(h, &it);
    auto refused = [&](hashmap *m, iter_state *i) {
        clear_lines();
        errno = 0;
        EXPECT_EQ(hashmap_remove_current(m, i), nullptr);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": h=%p,iter=%p",
                                                         static_cast<void *>(m), static_cast<void *>(i))});
    };
    refused(h, &it); // nothing returned yet
    ASSERT_NE(hashmap_next(h, &it), nullptr);
    refused(nullptr, &it);
    refused(h, nullptr);
    EXPECT_NE(hashmap_remove_current(h, &it), nullptr);
    refused(h, &it); // twice
    ASSERT_NE(hashmap_next(h, &it), nullptr);
    EXPECT_NE(hashmap_remove_current(h, &it), nullptr);
    EXPECT_EQ(hashmap_next(h, &it), nullptr);
    refused(h, &it); // past the end
    EXPECT_TRUE(hashmap_is_empty(h));
}

// The entries behind the slots lie in one block that moves when it doubles,
// and removals hand its room to later puts: a long mixed run of puts,
// replacements, removals and removals inside walks, for each way of
// telling keys apart and with and without growth, against a plain model,
// with every key looked up after each step.
TEST(HashmapModel, MixedChangesKeepEveryEntry) {
    constexpr uint32_t kKeys = 300;
    std::vector<std::string> texts;
    std::vector<uint32_t> cells(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) {
        texts.push_back("k" + std::to_string(i));
    }
    uint32_t datum[8];
    struct Case {
        const char *name;
        bool strings;
        uint32_t flags; // 0: hashmap_new with 31 buckets
    };
    const Case cases[] = {{"fixed strings", true, 0},
                          {"fixed pointers", false, 0},
                          {"growing strings", true, HASHMAP_GROW | HASHMAP_STRING_KEYS},
                          {"growing pointers", false, HASHMAP_GROW}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hashmap *h = nullptr;
        if (c.flags == 0) {
            h = hashmap_new(31, c.strings ? hash_string : nullptr, nullptr, nullptr);
        } else {
            hashmap_options o{};
            o.flags = c.flags;
            h = hashmap_new_opts(&o);
        }
        ASSERT_NE(h, nullptr);
        auto key = [&](uint32_t i) -> void * {
            return c.strings ? static_cast<void *>(texts[i].data()) : static_cast<void *>(&cells[i]);
        };
        std::map<uint32_t, void *> model;
        std::mt19937 rng(7);
        for (int step = 0; step < 6000; ++step) {
            const uint32_t i = rng() % kKeys;
            const uint32_t op = rng() % 16;
            if (op < 9) {
                void *data = &datum[rng() % 8];
                ASSERT_EQ(hashmap_put(h, key(i), data), 0);
                model[i] = data;
            } else if (op < 15) {
                const auto found = model.find(i);
                EXPECT_EQ(hashmap_remove(h, key(i)), found == model.end() ? nullptr : found->second);
                if (found != model.end()) {
                    model.erase(found);
                }
            } else {
                // A walk that takes out every third entry it meets.
                iter_state it;
                hashmap_iterate(h, &it);
                uint32_t n = 0;
                void *data = nullptr;
                while (void *k = hashmap_next_entry(h, &it, &data)) {
                    if (n++ % 3 != 0) {
                        continue;
                    }
                    const uint32_t at = c.strings ? static_cast<uint32_t>(std::stoul(static_cast<char *>(k) + 1))
                                                  : static_cast<uint32_t>(static_cast<uint32_t *>(k) - cells.data());
                    ASSERT_EQ(model.count(at), 1u);
                    EXPECT_EQ(hashmap_remove_current(h, &it), model[at]);
                    model.erase(at);
                }
            }
            ASSERT_EQ(hashmap_size(h), model.size()) << "step " << step;
            for (uint32_t j = 0; j < kKeys; j += 7) {
                const auto found = model.find(j);
                ASSERT_EQ(hashmap_get(h, key(j)), found == model.end() ? nullptr : found->second)
                    << "step " << step << ", key " << j;
            }
        }
        std::map<uint32_t, void *> walked;
        iter_state it;
        hashmap_iterate(h, &it);
        void *data = nullptr;
        while (void *k = hashmap_next_entry(h, &it, &data)) {
            const uint32_t at = c.strings ? static_cast<uint32_t>(std::stoul(static_cast<char *>(k) + 1))
                                          : static_cast<uint32_t>(static_cast<uint32_t *>(k) - cells.data());
            EXPECT_TRUE(walked.emplace(at, data).second);
        }
        EXPECT_EQ(walked, model);
        hashmap_del(h);
    }
}

} // namespace
