// The library from several threads at once, each thread on objects of its
// own: every module through the C calls and through the C++ layer, with
// failures on every thread. Each thread hears only its own reports, through
// a handler of its own or the layer's capture, and msgno_hdlr is left as
// the program set it. Built over the shared library, as a program uses it;
// the tsan preset runs it under ThreadSanitizer.
#include <kitbag/kitbag.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/posix.h"

namespace {

std::atomic<int> global_reports{0};

int count_global(const char *, ...) {
    global_reports.fetch_add(1);
    return 0;
}

// Puts a counting msgno_hdlr in place for a test and checks afterwards that
// it is still there.
class Threads : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = msgno_hdlr;
        msgno_hdlr = count_global;
        global_reports = 0;
    }
    void TearDown() override {
        EXPECT_EQ(msgno_hdlr, &count_global);
        msgno_hdlr = saved_;
    }

  private:
    int (*saved_)(const char *, ...) = nullptr;
};

template <class F> void run_threads(int n, F body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back(body, t);
    }
    for (std::thread &t : threads) {
        t.join();
    }
}

// After the threads: the handler is the program's, and a C failure reports
// to it again, once.
void expect_c_failures_still_report() {
    const int before = global_reports.load();
    linkedlist *l = linkedlist_new(0);
    ASSERT_NE(l, nullptr);
    errno = 0;
    EXPECT_EQ(linkedlist_get(l, 10), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(global_reports.load(), before + 1);
    linkedlist_del(l, nullptr);
}

TEST_F(Threads, TwoEvaluatorsFailingAtOnceKeepTheirReports) {
    std::atomic<int> wrong{0};
    run_threads(2, [&](int) {
        kitbag::evaluator ev([](std::u16string_view) -> std::optional<uint32_t> {
            return std::nullopt;
        });
        for (int i = 0; i < 100000; ++i) {
            auto r = ev.try_eval(u"nosuchname");
            if (r || r.error().value() != ENOENT || r.error().reports().empty() ||
                r.error().reports()[0].find("nosuchname") == std::string::npos) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(global_reports.load(), 0);
    expect_c_failures_still_report();
}

// ---- Every module on one thread's own objects --------------------------------

// The lines of a thread's own C handler.
int keep_line(void *ctx, const msgno_report *r) {
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(r->line);
    return 0;
}

int lookup_x(const char16_t *name, uint32_t *value) {
    if (name[0] == u'x' && name[1] == 0) {
        *value = 5;
        return 0;
    }
    return -1;
}

void *make_int(void *ctx) {
    int *p = static_cast<int *>(std::malloc(sizeof(int)));
    if (p != nullptr) {
        *p = *static_cast<int *>(ctx);
    }
    return p;
}

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The results of one thread that are not what they should be, and the
// line of the first.
struct Tally {
    int wrong = 0;
    int first = 0;
    void operator()(bool ok, int line = __builtin_LINE()) {
        if (!ok && wrong++ == 0) {
            first = line;
        }
    }
};

// One round of the C calls of every module. Returns the number of failures
// it made on purpose, each of which reports once or more.
int c_round(int t, int i, Tally &check) {
    int failures = 0;
    const std::string mark = "t" + std::to_string(t) + "_" + std::to_string(i);

    linkedlist *l = linkedlist_new(0);
    char a[] = "a", b[] = "b";
    check(l != nullptr && linkedlist_add(l, a) == 0 && linkedlist_add(l, b) == 0);
    check(linkedlist_get(l, 1) == b && linkedlist_size(l) == 2);
    check(linkedlist_get(l, 10) == nullptr && errno == ERANGE);
    ++failures;
    check(msgno_last()->err == ERANGE);
    linkedlist_del(l, nullptr);

    stack *s = stack_new(0);
    check(s != nullptr && stack_push(s, a) == 0 && stack_peek(s) == a && stack_pop(s) == a);
    stack_del(s, nullptr);

    hashmap *h = hashmap_new(16, hash_string, nullptr, nullptr);
    std::string key = mark;
    check(h != nullptr && hashmap_put(h, key.data(), b) == 0 && hashmap_get(h, key.c_str()) == b);
    hashmap_del(h);

    varray *va = varray_new(sizeof(int));
    int *slot = va != nullptr ? static_cast<int *>(varray_get(va, 1000 + i)) : nullptr;
    check(slot != nullptr);
    if (slot != nullptr) {
        *slot = i;
        check(*static_cast<int *>(varray_get(va, 1000 + i)) == i);
    }
    varray_del(va);

    pool *p = pool_new(2, make_int, &i, std::free);
    int *o = p != nullptr ? static_cast<int *>(pool_get(p)) : nullptr;
    check(o != nullptr && *o == i && pool_release(p, o) == 0);
    pool_del(p);

    size_t n = 0;
    char16_t *w = utf8_to_wcs_new("cr\xC3\xA8me", 6, &n);
    char *back = w != nullptr ? wcs_to_utf8_new(w, n, nullptr) : nullptr;
    check(n == 5 && back != nullptr && std::strcmp(back, "cr\xC3\xA8me") == 0);
    std::free(w);
    std::free(back);
    check(utf8_width("\xE6\x97\xA5\xE6\x9C\xAC", 6) == 4 && mbswidth("abc", 3, -1) == 3);
    char dump[128];
    check(shexdump("Hi", 2, 8, dump, dump + sizeof dump) > 0 && std::strncmp(dump, "00000:", 6) == 0);

    cfg *c = cfg_new();
    const std::u16string props = u"n = " + wide(std::to_string(i)) + u"\n";
    int value = -1;
    check(c != nullptr && cfg_load_str(c, props.c_str(), props.c_str() + props.size() + 1) == 0);
    check(cfg_get_int(c, &value, 0, u"n") == 0 && value == i);
    char16_t out[16];
    const std::u16string missing = wide("missing_" + mark);
    check(cfg_get_str(c, out, 16, nullptr, missing.c_str()) == -1);
    ++failures;
    check(std::strstr(msgno_last()->detail, ("missing_" + mark).c_str()) != nullptr);
    cfg_del(c);

    const std::string row_text = "a,\"b,c\"," + mark + "\n";
    char buf[128];
    char *row[4];
    check(csv_row_parse_str(row_text.c_str(), row_text.size(), buf, sizeof buf, row, 4, ',', 0) > 0 &&
          std::strcmp(row[1], "b,c") == 0 && row[2] == mark);

    const std::string doc = "<a x='" + mark + "'><b/></a>";
    FILE *in = kbtest::open_bytes(doc.data(), doc.size());
    domnode *root = domnode_new(nullptr, nullptr);
    check(in != nullptr && root != nullptr && domnode_read(root, in) >= 0 &&
          domnode_search(root, u"b") != nullptr);
    kbtest::MemoryOut mem;
    check(mem.stream() != nullptr && domnode_write(root, mem.stream()) == 0);
    check(mem.take().find(mark) != std::string::npos);
    domnode_del(root);
    std::fclose(in);
    const char bad[] = "<a>\n<b></a>";
    in = kbtest::open_bytes(bad, sizeof bad - 1);
    root = domnode_new(nullptr, nullptr);
    check(domnode_read(root, in) == -1 && msgno_last()->input_line == 2);
    ++failures;
    domnode_del(root);
    std::fclose(in);

    eval *ev = eval_new(lookup_x);
    uint32_t result = 0;
    const std::u16string expr = u"x * 2 + " + wide(std::to_string(i));
    check(ev != nullptr && eval_expression(ev, expr.c_str(), expr.c_str() + expr.size(), &result) == 0 &&
          result == 10u + static_cast<uint32_t>(i));
    const std::u16string unknown = wide("nosuch_" + mark);
    check(eval_expression(ev, unknown.c_str(), unknown.c_str() + unknown.size(), &result) == -1 && errno == ENOENT);
    ++failures;
    check(std::strstr(msgno_last()->line, ("nosuch_" + mark).c_str()) != nullptr);
    eval_del(ev);
    return failures;
}

// One round of the C++ layer over every module; its failures are captured
// into its results and reach no handler.
void cpp_round(int t, int i, Tally &check) {
    const std::string mark = "t" + std::to_string(t) + "_" + std::to_string(i);

    auto l = kitbag::list<std::string>::try_make();
    check(l && l->try_push_back(std::make_unique<std::string>(mark)));
    auto past = l->try_at(3);
    check(!past && past.error().value() == ERANGE && past.error().reports().size() == 1);

    auto m = kitbag::hash_map<std::string, int>::try_make(16);
    check(m && m->try_put(std::make_unique<std::string>(mark), std::make_unique<int>(i)));
    check(m->find(mark) != nullptr && *m->find(mark) == i);

    auto props = kitbag::properties::try_make();
    check(props && props->try_load_string("n = " + std::to_string(i) + "\n"));
    auto n = props->try_get<int>("n");
    check(n && n->value_or(-1) == i);
    check(!props->try_load_string("no equals sign\n"));

    const std::string rows = "a," + mark + "\n"; // the reader views it
    kitbag::csv::reader r(rows);
    for (const auto &row : r) {
        check(row[1] == mark);
    }

    auto d = kitbag::xml::document::try_read_string("<a x='" + mark + "'><b/></a>");
    check(d && d->root().attribute(u"x").value_or(u"") == wide(mark));
    auto bad = kitbag::xml::document::try_read_string("<a>");
    check(!bad && bad.error().value() == EIO);

    auto dump = kitbag::try_hexdump(std::string_view("Hi"), 8);
    check(dump && dump->rfind("00000:", 0) == 0);
    check(!kitbag::try_utf16("\xC3"));

    kitbag::evaluator ev([&](std::u16string_view name) -> std::optional<uint32_t> {
        if (name == u"i") {
            return static_cast<uint32_t>(i);
        }
        return std::nullopt;
    });
    auto sum = ev.try_eval(u"i + 1");
    check(sum && *sum == static_cast<uint32_t>(i) + 1);
    auto unknown = ev.try_eval(u"nosuchname");
    check(!unknown && unknown.error().value() == ENOENT);
}

TEST_F(Threads, EveryModuleAtOnceEachThreadOnItsOwn) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<Tally> tally(kThreads);
    std::vector<int> failures(kThreads), heard(kThreads), stray(kThreads);
    run_threads(kThreads, [&](int t) {
        std::vector<std::string> lines;
        const msgno_thread_hdlr saved = msgno_thread_hdlr_set({keep_line, &lines});
        for (int i = 0; i < kRounds; ++i) {
            failures[t] += c_round(t, i, tally[t]);
            cpp_round(t, i, tally[t]);
        }
        msgno_thread_hdlr_set(saved);
        // Every failure of this thread reported to its handler, and no line
        // of another thread's (each names its thread) came here.
        heard[t] = static_cast<int>(lines.size());
        const std::string others = "t" + std::to_string((t + 1) % kThreads) + "_";
        for (const std::string &line : lines) {
            stray[t] += line.find(others) != std::string::npos ? 1 : 0;
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(tally[t].wrong, 0) << "thread " << t << ", first at line " << tally[t].first;
        EXPECT_EQ(failures[t], 4 * kRounds) << t;
        EXPECT_GE(heard[t], failures[t]) << t;
        EXPECT_EQ(stray[t], 0) << t;
    }
    EXPECT_EQ(global_reports.load(), 0);
    expect_c_failures_still_report();
}

} // namespace
