// Containers against GLib: list append and walk, stack push and pop.
// Names read "<area>/<library>/<size>"; the report pairs kitbag with its
// peer by area.
#include <glib.h>

#include <vector>

#include <kitbag/kitbag.h>

#include "bench_common.h"

namespace {

void *P(int64_t i) { return reinterpret_cast<void *>(static_cast<uintptr_t>(i + 1)); }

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

void list_walk_kitbag(benchmark::State &state) {
    const int64_t n = state.range(0);
    linkedlist *l = linkedlist_new(0);
    for (int64_t i = 0; i < n; ++i) {
        linkedlist_add(l, P(i));
    }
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

} // namespace

BENCHMARK(list_add_kitbag)->Name("list_add/kitbag")->Apply(kbbench::sizes);
BENCHMARK(list_add_glib)->Name("list_add/glib")->Apply(kbbench::sizes);
BENCHMARK(list_walk_kitbag)->Name("list_walk/kitbag")->Apply(kbbench::sizes);
BENCHMARK(list_walk_glib)->Name("list_walk/glib")->Apply(kbbench::sizes);
BENCHMARK(stack_kitbag)->Name("stack_push_pop/kitbag")->Apply(kbbench::sizes);
BENCHMARK(stack_glib)->Name("stack_push_pop/glib")->Apply(kbbench::sizes);
