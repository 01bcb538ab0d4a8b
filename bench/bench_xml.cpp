// XML against libxml2 and expat. Reading runs in a fresh process for each
// document (this program again, in child mode), so that its peak memory is
// the document's alone: kitbag's domnode_load, libxml2's xmlReadFile (a
// tree), and expat with no handlers fed in the same 512-byte passes as
// kitbag's reader (the floor for any tree built over expat). Writing runs
// in this process: domnode_write and xmlDocDump of the same document to
// /dev/null. Speeds count the bytes of the document. Allocations per node
// are counted in this process, by this program's own malloc, calloc and
// realloc, which stand in front of the C library's for every library.
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <kitbag/kitbag.h>

#include "bench_common.h"

// Every allocation of the process, counted on its way to glibc.
namespace {
uint64_t g_allocs = 0;
}

extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t n);

void *malloc(size_t n) {
    ++g_allocs;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    ++g_allocs;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    ++g_allocs;
    return __libc_realloc(p, n);
}
}

namespace {

int64_t file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool expat_only(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    XML_Parser p = XML_ParserCreate(nullptr);
    bool ok = true;
    for (;;) {
        void *buf = XML_GetBuffer(p, 512);
        const size_t n = std::fread(buf, 1, 512, f);
        if (XML_ParseBuffer(p, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
    }
    XML_ParserFree(p);
    std::fclose(f);
    return ok;
}

// One reading of the document at path by the named library.
bool read_once(const std::string &lib, const char *path) {
    if (lib == "kitbag") {
        domnode *n = domnode_new(u"doc", nullptr);
        // Not released: the process ends, as a fresh process per document.
        return n != nullptr && domnode_load(n, path) == 0;
    }
    if (lib == "kitbag_arena") {
        // Not released either.
        return domnode_doc_load(path) != nullptr;
    }
    if (lib == "libxml2") {
        xmlDocPtr d = xmlReadFile(path, nullptr, 0);
        return d != nullptr;
    }
    if (lib == "expat") {
        return expat_only(path);
    }
    return false;
}

uint64_t count_nodes(domnode *root);

// The nodes of the tree of the document at path (elements, attributes,
// texts, comments), counted once.
int64_t nodes_of(const std::string &path) {
    static std::map<std::string, int64_t> known;
    auto it = known.find(path);
    if (it == known.end()) {
        domnode_doc *d = domnode_doc_load(path.c_str());
        it = known.emplace(path, d != nullptr ? static_cast<int64_t>(count_nodes(domnode_doc_root(d))) : 0).first;
        domnode_doc_del(d);
    }
    return it->second;
}

// Each reading in a fresh process; the figure is the speed in bytes, or
// with per_node the time per node of the tree.
void read_fresh(benchmark::State &state, const std::string &lib, const std::string &path,
                bool per_node = false) {
    const int64_t bytes = file_size(path);
    double peak = 0;
    for (auto _ : state) {
        const kbbench::Child c = kbbench::run_child({"read", lib, path});
        if (!c.ok) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(c.seconds);
        peak = static_cast<double>(c.peak_kib);
    }
    state.counters["peak_kib"] = peak;
    if (per_node) {
        state.SetItemsProcessed(state.iterations() * nodes_of(path));
    } else {
        state.SetBytesProcessed(state.iterations() * bytes);
    }
}

void read_doc(benchmark::State &state, const char *lib) {
    read_fresh(state, lib, kbbench::input("data.xml"));
}

void read_scaled(benchmark::State &state, const char *lib) {
    read_fresh(state, lib, kbbench::input(("xml_" + std::to_string(state.range(0)) + ".xml").c_str()), true);
}

void write_kitbag(benchmark::State &state) {
    const std::string path = kbbench::input("data.xml");
    domnode *n = domnode_new(u"doc", nullptr);
    if (n == nullptr || domnode_load(n, path.c_str()) != 0) {
        state.SkipWithError("domnode_load failed");
        domnode_del(n);
        return;
    }
    for (auto _ : state) {
        FILE *f = std::fopen("/dev/null", "w");
        if (domnode_write(n, f) != 0) {
            state.SkipWithError("domnode_write failed");
        }
        std::fclose(f);
    }
    domnode_del(n);
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

void write_libxml2(benchmark::State &state) {
    const std::string path = kbbench::input("data.xml");
    xmlDocPtr d = xmlReadFile(path.c_str(), nullptr, 0);
    if (d == nullptr) {
        state.SkipWithError("xmlReadFile failed");
        return;
    }
    for (auto _ : state) {
        FILE *f = std::fopen("/dev/null", "w");
        if (xmlDocDump(f, d) < 0) {
            state.SkipWithError("xmlDocDump failed");
        }
        std::fclose(f);
    }
    xmlFreeDoc(d);
    state.SetBytesProcessed(state.iterations() * file_size(path));
}

// Nodes of a tree: elements, attributes, texts and comments, root included.
uint64_t count_nodes(domnode *root) {
    uint64_t n = 0;
    std::vector<domnode *> todo{root};
    while (!todo.empty()) {
        domnode *d = todo.back();
        todo.pop_back();
        ++n;
        for (linkedlist *l : {d->children, d->attrs}) {
            iter_state it;
            const uint32_t size = linkedlist_size(l);
            if (size > 0) {
                linkedlist_iterate(l, &it);
            }
            for (uint32_t i = 0; i < size; ++i) {
                todo.push_back(static_cast<domnode *>(linkedlist_next(l, &it)));
            }
        }
    }
    return n;
}

uint64_t count_nodes(xmlNodePtr n) {
    uint64_t count = 0;
    std::vector<xmlNodePtr> todo{n};
    while (!todo.empty()) {
        xmlNodePtr d = todo.back();
        todo.pop_back();
        for (; d != nullptr; d = d->next) {
            ++count;
            if (d->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = d->properties; a != nullptr; a = a->next) {
                    ++count;
                }
            }
            if (d->children != nullptr) {
                todo.push_back(d->children);
            }
        }
    }
    return count;
}

// Allocations (malloc, calloc, realloc calls) per node of a read of the
// 10^5-element document: the tree's own records and strings, with what the
// parser and the file take.
void allocs_kitbag(benchmark::State &state) {
    const std::string path = kbbench::input("xml_100000.xml");
    double per_node = 0;
    for (auto _ : state) {
        domnode *n = domnode_new(u"doc", nullptr);
        const uint64_t before = g_allocs;
        if (n == nullptr || domnode_load(n, path.c_str()) != 0) {
            state.SkipWithError("domnode_load failed");
            domnode_del(n);
            return;
        }
        per_node = static_cast<double>(g_allocs - before) / static_cast<double>(count_nodes(n));
        domnode_del(n);
    }
    state.counters["allocs_per_node"] = per_node;
}

// The same for a document read in arena mode.
void allocs_arena(benchmark::State &state) {
    const std::string path = kbbench::input("xml_100000.xml");
    double per_node = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocs;
        domnode_doc *d = domnode_doc_load(path.c_str());
        if (d == nullptr) {
            state.SkipWithError("domnode_doc_load failed");
            return;
        }
        per_node = static_cast<double>(g_allocs - before) / static_cast<double>(count_nodes(domnode_doc_root(d)));
        domnode_doc_del(d);
    }
    state.counters["allocs_per_node"] = per_node;
}

// Releasing the tree of the 10^5-element document, read each way.
void release_tree(benchmark::State &state, bool arena) {
    const std::string path = kbbench::input("xml_100000.xml");
    for (auto _ : state) {
        state.PauseTiming();
        domnode *n = nullptr;
        domnode_doc *d = nullptr;
        if (arena) {
            d = domnode_doc_load(path.c_str());
        } else if ((n = domnode_new(u"doc", nullptr)) != nullptr && domnode_load(n, path.c_str()) != 0) {
            domnode_del(n);
            n = nullptr;
        }
        if (n == nullptr && d == nullptr) {
            state.SkipWithError("the read failed");
            return;
        }
        state.ResumeTiming();
        domnode_del(n);
        domnode_doc_del(d);
    }
}

// The same for libxml2's tree (its nodes include the white-space texts).
void allocs_libxml2(benchmark::State &state) {
    const std::string path = kbbench::input("xml_100000.xml");
    double per_node = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocs;
        xmlDocPtr d = xmlReadFile(path.c_str(), nullptr, 0);
        if (d == nullptr) {
            state.SkipWithError("xmlReadFile failed");
            return;
        }
        per_node = static_cast<double>(g_allocs - before) /
                   static_cast<double>(count_nodes(xmlDocGetRootElement(d)));
        xmlFreeDoc(d);
    }
    state.counters["allocs_per_node"] = per_node;
}

// Each measurement once: the best of the repetitions counts.
void fresh(benchmark::internal::Benchmark *b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void fresh_sizes(benchmark::internal::Benchmark *b) {
    kbbench::sizes(b);
    fresh(b);
}

} // namespace

namespace kbbench {

// read LIB PATH: prints the seconds of one reading and the growth of the
// peak resident size over the size at the start, in KiB.
int child_main(int argc, char **argv) {
    if (argc != 3 || std::strcmp(argv[0], "read") != 0) {
        return 2;
    }
    const long base = rss_kib("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = read_once(argv[1], argv[2]);
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
        return 1;
    }
    std::printf("%.9f %ld\n", std::chrono::duration<double>(t1 - t0).count(),
                rss_kib("VmHWM") - base);
    std::fflush(stdout);
    std::_Exit(0); // nothing released: the reading alone is measured
}

} // namespace kbbench

BENCHMARK_CAPTURE(read_doc, kitbag, "kitbag")->Name("xml_read/kitbag")->Apply(fresh);
BENCHMARK_CAPTURE(read_doc, libxml2, "libxml2")->Name("xml_read/libxml2")->Apply(fresh);
BENCHMARK_CAPTURE(read_doc, expat, "expat")->Name("xml_read/expat")->Apply(fresh);
BENCHMARK_CAPTURE(read_scaled, kitbag, "kitbag")->Name("xml_read_n/kitbag")->Apply(fresh_sizes);
BENCHMARK_CAPTURE(read_doc, kitbag_arena, "kitbag_arena")->Name("xml_read_arena/kitbag")->Apply(fresh);
BENCHMARK_CAPTURE(read_doc, libxml2, "libxml2")->Name("xml_read_arena/libxml2")->Apply(fresh);
BENCHMARK_CAPTURE(read_doc, expat, "expat")->Name("xml_read_arena/expat")->Apply(fresh);
BENCHMARK_CAPTURE(read_scaled, libxml2, "libxml2")->Name("xml_read_n/libxml2")->Apply(fresh_sizes);
BENCHMARK_CAPTURE(read_scaled, kitbag_arena, "kitbag_arena")->Name("xml_read_n/arena")->Apply(fresh_sizes);
BENCHMARK_CAPTURE(read_scaled, expat, "expat")->Name("xml_read_n/expat")->Apply(fresh_sizes);
BENCHMARK(allocs_arena)->Name("xml_allocs_arena/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK_CAPTURE(release_tree, heap, false)->Name("xml_release/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK_CAPTURE(release_tree, arena, true)->Name("xml_release_arena/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(allocs_kitbag)->Name("xml_allocs/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(allocs_libxml2)->Name("xml_allocs/libxml2")->Apply(kbbench::once_in_smoke);
BENCHMARK(write_kitbag)->Name("xml_write/kitbag")->Apply(kbbench::once_in_smoke);
BENCHMARK(write_libxml2)->Name("xml_write/libxml2")->Apply(kbbench::once_in_smoke);
