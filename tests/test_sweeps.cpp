// Faults across the whole library. The allocation sweep runs every exported
// operation that allocates with the 1st, 2nd, ... allocation inside it
// failing until one run completes untouched; each failed run must give the
// operation's failure result, errno ENOMEM and its report, leave the object
// as documented, and leak nothing (the asan preset and valgrind see to
// that). The write sweep points every writer at /dev/full and at a stream
// opened for reading: each must report the failure and return its failure
// value.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <kitbag/kitbag.h>

#include "cfg_internal.h"
#include "hashmap_internal.h"
#include "pool_internal.h"
#include "stack_internal.h"
#include "support/alloc_fail.h"
#include "support/capture.h"
#include "varray_internal.h"

extern char **environ;

namespace {

using kbtest::line;
using Lines = std::vector<std::string>;

void *P(uintptr_t v) { return reinterpret_cast<void *>(v); }

// ---- Snapshots of the objects under test ----------------------------------

std::string list_state(linkedlist *l) {
    std::string s = "size " + std::to_string(linkedlist_size(l)) + ":";
    iter_state it;
    linkedlist_iterate(l, &it);
    while (void *d = linkedlist_next(l, &it)) {
        s += " " + std::to_string(reinterpret_cast<uintptr_t>(d));
    }
    return s;
}

std::string stack_state(stack *s) {
    std::string out = "sp " + std::to_string(s->sp) + " size " + std::to_string(s->size) + ":";
    for (uint32_t i = 0; i < s->sp; ++i) {
        out += " " + std::to_string(reinterpret_cast<uintptr_t>(stack_get(s, i)));
    }
    return out;
}

std::string map_state(hashmap *h) {
    std::string out = "count " + std::to_string(hashmap_size(h)) + ":";
    for (const char *k : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
        const void *d = hashmap_get(h, k);
        out += std::string(" ") + k + "=" + std::to_string(reinterpret_cast<uintptr_t>(d));
    }
    return out;
}

std::vector<std::u16string> cfg_lines(cfg *c) {
    std::vector<std::u16string> out;
    iter_state it;
    linkedlist_iterate(c->lines, &it);
    while (const auto *l = static_cast<const char16_t *>(linkedlist_next(c->lines, &it))) {
        out.emplace_back(l);
    }
    return out;
}

std::string cfg_state(cfg *c) {
    std::string out;
    for (const std::u16string &l : cfg_lines(c)) {
        for (char16_t u : l) {
            out += static_cast<char>(u);
        }
        out += '\n';
    }
    return out;
}

// A tree as domnode_write gives it ("(unwritable)" when the write fails).
std::string dom_text(domnode *n) {
    char *out = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&out, &len);
    const int rc = domnode_write(n, f);
    fclose(f);
    std::string text(out, len);
    free(out);
    return rc == 0 ? text : "(unwritable)";
}

const char *const kDoc = "<?xml version=\"1.0\"?>\n<!--before-->\n<doc k=\"v\" j=\"w\">\n"
                         "  <item n=\"1\">caf\xc3\xa9 &amp; more</item>\n  <!-- note -->\n"
                         "  <item n=\"2\"><deep><deeper/></deep></item>\n  tail text\n</doc>\n";

// Whether `after` is `before` with a prefix of `added` appended.
bool kept_with_prefix(const std::string &before, const std::string &after,
                      const std::string &added) {
    return after.compare(0, before.size(), before) == 0 &&
           added.compare(0, after.size() - before.size(), after, before.size()) == 0;
}

// ---- The allocation sweep -------------------------------------------------

// What a row's failed run may leave behind.
enum class After {
    unchanged, // the object as it was before the call
    custom,    // the row's own check
};

struct Ctx {
    void *obj = nullptr;  // the object the operation works on (may be null)
    void *made = nullptr; // what the operation made, for teardown
    std::string dir;      // a scratch directory
    void *aux = nullptr;  // anything else the row keeps
};

struct Row {
    const char *name;
    std::function<void(Ctx &)> setup;      // runs disarmed
    std::function<int(Ctx &)> op;          // runs armed: 0, or -1 on failure
    std::function<std::string(Ctx &)> state;
    std::function<void(Ctx &)> teardown;
    bool reports = true; // a failure makes report lines (else it is quiet)
    After after = After::unchanged;
    // For After::custom: checks the object after a failed run.
    std::function<void(Ctx &, const std::string &before)> check = nullptr;
};

int compare_values(const void *a, const void *b) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y;
}

void *make_object(void *) { return malloc(8); }

uint32_t lookup_calls = 0;
int lookup(const char16_t *name, uint32_t *value) {
    ++lookup_calls;
    *value = static_cast<uint32_t>(name[0]);
    return 0;
}

std::string write_file(const std::string &dir, const char *name, const char *text) {
    const std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "w");
    fputs(text, f);
    fclose(f);
    return path;
}

const char *const kFileText = "a=1\n# note\n\n  b = 2  \nc=3\n";
const char16_t kStrText[] = u"a=1\n# note\n\n  b = 2  \nc=3";
const char16_t kQuery[] = u"a=1&b=2&c=x%20y+z";
char env_a[] = "KB_A=1";
char env_b[] = "KB_B=two words";
char env_c[] = "=C:=C:\\dir";
char *kEnv[] = {env_a, env_b, env_c, nullptr};

linkedlist *filled_list() {
    linkedlist *l = linkedlist_new(0);
    for (uintptr_t v : {10, 20, 30}) {
        linkedlist_add(l, P(v));
    }
    return l;
}

cfg *store_with(const char16_t *text) {
    cfg *c = cfg_new();
    cfg_load_str(c, text, text + std::char_traits<char16_t>::length(text) + 1);
    return c;
}

auto del_list = [](Ctx &c) {
    linkedlist_del(static_cast<linkedlist *>(c.obj), nullptr);
    linkedlist_del(static_cast<linkedlist *>(c.made), nullptr);
};
auto list_snapshot = [](Ctx &c) { return c.obj ? list_state(static_cast<linkedlist *>(c.obj)) : ""; };
auto none = [](Ctx &) { return std::string(); };
auto cfg_snapshot = [](Ctx &c) { return cfg_state(static_cast<cfg *>(c.obj)); };
auto del_cfg = [](Ctx &c) {
    cfg_del(static_cast<cfg *>(c.obj));
    cfg_del(static_cast<cfg *>(c.made));
};

std::vector<Row> rows() {
    std::vector<Row> r;
    // Containers.
    r.push_back({"linkedlist_new", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = linkedlist_new(0)) ? 0 : -1; }, none, del_list});
    r.push_back({"linkedlist_add", [](Ctx &c) { c.obj = filled_list(); },
                 [](Ctx &c) { return linkedlist_add(static_cast<linkedlist *>(c.obj), P(40)); },
                 list_snapshot, del_list});
    r.push_back({"linkedlist_insert", [](Ctx &c) { c.obj = filled_list(); },
                 [](Ctx &c) { return linkedlist_insert(static_cast<linkedlist *>(c.obj), 1, P(15)); },
                 list_snapshot, del_list});
    r.push_back({"linkedlist_insert_sorted", [](Ctx &c) { c.obj = filled_list(); },
                 [](Ctx &c) { // the result is the new element's position
                     return linkedlist_insert_sorted(static_cast<linkedlist *>(c.obj), compare_values,
                                                     nullptr, P(25)) < 0 ? -1 : 0;
                 },
                 list_snapshot, del_list});
    r.push_back({"linkedlist_insert_sorted replacing", [](Ctx &c) { c.obj = filled_list(); },
                 [](Ctx &c) {
                     void *replaced = nullptr;
                     const int rc = linkedlist_insert_sorted(static_cast<linkedlist *>(c.obj),
                                                             compare_values, &replaced, P(20));
                     return rc < 0 ? -1 : 0;
                 },
                 list_snapshot, del_list});

    auto del_stack = [](Ctx &c) {
        stack_del(static_cast<stack *>(c.obj), nullptr);
        stack_del(static_cast<stack *>(c.made), nullptr);
    };
    auto stack_snapshot = [](Ctx &c) { return stack_state(static_cast<stack *>(c.obj)); };
    r.push_back({"stack_new", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = stack_new(0)) ? 0 : -1; }, none, del_stack});
    r.push_back({"stack_push growing",
                 [](Ctx &c) {
                     stack *s = stack_new(0);
                     for (uintptr_t i = 1; i <= 32; ++i) {
                         stack_push(s, P(i));
                     }
                     c.obj = s;
                 },
                 [](Ctx &c) { return stack_push(static_cast<stack *>(c.obj), P(33)); },
                 stack_snapshot, del_stack});
    r.push_back({"stack_pop shrinking",
                 [](Ctx &c) {
                     stack *s = stack_new(0);
                     for (uintptr_t i = 1; i <= 100; ++i) {
                         stack_push(s, P(i));
                     }
                     while (s->sp > 31) {
                         stack_pop(s);
                     }
                     c.obj = s;
                 },
                 [](Ctx &c) { return stack_pop(static_cast<stack *>(c.obj)) ? 0 : -1; },
                 stack_snapshot, del_stack});

    auto del_map = [](Ctx &c) {
        hashmap_del(static_cast<hashmap *>(c.obj));
        hashmap_del(static_cast<hashmap *>(c.made));
    };
    auto map_snapshot = [](Ctx &c) { return map_state(static_cast<hashmap *>(c.obj)); };
    // Two keys, and further ones until the map's slab of entries is used
    // up, so that the next new key needs memory.
    auto two_keys = [](Ctx &c) {
        static const char *const fillers[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8",
                                              "f9", "f10", "f11", "f12", "f13", "f14", "f15"};
        hashmap *h = hashmap_new(7, hash_string, nullptr, nullptr);
        hashmap_put(h, const_cast<char *>("alpha"), P(1));
        hashmap_put(h, const_cast<char *>("beta"), P(2));
        for (const char *f : fillers) {
            if (h->slab_left == 0) {
                break;
            }
            hashmap_put(h, const_cast<char *>(f), P(7));
        }
        ASSERT_EQ(h->slab_left, 0u);
        c.obj = h;
    };
    r.push_back({"hashmap_new", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = hashmap_new(7, hash_string, nullptr, nullptr)) ? 0 : -1; },
                 none, del_map});
    r.push_back({"hashmap_put new key", two_keys,
                 [](Ctx &c) {
                     return hashmap_put(static_cast<hashmap *>(c.obj), const_cast<char *>("gamma"), P(3));
                 },
                 map_snapshot, del_map});
    // A replacing put takes over the old entry and allocates nothing
    // (test_hashmap.cpp runs it with the heap failing); a new key after a
    // removal reuses the removed entry. The first put of a map needs its
    // first slab.
    r.push_back({"hashmap_put first key",
                 [](Ctx &c) { c.obj = hashmap_new(7, hash_string, nullptr, nullptr); },
                 [](Ctx &c) {
                     return hashmap_put(static_cast<hashmap *>(c.obj), const_cast<char *>("alpha"), P(1));
                 },
                 map_snapshot, del_map});

    auto del_varray = [](Ctx &c) {
        varray_del(static_cast<varray *>(c.obj));
        varray_del(static_cast<varray *>(c.made));
    };
    r.push_back({"varray_new", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = varray_new(16)) ? 0 : -1; }, none, del_varray, false});
    r.push_back({"varray_get new bin",
                 [](Ctx &c) {
                     varray *v = varray_new(16);
                     memset(varray_get(v, 0), 0xAB, 16);
                     c.obj = v;
                 },
                 [](Ctx &c) { return varray_get(static_cast<varray *>(c.obj), 40) ? 0 : -1; },
                 [](Ctx &c) {
                     auto *v = static_cast<varray *>(c.obj);
                     std::string s = v->bins[1] == nullptr ? "no bin 1" : "bin 1";
                     return s + (static_cast<unsigned char *>(varray_get(v, 0))[15] == 0xAB ? " kept" : "");
                 },
                 del_varray, false});

    auto del_pool = [](Ctx &c) {
        pool_del(static_cast<pool *>(c.obj));
        pool_del(static_cast<pool *>(c.made));
    };
    r.push_back({"pool_new", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = pool_new(40, make_object, nullptr, free)) ? 0 : -1; },
                 none, del_pool});
    r.push_back({"pool_get making an object",
                 [](Ctx &c) {
                     pool *p = pool_new(40, make_object, nullptr, free);
                     for (int i = 0; i < 32; ++i) { // the next object grows the stack
                         pool_get(p);
                     }
                     c.obj = p;
                 },
                 [](Ctx &c) { return pool_get(static_cast<pool *>(c.obj)) ? 0 : -1; },
                 [](Ctx &c) {
                     auto *p = static_cast<pool *>(c.obj);
                     return std::to_string(pool_size(p)) + "/" + std::to_string(pool_unused(p));
                 },
                 del_pool});

    // Text.
    r.push_back({"str_copy_new", [](Ctx &) {},
                 [](Ctx &c) {
                     static const char src[] = "hello";
                     char *out = reinterpret_cast<char *>(&c);
                     const int rc = str_copy_new(src, src + sizeof src, &out, -1);
                     c.made = out;
                     EXPECT_TRUE(rc == 5 || (rc == -1 && out == nullptr));
                     return rc < 0 ? -1 : 0;
                 },
                 none, [](Ctx &c) { free(c.made); }, false});
    r.push_back({"wcs_copy_new", [](Ctx &) {},
                 [](Ctx &c) {
                     static const char16_t src[] = u"hello";
                     char16_t *out = reinterpret_cast<char16_t *>(&c);
                     const int rc = wcs_copy_new(src, src + 6, &out, 3);
                     c.made = out;
                     EXPECT_TRUE(rc == 3 || (rc == -1 && out == nullptr));
                     return rc < 0 ? -1 : 0;
                 },
                 none, [](Ctx &c) { free(c.made); }, false});
    r.push_back({"mbsndup", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = mbsndup("abcdef", UINT32_MAX, 4)) ? 0 : -1; }, none,
                 [](Ctx &c) { free(c.made); }});
    r.push_back({"mbsdup", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = mbsdup("abcdef")) ? 0 : -1; }, none,
                 [](Ctx &c) { free(c.made); }});

    // Property store. A load whose line cannot be stored clears the store
    // (file); one whose line cannot be copied keeps the lines so far (wide
    // string, environment); a query keeps its pairs so far.
    r.push_back({"cfg_new", [](Ctx &) {}, [](Ctx &c) { return (c.made = cfg_new()) ? 0 : -1; }, none,
                 del_cfg});
    r.push_back({"cfg_load",
                 [](Ctx &c) {
                     c.obj = store_with(u"old=1");
                     c.aux = strdup(write_file(c.dir, "props", kFileText).c_str());
                 },
                 [](Ctx &c) { return cfg_load(static_cast<cfg *>(c.obj), static_cast<char *>(c.aux)); },
                 cfg_snapshot,
                 [](Ctx &c) {
                     del_cfg(c);
                     free(c.aux);
                 },
                 true, After::custom,
                 [](Ctx &c, const std::string &) { EXPECT_EQ(cfg_state(static_cast<cfg *>(c.obj)), ""); }});
    r.push_back({"cfg_load_str", [](Ctx &c) { c.obj = store_with(u"old=1"); },
                 [](Ctx &c) {
                     return cfg_load_str(static_cast<cfg *>(c.obj), kStrText,
                                         kStrText + sizeof kStrText / sizeof kStrText[0]);
                 },
                 cfg_snapshot, del_cfg, true, After::custom, [](Ctx &c, const std::string &before) {
                     const std::string now = cfg_state(static_cast<cfg *>(c.obj));
                     EXPECT_TRUE(now.empty() || kept_with_prefix(before, now, kFileText)) << now;
                 }});
    r.push_back({"cfg_load_env",
                 [](Ctx &c) {
                     c.obj = store_with(u"old=1");
                     c.aux = environ;
                     environ = kEnv;
                 },
                 [](Ctx &c) { return cfg_load_env(static_cast<cfg *>(c.obj)); }, cfg_snapshot,
                 [](Ctx &c) {
                     environ = static_cast<char **>(c.aux);
                     del_cfg(c);
                 },
                 true, After::custom, [](Ctx &c, const std::string &before) {
                     const std::string now = cfg_state(static_cast<cfg *>(c.obj));
                     EXPECT_TRUE(now.empty() ||
                                 kept_with_prefix(before, now, "KB_A=1\nKB_B=two words\n=C:=C:\\dir\n"))
                         << now;
                 }});
    r.push_back({"cfg_load_cgi_query_string", [](Ctx &c) { c.obj = store_with(u"old=1"); },
                 [](Ctx &c) { return cfg_load_cgi_query_string(static_cast<cfg *>(c.obj), kQuery); },
                 cfg_snapshot, del_cfg, true, After::custom, [](Ctx &c, const std::string &before) {
                     const std::string now = cfg_state(static_cast<cfg *>(c.obj));
                     EXPECT_TRUE(kept_with_prefix(before, now, "a=1\nb=2\nc=x%20y+z\n")) << now;
                 }});

    // Evaluator: a failed evaluation leaves an evaluator that works.
    auto del_eval = [](Ctx &c) {
        eval_del(static_cast<eval *>(c.obj));
        eval_del(static_cast<eval *>(c.made));
    };
    r.push_back({"eval_new", [](Ctx &) {}, [](Ctx &c) { return (c.made = eval_new(lookup)) ? 0 : -1; },
                 none, del_eval});
    r.push_back({"eval_expression growing", [](Ctx &c) { c.obj = eval_new(lookup); },
                 [](Ctx &c) {
                     std::u16string text = std::u16string(40, u'(') + u"x" + std::u16string(40, u')');
                     for (int i = 0; i < 40; ++i) {
                         text += u" + 2";
                     }
                     uint32_t v = 0;
                     const int rc = eval_expression(static_cast<eval *>(c.obj), text.data(),
                                                    text.data() + text.size(), &v);
                     EXPECT_TRUE(rc < 0 || v == u'x' + 80);
                     return rc;
                 },
                 none, del_eval, true, After::custom, [](Ctx &c, const std::string &) {
                     uint32_t v = 0;
                     const char16_t text[] = u"(1+2)*3";
                     EXPECT_EQ(eval_expression(static_cast<eval *>(c.obj), text, text + 7, &v), 0);
                     EXPECT_EQ(v, 9u);
                 }});

    // Document tree. A read that fails keeps the old node when the document
    // element was not reached, and otherwise the part read: a tree that can
    // still be written and released.
    auto del_node = [](Ctx &c) {
        domnode_del(c.obj);
        domnode_del(c.made);
        linkedlist_del(static_cast<linkedlist *>(c.aux), domnode_del);
    };
    auto node_snapshot = [](Ctx &c) { return dom_text(static_cast<domnode *>(c.obj)); };
    auto readable_tree = [](Ctx &c, const std::string &before) {
        const std::string now = dom_text(static_cast<domnode *>(c.obj));
        EXPECT_TRUE(now == before || now.find("<doc") != std::string::npos) << now;
    };
    r.push_back({"domnode_new", [](Ctx &) {},
                 [](Ctx &c) { return (c.made = domnode_new(u"name", u"value")) ? 0 : -1; }, none,
                 del_node});
    r.push_back({"domnode_attrs_put",
                 [](Ctx &c) {
                     auto *attrs = linkedlist_new(0);
                     domnode_attrs_put(attrs, domnode_new(u"a", u"1"));
                     c.aux = attrs;
                     c.made = domnode_new(u"b", u"2");
                 },
                 [](Ctx &c) {
                     if (domnode_attrs_put(static_cast<linkedlist *>(c.aux), static_cast<domnode *>(c.made)) != 0) {
                         return -1;
                     }
                     c.made = nullptr; // the list owns it now
                     return 0;
                 },
                 [](Ctx &c) { return std::to_string(linkedlist_size(static_cast<linkedlist *>(c.aux))); },
                 del_node});
    r.push_back({"domnode_read", [](Ctx &c) { c.obj = domnode_new(u"old", nullptr); },
                 [](Ctx &c) {
                     std::string doc = kDoc;
                     FILE *f = fmemopen(doc.data(), doc.size(), "r");
                     const int rc = domnode_read(static_cast<domnode *>(c.obj), f);
                     fclose(f);
                     return rc < 0 ? -1 : 0;
                 },
                 node_snapshot, del_node, true, After::custom, readable_tree});
    r.push_back({"domnode_load",
                 [](Ctx &c) {
                     c.obj = domnode_new(u"old", nullptr);
                     c.made = strdup(write_file(c.dir, "doc.xml", kDoc).c_str());
                 },
                 [](Ctx &c) {
                     return domnode_load(static_cast<domnode *>(c.obj), static_cast<char *>(c.made));
                 },
                 node_snapshot,
                 [](Ctx &c) {
                     free(c.made);
                     c.made = nullptr;
                     domnode_del(c.obj);
                 },
                 true, After::custom, readable_tree});
    return r;
}

class Sweeps : public kbtest::Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        char tmpl[] = "/tmp/kitbag_sweeps_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        Capture::TearDown();
    }
    std::string dir_;
};

TEST_F(Sweeps, EveryAllocationFailureTakesTheFailurePath) {
    const std::string enomem = strerror(ENOMEM);
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        unsigned failures = 0;
        for (unsigned n = 1;; ++n) {
            ASSERT_LT(n, 10000u) << "the sweep does not end";
            Ctx c;
            c.dir = dir_;
            row.setup(c);
            const std::string before = row.state(c);
            clear_lines();
            errno = 0;
            kbtest::alloc_fail_at(n);
            const int rc = row.op(c);
            const int err = errno;
            const bool hit = kbtest::alloc_fail_hit();
            kbtest::alloc_disarm();
            if (!hit) {
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(lines().empty());
                row.teardown(c);
                break;
            }
            SCOPED_TRACE(testing::Message() << "allocation " << n << " failing");
            ++failures;
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(err, ENOMEM);
            if (row.reports) {
                ASSERT_FALSE(lines().empty());
                EXPECT_EQ(lines().front().compare(0, enomem.size(), enomem), 0) << lines().front();
            } else {
                EXPECT_TRUE(lines().empty());
            }
            if (row.after == After::unchanged) {
                EXPECT_EQ(row.state(c), before);
            } else {
                row.check(c, before);
            }
            row.teardown(c);
        }
        EXPECT_GE(failures, 1u) << "the operation allocates nothing";
    }
}

// ---- The write sweep ------------------------------------------------------

// The targets every stream writer is pointed at: /dev/full unbuffered (the
// first write fails) and buffered (the failure shows when the buffer goes
// out, for a long enough output), and a stream opened for reading.
struct Target {
    const char *name;
    const char *path;
    const char *mode;
    bool unbuffered;
    int err;
};

const Target kTargets[] = {
    {"/dev/full unbuffered", "/dev/full", "w", true, ENOSPC},
    {"/dev/full buffered", "/dev/full", "w", false, ENOSPC},
    {"read-only stream", "/dev/null", "r", false, EBADF},
};

struct Writer {
    const char *name;
    bool reports;
    // Writes a long text to f (or, for path writers, to path); 0 or -1.
    std::function<int(FILE *f)> write;
};

std::u16string long_wide() {
    std::u16string s;
    for (int i = 0; i < 2000; ++i) {
        s += u"line of text ";
    }
    return s;
}

cfg *long_store() {
    std::u16string text;
    for (int i = 0; i < 400; ++i) {
        text += u"key" + std::u16string(1, u'a' + i % 26) + u" = a value of some length\n";
    }
    cfg *c = cfg_new();
    EXPECT_EQ(cfg_load_str(c, text.c_str(), text.c_str() + text.size() + 1), 0);
    return c;
}

domnode *long_tree() {
    domnode *root = domnode_new(u"root", nullptr);
    for (int i = 0; i < 400; ++i) {
        domnode *item = domnode_new(u"item", nullptr);
        domnode_attrs_put(item->attrs, domnode_new(u"n", u"some attribute value"));
        linkedlist_add(item->children, domnode_new(u"#text", u"a text of some length"));
        linkedlist_add(root->children, item);
    }
    return root;
}

TEST_F(Sweeps, EveryStreamWriterReportsAFailedWrite) {
    static std::vector<unsigned char> block(20000, 'x');
    const Writer writers[] = {
        {"_fputws", true, [](FILE *f) { return _fputws(long_wide().c_str(), f); }},
        {"hexdump", false, [](FILE *f) { return hexdump(f, block.data(), block.size(), 16); }},
        {"domnode_write", true,
         [](FILE *f) {
             domnode *d = long_tree();
             const int rc = domnode_write(d, f);
             domnode_del(d);
             return rc;
         }},
        {"cfg_write", true,
         [](FILE *f) {
             cfg *c = long_store();
             const int rc = cfg_write(c, f);
             cfg_del(c);
             return rc;
         }},
    };
    for (const Writer &w : writers) {
        for (const Target &t : kTargets) {
            SCOPED_TRACE(testing::Message() << w.name << " to " << t.name);
            FILE *f = fopen(t.path, t.mode);
            ASSERT_NE(f, nullptr);
            if (t.unbuffered) {
                setvbuf(f, nullptr, _IONBF, 0);
            }
            clear_lines();
            errno = 0;
            const int rc = w.write(f);
            const int err = errno;
            fclose(f);
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(err, t.err);
            if (w.reports) {
                ASSERT_FALSE(lines().empty());
                EXPECT_EQ(lines().front(), line(t.err));
            } else {
                EXPECT_TRUE(lines().empty());
            }
        }
    }
}

// A short text to a buffered /dev/full: every byte fits the buffer, so the
// failure can only show when the writer flushes or closes.
TEST_F(Sweeps, PathWritersReportAFailureThatShowsOnlyAtClose) {
    cfg *c = store_with(u"a=1\nb=2");
    clear_lines();
    errno = 0;
    EXPECT_EQ(cfg_store(c, "/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front().compare(0, strlen(strerror(ENOSPC)), strerror(ENOSPC)), 0);

    domnode *d = domnode_new(u"a", nullptr);
    clear_lines();
    errno = 0;
    EXPECT_EQ(domnode_store(d, "/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front().compare(0, strlen(strerror(ENOSPC)), strerror(ENOSPC)), 0);

    const unsigned char bytes[] = "Hi!\n";
    FILE *f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    clear_lines();
    errno = 0;
    EXPECT_EQ(hexdump(f, bytes, 4, 8), -1); // the flush fails
    EXPECT_EQ(errno, ENOSPC);
    fclose(f);

    // A path that cannot be opened for writing.
    clear_lines();
    errno = 0;
    const std::string missing = dir_ + "/no/such/dir/file";
    EXPECT_EQ(cfg_store(c, missing.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(lines(), Lines{line(ENOENT, ": %s", missing.c_str())});
    clear_lines();
    errno = 0;
    EXPECT_EQ(domnode_store(d, missing.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(lines().empty());
    domnode_del(d);
    cfg_del(c);
}

} // namespace
