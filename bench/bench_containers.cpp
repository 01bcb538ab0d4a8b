// Containers against GLib and the C++ standard library: list append, walk,
// positional scan and heap per element, stack push and pop, hash map get, put and remove
// with pointer and string keys (gets up to 10^7 keys, and keys at scattered addresses), a
// growing map's get and put, and the heap a map takes per entry. Names read "<area>/<library>/<size>"; the
// report pairs kitbag with its peer by area. Every figure is per element.
#include <glib.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kitbag/kitbag.h>

#include "bench_common.h"

namespace {

void *P(int64_t i) { return reinterpret_cast<void *>(static_cast<uintptr_t>(i + 1)); }

// The bytes the heap hands out, chunk headers included (GLib's slices come
// from the heap too, in blocks).
size_t heap_in_use() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// ---------------------------------------------------------------------------
// Linked list and stack

void list_add_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        linkedlist *l = linkedlist_new(0);
        for (int64_t i = 0; i < n; ++i) {
            linkedlist_add(l, P(i));
        }
        benchmark::DoNotOptimize(l);
        linkedlist_del(l, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void list_add_glib(benchmark::State &state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        GSList *l = nullptr;
        for (int64_t i = 0; i < n; ++i) {
            l = g_slist_prepend(l, P(i));
        }
        l = g_slist_reverse(l);
        benchmark::DoNotOptimize(l);
        g_slist_free(l);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

linkedlist *filled_list(int64_t n) {
    linkedlist *l = linkedlist_new(0);
    for (int64_t i = 0; i < n; ++i) {
        linkedlist_add(l, P(i));
    }
    return l;
}

void list_walk_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    linkedlist *l = filled_list(n);
    for (auto _ : state) {
        iter_state it;
        uintptr_t sum = 0;
        linkedlist_iterate(l, &it);
        for (void *p; (p = linkedlist_next(l, &it)) != nullptr;) {
            sum += reinterpret_cast<uintptr_t>(p);
        }
        benchmark::DoNotOptimize(sum);
    }
    linkedlist_del(l, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
}

void list_walk_glib(benchmark::State &state) {
    const int64_t n = state.range(0);
    GSList *l = nullptr;
    for (int64_t i = 0; i < n; ++i) {
        l = g_slist_prepend(l, P(i));
    }
    l = g_slist_reverse(l);
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (GSList *e = l; e != nullptr; e = e->next) {
            sum += reinterpret_cast<uintptr_t>(e->data);
        }
        benchmark::DoNotOptimize(sum);
    }
    g_slist_free(l);
    state.SetItemsProcessed(state.iterations() * n);
}

// The walk curve, 10^3 to 10^7 elements, to see the cost per element
// stay flat (or not) as the list outgrows each cache.
void list_curve(benchmark::internal::Benchmark *b) {
    if (kbbench::smoke()) {
        b->Arg(1000)->Iterations(1);
        return;
    }
    for (int64_t n = 1000; n <= 10000000; n *= 10) {
        b->Arg(n);
    }
}

// The same walk through the header's inline cursor, and in batches of 32
// by linkedlist_next_n itself.
void list_walk_cursor_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    linkedlist *l = filled_list(n);
    for (auto _ : state) {
        uintptr_t sum = 0;
        linkedlist_cursor c;
        linkedlist_cursor_start(&c, l);
        for (void *p; linkedlist_cursor_next(&c, &p);) {
            sum += reinterpret_cast<uintptr_t>(p);
        }
        benchmark::DoNotOptimize(sum);
    }
    linkedlist_del(l, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
}

void list_walk_batch_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    linkedlist *l = filled_list(n);
    for (auto _ : state) {
        uintptr_t sum = 0;
        iter_state it{};
        void *buf[32];
        for (int got; (got = linkedlist_next_n(l, &it, buf, 32)) > 0;) {
            for (int i = 0; i < got; ++i) {
                sum += reinterpret_cast<uintptr_t>(buf[i]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    linkedlist_del(l, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
}

// linkedlist_get by rising position: the position cache makes each step
// one link, so the cost per element stays flat as the list grows.
void list_get_scan_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    linkedlist *l = filled_list(n);
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
            sum += reinterpret_cast<uintptr_t>(linkedlist_get(l, i));
        }
        benchmark::DoNotOptimize(sum);
    }
    linkedlist_del(l, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
}

// The heap a list of n elements takes, in bytes per element (counter
// heap_b).
void list_heap_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    double per_element = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        linkedlist *l = filled_list(n);
        per_element = static_cast<double>(heap_in_use() - before) / static_cast<double>(n);
        linkedlist_del(l, nullptr);
    }
    state.counters["heap_b"] = per_element;
}

void list_heap_glib(benchmark::State &state) {
    const int64_t n = state.range(0);
    double per_element = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        GSList *l = nullptr;
        for (int64_t i = 0; i < n; ++i) {
            l = g_slist_prepend(l, P(i));
        }
        per_element = static_cast<double>(heap_in_use() - before) / static_cast<double>(n);
        g_slist_free(l);
    }
    // GLib's slice allocator keeps freed nodes in its magazines, so only the
    // process's first fill takes them from the heap; later repetitions
    // reuse them and would show 0. Each repetition reports that first fill.
    static double first_fill = 0;
    if (per_element > first_fill) {
        first_fill = per_element;
    }
    state.counters["heap_b"] = first_fill;
}

void stack_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    stack *s = stack_new(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            stack_push(s, P(i));
        }
        for (int64_t i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(stack_pop(s));
        }
    }
    stack_del(s, nullptr);
    state.SetItemsProcessed(state.iterations() * n);
}

void stack_glib(benchmark::State &state) {
    const int64_t n = state.range(0);
    GPtrArray *a = g_ptr_array_new();
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            g_ptr_array_add(a, P(i));
        }
        for (int64_t i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(g_ptr_array_remove_index(a, a->len - 1));
        }
    }
    g_ptr_array_free(a, TRUE);
    state.SetItemsProcessed(state.iterations() * n);
}

// ---------------------------------------------------------------------------
// Hash map inputs. Pointer keys are the addresses of the elements of one
// array; string keys are distinct random texts of 6 to 20 characters whose
// hash_string values are distinct too (the map tells such keys apart by
// hash alone, so colliding texts would be one key to it and not to GLib).
// Lookups go in a shuffled order, string lookups through a second copy of
// the texts, so that every lookup hashes and compares the text. (The
// texts' hashes are distinct so that the figures stay comparable with
// those of maps that told keys apart by hash alone.)

struct PtrKeys {
    std::vector<uint64_t> slots;
    std::vector<void *> put_order; // shuffled
    std::vector<void *> get_order; // shuffled again
};

const PtrKeys &ptr_keys(int64_t n) {
    static std::unordered_map<int64_t, PtrKeys> cache;
    auto [it, fresh] = cache.try_emplace(n);
    PtrKeys &k = it->second;
    if (fresh) {
        k.slots.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            k.put_order.push_back(&k.slots[static_cast<size_t>(i)]);
        }
        k.get_order = k.put_order;
        kbbench::Rng rng(static_cast<uint64_t>(n) * 7919);
        kbbench::shuffle(k.put_order, rng);
        kbbench::shuffle(k.get_order, rng);
    }
    return k;
}

struct StrKeys {
    std::vector<char> text; // the keys, NUL-terminated, back to back
    std::vector<char> copy; // the same texts again, for lookups
    std::vector<char *> keys;
    std::vector<char *> lookups; // into copy, shuffled
};

const StrKeys &str_keys(int64_t n) {
    static std::unordered_map<int64_t, StrKeys> cache;
    auto [it, fresh] = cache.try_emplace(n);
    StrKeys &k = it->second;
    if (!fresh) {
        return k;
    }
    static const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    kbbench::Rng rng(static_cast<uint64_t>(n) * 104729);
    std::unordered_set<uint32_t> hashes;
    std::vector<size_t> offsets;
    char word[24];
    while (offsets.size() < static_cast<size_t>(n)) {
        const uint32_t len = 6 + rng.below(15);
        for (uint32_t i = 0; i < len; ++i) {
            word[i] = alnum[rng.below(sizeof alnum - 1)];
        }
        word[len] = 0;
        if (!hashes.insert(hash_string(word)).second) {
            continue;
        }
        offsets.push_back(k.text.size());
        k.text.insert(k.text.end(), word, word + len + 1);
    }
    k.copy = k.text;
    for (size_t off : offsets) {
        k.keys.push_back(k.text.data() + off);
        k.lookups.push_back(k.copy.data() + off);
    }
    kbbench::shuffle(k.keys, rng);
    kbbench::shuffle(k.lookups, rng);
    return k;
}

hashmap *kitbag_map(uint32_t table_size, hash_fn hash, const std::vector<void *> &keys) {
    hashmap *h = hashmap_new(table_size, hash, nullptr, nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
        if (hashmap_put(h, keys[i], P(static_cast<int64_t>(i))) != 0) {
            return nullptr;
        }
    }
    return h;
}

template <class K> std::vector<void *> as_ptrs(const std::vector<K *> &v) {
    return std::vector<void *>(v.begin(), v.end());
}

// ---------------------------------------------------------------------------
// Hash map, pointer keys

// table_size 0 stands for table_size = n.
void map_ptr_get_kitbag(benchmark::State &state, uint32_t table_size) {
    const int64_t n = state.range(0);
    const PtrKeys &k = ptr_keys(n);
    hashmap *h = kitbag_map(table_size != 0 ? table_size : static_cast<uint32_t>(n), nullptr,
                            k.put_order);
    if (h == nullptr) {
        state.SkipWithError("hashmap_put failed");
        return;
    }
    // With a fixed bucket count a get walks n / table_size entries on
    // average; a sample of the keys keeps the larger sizes affordable.
    const size_t gets = table_size != 0 ? std::min<size_t>(k.get_order.size(), 20000)
                                        : k.get_order.size();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (size_t i = 0; i < gets; ++i) {
            sum += reinterpret_cast<uintptr_t>(hashmap_get(h, k.get_order[i]));
        }
        benchmark::DoNotOptimize(sum);
    }
    hashmap_del(h);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(gets));
}

// Gets of every key of order from a map through get(key), per key.
template <class Get>
void time_gets(benchmark::State &state, const std::vector<void *> &order, Get get) {
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (void *key : order) {
            sum += reinterpret_cast<uintptr_t>(get(key));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}

void glib_ptr_gets(benchmark::State &state, const PtrKeys &k) {
    GHashTable *t = g_hash_table_new(g_direct_hash, g_direct_equal);
    for (size_t i = 0; i < k.put_order.size(); ++i) {
        g_hash_table_insert(t, k.put_order[i], P(static_cast<int64_t>(i)));
    }
    time_gets(state, k.get_order, [t](void *key) { return g_hash_table_lookup(t, key); });
    g_hash_table_destroy(t);
}

void map_ptr_get_glib(benchmark::State &state) { glib_ptr_gets(state, ptr_keys(state.range(0))); }

void map_ptr_get_std(benchmark::State &state) {
    const int64_t n = state.range(0);
    const PtrKeys &k = ptr_keys(n);
    std::unordered_map<void *, void *> m;
    m.reserve(static_cast<size_t>(n));
    for (size_t i = 0; i < k.put_order.size(); ++i) {
        m.emplace(k.put_order[i], P(static_cast<int64_t>(i)));
    }
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (void *key : k.get_order) {
            auto it = m.find(key);
            sum += reinterpret_cast<uintptr_t>(it == m.end() ? nullptr : it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A growing map (8 buckets at first, doubling as it fills) of the keys,
// made by put_order.
hashmap *growing_map(const std::vector<void *> &keys) {
    hashmap_options o{};
    o.flags = HASHMAP_GROW;
    hashmap *h = hashmap_new_opts(&o);
    for (size_t i = 0; h != nullptr && i < keys.size(); ++i) {
        if (hashmap_put(h, keys[i], P(static_cast<int64_t>(i))) != 0) {
            hashmap_del(h);
            return nullptr;
        }
    }
    return h;
}

void map_grow_get_kitbag(benchmark::State &state) {
    const PtrKeys &k = ptr_keys(state.range(0));
    hashmap *h = growing_map(k.put_order);
    if (h == nullptr) {
        state.SkipWithError("hashmap_put failed");
        return;
    }
    time_gets(state, k.get_order, [h](void *key) { return hashmap_get(h, key); });
    hashmap_del(h);
}

// Puts of new keys into a fresh map that make() gives; making and deleting
// the map are not timed.
template <class Make> void kitbag_puts(benchmark::State &state, Make make) {
    const int64_t n = state.range(0);
    const PtrKeys &k = ptr_keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        hashmap *h = make(n);
        state.ResumeTiming();
        for (size_t i = 0; i < k.put_order.size(); ++i) {
            hashmap_put(h, k.put_order[i], P(static_cast<int64_t>(i)));
        }
        state.PauseTiming();
        hashmap_del(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A growing map, its doublings timed with the puts; GLib's table grows as
// well.
void map_grow_put_kitbag(benchmark::State &state) {
    kitbag_puts(state, [](int64_t) {
        hashmap_options o{};
        o.flags = HASHMAP_GROW;
        return hashmap_new_opts(&o);
    });
}

// Keys at random addresses rather than in one run: n of 8 n slots, chosen
// at random, so that the pointer hash meets keys with the gaps of a
// scattered heap.
const PtrKeys &sparse_keys(int64_t n) {
    static std::unordered_map<int64_t, PtrKeys> cache;
    auto [it, fresh] = cache.try_emplace(n);
    PtrKeys &k = it->second;
    if (fresh) {
        k.slots.resize(static_cast<size_t>(n) * 8);
        std::vector<void *> all;
        for (uint64_t &slot : k.slots) {
            all.push_back(&slot);
        }
        kbbench::Rng rng(static_cast<uint64_t>(n) * 6007);
        kbbench::shuffle(all, rng);
        k.put_order.assign(all.begin(), all.begin() + n);
        k.get_order = k.put_order;
        kbbench::shuffle(k.get_order, rng);
    }
    return k;
}

void map_sparse_get_kitbag(benchmark::State &state) {
    const PtrKeys &k = sparse_keys(state.range(0));
    hashmap *h = kitbag_map(static_cast<uint32_t>(k.put_order.size()), nullptr, k.put_order);
    time_gets(state, k.get_order, [h](void *key) { return hashmap_get(h, key); });
    hashmap_del(h);
}

void map_sparse_get_glib(benchmark::State &state) { glib_ptr_gets(state, sparse_keys(state.range(0))); }

// A map of table_size n.
void map_ptr_put_kitbag(benchmark::State &state) {
    kitbag_puts(state, [](int64_t n) {
        return hashmap_new(static_cast<uint32_t>(n), nullptr, nullptr, nullptr);
    });
}

void map_ptr_put_glib(benchmark::State &state) {
    const int64_t n = state.range(0);
    const PtrKeys &k = ptr_keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        GHashTable *t = g_hash_table_new(g_direct_hash, g_direct_equal);
        state.ResumeTiming();
        for (size_t i = 0; i < k.put_order.size(); ++i) {
            g_hash_table_insert(t, k.put_order[i], P(static_cast<int64_t>(i)));
        }
        state.PauseTiming();
        g_hash_table_destroy(t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void map_ptr_put_std(benchmark::State &state) {
    const int64_t n = state.range(0);
    const PtrKeys &k = ptr_keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto *m = new std::unordered_map<void *, void *>;
        m->reserve(static_cast<size_t>(n));
        state.ResumeTiming();
        for (size_t i = 0; i < k.put_order.size(); ++i) {
            m->emplace(k.put_order[i], P(static_cast<int64_t>(i)));
        }
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---------------------------------------------------------------------------
// Hash map, string keys

void map_str_get_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    const StrKeys &k = str_keys(n);
    hashmap *h = kitbag_map(static_cast<uint32_t>(n), hash_string, as_ptrs(k.keys));
    if (h == nullptr) {
        state.SkipWithError("hashmap_put failed");
        return;
    }
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const char *key : k.lookups) {
            sum += reinterpret_cast<uintptr_t>(hashmap_get(h, key));
        }
        benchmark::DoNotOptimize(sum);
    }
    hashmap_del(h);
    state.SetItemsProcessed(state.iterations() * n);
}

void map_str_get_glib(benchmark::State &state) {
    const int64_t n = state.range(0);
    const StrKeys &k = str_keys(n);
    GHashTable *t = g_hash_table_new(g_str_hash, g_str_equal);
    for (size_t i = 0; i < k.keys.size(); ++i) {
        g_hash_table_insert(t, k.keys[i], P(static_cast<int64_t>(i)));
    }
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const char *key : k.lookups) {
            sum += reinterpret_cast<uintptr_t>(g_hash_table_lookup(t, key));
        }
        benchmark::DoNotOptimize(sum);
    }
    g_hash_table_destroy(t);
    state.SetItemsProcessed(state.iterations() * n);
}

void map_str_get_std(benchmark::State &state) {
    const int64_t n = state.range(0);
    const StrKeys &k = str_keys(n);
    std::unordered_map<std::string_view, void *> m;
    m.reserve(static_cast<size_t>(n));
    for (size_t i = 0; i < k.keys.size(); ++i) {
        m.emplace(k.keys[i], P(static_cast<int64_t>(i)));
    }
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const char *key : k.lookups) {
            auto it = m.find(std::string_view(key));
            sum += reinterpret_cast<uintptr_t>(it == m.end() ? nullptr : it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---------------------------------------------------------------------------
// Hash map, removal and heap

// The peers' maps of the given keys, data P(i) for the i-th key.
GHashTable *glib_map(const std::vector<void *> &keys, bool strings) {
    GHashTable *t = strings ? g_hash_table_new(g_str_hash, g_str_equal)
                            : g_hash_table_new(g_direct_hash, g_direct_equal);
    for (size_t i = 0; i < keys.size(); ++i) {
        g_hash_table_insert(t, keys[i], P(static_cast<int64_t>(i)));
    }
    return t;
}

std::unordered_map<void *, void *> *std_map(int64_t n, const std::vector<void *> &keys) {
    auto *m = new std::unordered_map<void *, void *>;
    m->reserve(static_cast<size_t>(n));
    for (size_t i = 0; i < keys.size(); ++i) {
        m->emplace(keys[i], P(static_cast<int64_t>(i)));
    }
    return m;
}

void delete_std_map(std::unordered_map<void *, void *> *m) { delete m; }

// Removes every key, in a shuffled order, from a map that make(n) fills
// with n pointer keys; making and destroying it are not timed.
template <class Make, class Remove, class Destroy>
void removals(benchmark::State &state, Make make, Remove remove, Destroy destroy) {
    const int64_t n = state.range(0);
    const PtrKeys &k = ptr_keys(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto map = make(n, k.put_order);
        state.ResumeTiming();
        uintptr_t sum = 0;
        for (void *key : k.get_order) {
            sum += remove(map, key);
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        destroy(map);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void map_ptr_remove_kitbag(benchmark::State &state) {
    removals(
        state,
        [](int64_t n, const std::vector<void *> &keys) {
            return kitbag_map(static_cast<uint32_t>(n), nullptr, keys);
        },
        [](hashmap *h, void *key) { return reinterpret_cast<uintptr_t>(hashmap_remove(h, key)); },
        hashmap_del);
}

void map_ptr_remove_glib(benchmark::State &state) {
    removals(
        state, [](int64_t, const std::vector<void *> &keys) { return glib_map(keys, false); },
        [](GHashTable *t, void *key) { return uintptr_t{g_hash_table_remove(t, key) != 0}; },
        g_hash_table_destroy);
}

void map_ptr_remove_std(benchmark::State &state) {
    removals(
        state, std_map,
        [](std::unordered_map<void *, void *> *m, void *key) { return uintptr_t{m->erase(key)}; },
        delete_std_map);
}

// The heap a map of n keys takes (pointer keys, or hash_string texts that
// are not counted), in bytes per entry (counter heap_b), and what the
// same map took empty (counter empty_b, in bytes). make(n, keys) fills a
// map with keys, which may be empty.
template <bool Strings, class Make, class Destroy>
void map_heap(benchmark::State &state, Make make, Destroy destroy) {
    const int64_t n = state.range(0);
    const std::vector<void *> keys = Strings ? as_ptrs(str_keys(n).keys) : ptr_keys(n).put_order;
    double per_entry = 0, empty = 0;
    for (auto _ : state) {
        const size_t base = heap_in_use();
        auto map = make(n, std::vector<void *>{});
        empty = static_cast<double>(heap_in_use() - base);
        destroy(map);
        const size_t before = heap_in_use();
        map = make(n, keys);
        per_entry = static_cast<double>(heap_in_use() - before) / static_cast<double>(n);
        destroy(map);
    }
    state.counters["heap_b"] = per_entry;
    state.counters["empty_b"] = empty;
}

template <bool Strings> void map_heap_kitbag(benchmark::State &state) {
    map_heap<Strings>(
        state,
        [](int64_t n, const std::vector<void *> &keys) {
            return kitbag_map(static_cast<uint32_t>(n), Strings ? hash_string : nullptr, keys);
        },
        hashmap_del);
}

template <bool Strings> void map_heap_glib(benchmark::State &state) {
    map_heap<Strings>(
        state, [](int64_t, const std::vector<void *> &keys) { return glib_map(keys, Strings); },
        g_hash_table_destroy);
}

void map_heap_std(benchmark::State &state) { map_heap<false>(state, std_map, delete_std_map); }

// The map's scaling runs: 10^3 to 10^7 keys (10^3 alone in a smoke run).
void map_sizes(benchmark::internal::Benchmark *b) {
    kbbench::sizes(b);
    if (!kbbench::smoke()) {
        b->Arg(10000000);
    }
}

void fixed_16384(benchmark::State &state) { map_ptr_get_kitbag(state, 16384); }
void table_n(benchmark::State &state) { map_ptr_get_kitbag(state, 0); }

} // namespace

BENCHMARK(list_add_kitbag)->Name("list_add/kitbag")->Apply(kbbench::sizes);
BENCHMARK(list_add_glib)->Name("list_add/glib")->Apply(kbbench::sizes);
BENCHMARK(list_walk_kitbag)->Name("list_walk/kitbag")->Apply(kbbench::sizes);
BENCHMARK(list_walk_glib)->Name("list_walk/glib")->Apply(kbbench::sizes);
BENCHMARK(list_walk_cursor_kitbag)->Name("list_walk_cursor/kitbag")->Apply(list_curve);
BENCHMARK(list_walk_glib)->Name("list_walk_cursor/glib")->Apply(list_curve);
BENCHMARK(list_walk_batch_kitbag)->Name("list_walk_batch/kitbag")->Apply(list_curve);
BENCHMARK(list_get_scan_kitbag)->Name("list_get_scan/kitbag")->Apply(kbbench::sizes);
BENCHMARK(list_heap_kitbag)->Name("list_heap/kitbag")->Apply(kbbench::big)->Iterations(1);
BENCHMARK(list_heap_glib)->Name("list_heap/glib")->Apply(kbbench::big)->Iterations(1);
BENCHMARK(stack_kitbag)->Name("stack_push_pop/kitbag")->Apply(kbbench::sizes);
BENCHMARK(stack_glib)->Name("stack_push_pop/glib")->Apply(kbbench::sizes);

BENCHMARK(table_n)->Name("map_ptr_get/kitbag")->Apply(map_sizes);
BENCHMARK(map_ptr_get_glib)->Name("map_ptr_get/glib")->Apply(map_sizes);
BENCHMARK(map_ptr_get_std)->Name("map_ptr_get/std")->Apply(map_sizes);
BENCHMARK(map_sparse_get_kitbag)->Name("map_sparse_get/kitbag")->Apply(kbbench::sizes);
BENCHMARK(map_sparse_get_glib)->Name("map_sparse_get/glib")->Apply(kbbench::sizes);
// The growing map against GLib's table, which grows too.
BENCHMARK(map_grow_get_kitbag)->Name("map_grow_get/kitbag")->Apply(map_sizes);
BENCHMARK(map_ptr_get_glib)->Name("map_grow_get/glib")->Apply(map_sizes);
BENCHMARK(map_grow_put_kitbag)->Name("map_grow_put/kitbag")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_put_glib)->Name("map_grow_put/glib")->Apply(kbbench::sizes);
// A fixed bucket count: from 10^5 keys on the buckets lengthen, and so does
// every get.
BENCHMARK(fixed_16384)->Name("map_ptr_get_t16384/kitbag")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_put_kitbag)->Name("map_ptr_put/kitbag")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_put_glib)->Name("map_ptr_put/glib")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_put_std)->Name("map_ptr_put/std")->Apply(kbbench::sizes);
BENCHMARK(map_str_get_kitbag)->Name("map_str_get/kitbag")->Apply(kbbench::sizes);
BENCHMARK(map_str_get_glib)->Name("map_str_get/glib")->Apply(kbbench::sizes);
BENCHMARK(map_str_get_std)->Name("map_str_get/std")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_remove_kitbag)->Name("map_ptr_remove/kitbag")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_remove_glib)->Name("map_ptr_remove/glib")->Apply(kbbench::sizes);
BENCHMARK(map_ptr_remove_std)->Name("map_ptr_remove/std")->Apply(kbbench::sizes);
// Heap per entry, table_size n. The std map stores pointers in both rows,
// as a map of char * keys would; its node holds no hash.
BENCHMARK(map_heap_kitbag<false>)->Name("map_ptr_heap/kitbag")->Apply(kbbench::big)->Iterations(1);
BENCHMARK(map_heap_glib<false>)->Name("map_ptr_heap/glib")->Apply(kbbench::big)->Iterations(1);
BENCHMARK(map_heap_std)->Name("map_ptr_heap/std")->Apply(kbbench::big)->Iterations(1);
BENCHMARK(map_heap_kitbag<true>)->Name("map_str_heap/kitbag")->Apply(kbbench::big)->Iterations(1);
BENCHMARK(map_heap_glib<true>)->Name("map_str_heap/glib")->Apply(kbbench::big)->Iterations(1);
