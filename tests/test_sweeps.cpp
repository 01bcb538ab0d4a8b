// Faults across the whole library. The allocation sweep runs every exported
// operation that allocates with the 1st, 2nd, ... allocation inside it
// failing until one run completes untouched; each failed run must give the
// operation's failure result, errno ENOMEM and its report, leave the object
// as documented, and leak nothing (the asan preset and valgrind see to
// that). The write sweep points every writer at /dev/full and at a stream
// opened for reading: each must report the failure and return its failure
// value.
#include <filesystem>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <kitbag/kitbag.h>

#include "cfg_internal.h"
#include "hashmap_internal.h"
#include "pool_internal.h"
#include "stack_internal.h"
#include "support/alloc_fail.h"
#include "support/posix.h"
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

// Every key in walk order with its data: a failed put must change none of
// it, the order included.
std::string map_state(hashmap *h) {
    std::string out = "count " + std::to_string(hashmap_size(h)) + ":";
    iter_state it;
    hashmap_iterate(h, &it);
    while (const auto *k = static_cast<const char *>(hashmap_next(h, &it))) {
        out += std::string(" ") + k + "=" + std::to_string(reinterpret_cast<uintptr_t>(hashmap_get(h, k)));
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
    kbtest::MemoryOut out;
    const int rc = domnode_write(n, out.stream());
    const std::string text = out.take();
    return rc == 0 ? text : "(unwritable)";
}

const char *const kDoc = "<?xml version=\"1.0\"?>\n<!--before-->\n<doc k=\"v\" j=\"w\">\n"
                         "  <item n=\"1\">caf\xc3\xa9 &amp; more</item>\n  <!-- note -->\n"
                         "  <item n=\"2\"><deep><deeper/></deep></item>\n  tail text\n</doc>\n";
// The same with what only a verbatim read keeps.
const char *const kVerbatimDoc =
    "<!DOCTYPE doc [ <!ENTITY e 'caf\xc3\xa9'> <!--in--> <?p in?> ]>\n<!--before-->\n<?pi x?>\n"
    "<doc k=\"v\">\n  <item n=\"1\">&e; <![CDATA[<raw>]]> more</item>\n  <?q?><!-- note -->\n"
    "  <deep><deeper/></deep>\n  tail text\n</doc>\n<!--after-->";

bool same_text(const char16_t *a, const char16_t *b) {
    return a == nullptr || b == nullptr ? a == b : std::u16string_view(a) == std::u16string_view(b);
}

// Whether the nodes of `part` are the first ones of `whole`, each the same
// tree, except that the last of `part` may itself be such a beginning
// (with `last_whole` false, it must be whole too).
bool list_begins(linkedlist *part, linkedlist *whole, bool last_whole);

bool tree_begins(domnode *part, domnode *whole, bool is_whole) {
    // The attributes come with the start tag, before any child.
    const bool has_children = linkedlist_size(part->children) > 0;
    return same_text(part->name, whole->name) && same_text(part->value, whole->value) &&
           list_begins(part->attrs, whole->attrs, is_whole || has_children) &&
           list_begins(part->children, whole->children, is_whole);
}

bool list_begins(linkedlist *part, linkedlist *whole, bool last_whole) {
    const uint32_t n = linkedlist_size(part);
    if (n > linkedlist_size(whole) || (last_whole && n != linkedlist_size(whole))) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        auto *p = static_cast<domnode *>(linkedlist_get(part, i));
        auto *w = static_cast<domnode *>(linkedlist_get(whole, i));
        if (!tree_begins(p, w, last_whole || i + 1 < n)) {
            return false;
        }
    }
    return true;
}

// Whether `after` is `before` with whole lines of `added` appended: the
// first `count` of them, written to *count.
bool kept_whole_lines(const std::string &before, const std::string &after, const std::string &added,
                      size_t *count = nullptr) {
    if (after.compare(0, before.size(), before) != 0) {
        return false;
    }
    const std::string tail = after.substr(before.size());
    if (!tail.empty() && (added.compare(0, tail.size(), tail) != 0 || tail.back() != '\n')) {
        return false;
    }
    if (count != nullptr) {
        *count = static_cast<size_t>(std::count(tail.begin(), tail.end(), '\n'));
    }
    return true;
}

// The n-th line (from 0) of a text of lines ended by line feeds.
std::string nth_line(const std::string &text, size_t n) {
    size_t at = 0;
    for (; n > 0; --n) {
        at = text.find('\n', at) + 1;
    }
    return text.substr(at, text.find('\n', at) - at);
}

// ---- The allocation sweep -------------------------------------------------

struct Ctx {
    void *obj = nullptr;  // the object the operation works on (may be null)
    void *made = nullptr; // what the operation made, for teardown
    std::string dir;      // a scratch directory
    void *aux = nullptr;  // anything else the row keeps
};

auto none = [](Ctx &) { return std::string(); };

struct Row {
    const char *name;
    std::function<void(Ctx &)> setup = [](Ctx &) {}; // runs disarmed
    std::function<int(Ctx &)> op;                     // runs armed: 0, or -1 on failure
    std::function<std::string(Ctx &)> state = none;   // the object, as text
    std::function<void(Ctx &)> teardown;
    bool reports = true; // a failure makes report lines (else it is quiet)
    // Checks the object (and the reports past their first line, which gives
    // ENOMEM) after a failed run; without it the object must be as it was
    // before the call.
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
    FILE *f = fopen(path.c_str(), "wb");
    fputs(text, f);
    fclose(f);
    return path;
}

const char *const kFileText = "a=1\n# note\n\n  b = 2  \nc=3\n";
const char16_t kStrText[] = u"a=1\n# note\n\n  b = 2  \nc=3";
const char16_t kQuery[] = u"a=1&b=2&c=x%20y+z";
const char *const kQueryLines = "a=1\nb=2\nc=x%20y+z\n";
char env_a[] = "KB_A=1";
char env_b[] = "KB_B=two words";
char env_c[] = "=C:=C:\\dir";
char *kEnv[] = {env_a, env_b, env_c, nullptr};
const char *const kEnvLines = "KB_A=1\nKB_B=two words\n=C:=C:\\dir\n";

// Full to the last node it has room for, so that one more needs memory.
linkedlist *filled_list() {
    linkedlist *l = linkedlist_new(0);
    for (uintptr_t v : {10, 20, 30, 40}) {
        linkedlist_add(l, P(v));
    }
    return l;
}

cfg *store_with(const char16_t *text) {
    cfg *c = cfg_new();
    cfg_load_str(c, text, text + std::char_traits<char16_t>::length(text) + 1);
    return c;
}

const Lines &reports() { return kbtest::captured(); }

// A failed line-by-line load keeps the lines before the failing one when
// only its copy failed (a bare ENOMEM report), and clears the store when it
// could not be stored (ENOMEM, then `where` with the line's 1-based number
// or its text, as `tell` gives it).
void check_line_load(cfg *store, const std::string &before, const std::string &added,
                     const std::function<std::string(size_t line)> &tell) {
    const std::string now = cfg_state(store);
    const size_t total = static_cast<size_t>(std::count(added.begin(), added.end(), '\n'));
    size_t kept = 0;
    if (reports() == Lines{line(ENOMEM)}) { // a copy: the lines before it stay
        EXPECT_TRUE(kept_whole_lines(before, now, added, &kept)) << now;
        EXPECT_LT(kept, total) << now;
        return;
    }
    EXPECT_EQ(now, "");
    bool told = false;
    for (size_t n = 0; n < total && !told; ++n) {
        told = reports() == Lines{line(ENOMEM), tell(n)};
    }
    EXPECT_TRUE(told) << testing::PrintToString(reports());
}

auto del_list = [](Ctx &c) {
    linkedlist_del(static_cast<linkedlist *>(c.obj), nullptr);
    linkedlist_del(static_cast<linkedlist *>(c.made), nullptr);
};
auto list_snapshot = [](Ctx &c) { return c.obj ? list_state(static_cast<linkedlist *>(c.obj)) : ""; };
auto cfg_snapshot = [](Ctx &c) { return cfg_state(static_cast<cfg *>(c.obj)); };
auto del_cfg = [](Ctx &c) {
    cfg_del(static_cast<cfg *>(c.obj));
    cfg_del(static_cast<cfg *>(c.made));
};

std::vector<Row> rows() {
    std::vector<Row> r;
    // Containers.
    r.push_back({.name = "linkedlist_new",
                 .op = [](Ctx &c) { return (c.made = linkedlist_new(0)) ? 0 : -1; },
                 .teardown = del_list});
    r.push_back({.name = "linkedlist_add",
                 .setup = [](Ctx &c) { c.obj = filled_list(); },
                 .op = [](Ctx &c) { return linkedlist_add(static_cast<linkedlist *>(c.obj), P(50)); },
                 .state = list_snapshot,
                 .teardown = del_list});
    r.push_back({.name = "linkedlist_insert",
                 .setup = [](Ctx &c) { c.obj = filled_list(); },
                 .op = [](Ctx &c) { return linkedlist_insert(static_cast<linkedlist *>(c.obj), 1, P(15)); },
                 .state = list_snapshot,
                 .teardown = del_list});
    r.push_back({.name = "linkedlist_insert_sorted",
                 .setup = [](Ctx &c) { c.obj = filled_list(); },
                 .op = [](Ctx &c) { // the result is the new element's position
                     return linkedlist_insert_sorted(static_cast<linkedlist *>(c.obj), compare_values,
                                                     nullptr, P(25)) < 0 ? -1 : 0;
                 },
                 .state = list_snapshot,
                 .teardown = del_list});
    // The list is unchanged by a failure, so nothing may be handed back
    // through replaced: the caller would free an element the list holds.
    r.push_back({.name = "linkedlist_insert_sorted replacing",
                 .setup = [](Ctx &c) { c.obj = filled_list(); },
                 .op = [](Ctx &c) {
                     void *replaced = nullptr;
                     const int rc = linkedlist_insert_sorted(static_cast<linkedlist *>(c.obj),
                                                             compare_values, &replaced, P(20));
                     EXPECT_EQ(replaced, rc < 0 ? nullptr : P(20));
                     return rc < 0 ? -1 : 0;
                 },
                 .state = list_snapshot,
                 .teardown = del_list});

    auto del_stack = [](Ctx &c) {
        stack_del(static_cast<stack *>(c.obj), nullptr);
        stack_del(static_cast<stack *>(c.made), nullptr);
    };
    auto stack_snapshot = [](Ctx &c) { return stack_state(static_cast<stack *>(c.obj)); };
    r.push_back({.name = "stack_new",
                 .op = [](Ctx &c) { return (c.made = stack_new(0)) ? 0 : -1; },
                 .teardown = del_stack});
    r.push_back({.name = "stack_push growing",
                 .setup = [](Ctx &c) {
                     stack *s = stack_new(0);
                     for (uintptr_t i = 1; i <= 32; ++i) {
                         stack_push(s, P(i));
                     }
                     c.obj = s;
                 },
                 .op = [](Ctx &c) { return stack_push(static_cast<stack *>(c.obj), P(33)); },
                 .state = stack_snapshot,
                 .teardown = del_stack});
    r.push_back({.name = "stack_pop shrinking",
                 .setup = [](Ctx &c) {
                     stack *s = stack_new(0);
                     for (uintptr_t i = 1; i <= 100; ++i) {
                         stack_push(s, P(i));
                     }
                     while (s->sp > 31) {
                         stack_pop(s);
                     }
                     c.obj = s;
                 },
                 .op = [](Ctx &c) { return stack_pop(static_cast<stack *>(c.obj)) ? 0 : -1; },
                 .state = stack_snapshot,
                 .teardown = del_stack});

    auto del_map = [](Ctx &c) {
        hashmap_del(static_cast<hashmap *>(c.obj));
        hashmap_del(static_cast<hashmap *>(c.made));
    };
    auto map_snapshot = [](Ctx &c) { return map_state(static_cast<hashmap *>(c.obj)); };
    // A key whose bucket of n already holds key, so that putting it needs an
    // entry of the block.
    auto beside = [](const char *key, uint32_t n) {
        static std::string found;
        for (int i = 0;; ++i) {
            found = "k" + std::to_string(i);
            if (hash_string(found.c_str()) % n == hash_string(key) % n && found != key) {
                return const_cast<char *>(found.c_str());
            }
        }
    };
    // Two keys, and further ones until the map's block of entries is used
    // up, so that the next new key, beside "alpha", needs memory.
    auto two_keys = [=](Ctx &c) {
        static const char *const fillers[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8",
                                              "f9", "f10", "f11", "f12", "f13", "f14", "f15"};
        hashmap *h = hashmap_new(7, hash_string, nullptr, nullptr);
        hashmap_put(h, const_cast<char *>("alpha"), P(1));
        hashmap_put(h, const_cast<char *>("beta"), P(2));
        for (const char *f : fillers) {
            if (h->extra != nullptr && h->extra_used == h->extra_size) {
                break;
            }
            hashmap_put(h, const_cast<char *>(f), P(7));
        }
        ASSERT_EQ(h->extra_used, h->extra_size);
        c.obj = h;
        c.aux = beside("alpha", 7);
    };
    r.push_back({.name = "hashmap_new",
                 .op = [](Ctx &c) { return (c.made = hashmap_new(7, hash_string, nullptr, nullptr)) ? 0 : -1; },
                 .teardown = del_map});
    r.push_back({.name = "hashmap_put new key",
                 .setup = two_keys,
                 .op = [](Ctx &c) {
                     return hashmap_put(static_cast<hashmap *>(c.obj), static_cast<char *>(c.aux), P(3));
                 },
                 .state = map_snapshot,
                 .teardown = del_map});
    // A replacing put takes over the old entry and allocates nothing
    // (test_hashmap.cpp runs it with the heap failing), and so does the
    // first key of a bucket, which takes the bucket's slot; a new key after
    // a removal reuses the removed entry. The first key beside another in
    // its bucket needs the map's first block.
    r.push_back({.name = "hashmap_put first block entry",
                 .setup = [=](Ctx &c) {
                     c.obj = hashmap_new(7, hash_string, nullptr, nullptr);
                     hashmap_put(static_cast<hashmap *>(c.obj), const_cast<char *>("alpha"), P(1));
                     c.aux = beside("alpha", 7);
                 },
                 .op = [](Ctx &c) {
                     return hashmap_put(static_cast<hashmap *>(c.obj), static_cast<char *>(c.aux), P(2));
                 },
                 .state = map_snapshot,
                 .teardown = del_map});

    auto growing = [](Ctx &c) {
        hashmap_options o{};
        o.flags = HASHMAP_GROW | HASHMAP_STRING_KEYS;
        return (c.made = hashmap_new_opts(&o)) ? 0 : -1;
    };
    r.push_back({.name = "hashmap_new_opts", .op = growing, .teardown = del_map});
    r.push_back({.name = "hashmap_put growing, first block entry",
                 .setup = [=](Ctx &c) {
                     growing(c);
                     std::swap(c.obj, c.made);
                     hashmap_put(static_cast<hashmap *>(c.obj), const_cast<char *>("alpha"), P(1));
                     c.aux = beside("alpha", 8);
                 },
                 .op = [](Ctx &c) {
                     return hashmap_put(static_cast<hashmap *>(c.obj), static_cast<char *>(c.aux), P(2));
                 },
                 .state = map_snapshot,
                 .teardown = del_map});

    auto del_varray = [](Ctx &c) {
        varray_del(static_cast<varray *>(c.obj));
        varray_del(static_cast<varray *>(c.made));
    };
    r.push_back({.name = "varray_new",
                 .op = [](Ctx &c) { return (c.made = varray_new(16)) ? 0 : -1; },
                 .teardown = del_varray,
                 .reports = false});
    r.push_back({.name = "varray_get new bin",
                 .setup = [](Ctx &c) {
                     varray *v = varray_new(16);
                     memset(varray_get(v, 0), 0xAB, 16);
                     c.obj = v;
                 },
                 .op = [](Ctx &c) { return varray_get(static_cast<varray *>(c.obj), 40) ? 0 : -1; },
                 .state = [](Ctx &c) {
                     auto *v = static_cast<varray *>(c.obj);
                     std::string s = v->bins[1] == nullptr ? "no bin 1" : "bin 1";
                     return s + (static_cast<unsigned char *>(varray_get(v, 0))[15] == 0xAB ? " kept" : "");
                 },
                 .teardown = del_varray,
                 .reports = false});

    auto del_pool = [](Ctx &c) {
        pool_del(static_cast<pool *>(c.obj));
        pool_del(static_cast<pool *>(c.made));
    };
    r.push_back({.name = "pool_new",
                 .op = [](Ctx &c) { return (c.made = pool_new(40, make_object, nullptr, free)) ? 0 : -1; },
                 .teardown = del_pool});
    r.push_back({.name = "pool_get making an object",
                 .setup = [](Ctx &c) {
                     pool *p = pool_new(40, make_object, nullptr, free);
                     for (int i = 0; i < 32; ++i) { // the next object grows the stack
                         pool_get(p);
                     }
                     c.obj = p;
                 },
                 .op = [](Ctx &c) { return pool_get(static_cast<pool *>(c.obj)) ? 0 : -1; },
                 .state = [](Ctx &c) {
                     auto *p = static_cast<pool *>(c.obj);
                     return std::to_string(pool_size(p)) + "/" + std::to_string(pool_unused(p));
                 },
                 .teardown = del_pool});

    // Text: a failed copy stores null, a copy made holds the units asked for.
    r.push_back({.name = "str_copy_new",
                 .op = [](Ctx &c) {
                     static const char src[] = "hello";
                     char *out = reinterpret_cast<char *>(&c);
                     const int rc = str_copy_new(src, src + sizeof src, &out, -1);
                     c.made = out;
                     if (rc < 0) {
                         EXPECT_EQ(out, nullptr);
                         return -1;
                     }
                     EXPECT_EQ(rc, 5);
                     EXPECT_STREQ(out, "hello");
                     return 0;
                 },
                 .teardown = [](Ctx &c) { free(c.made); },
                 .reports = false});
    r.push_back({.name = "wcs_copy_new",
                 .op = [](Ctx &c) {
                     static const char16_t src[] = u"hello";
                     char16_t *out = reinterpret_cast<char16_t *>(&c);
                     const int rc = wcs_copy_new(src, src + 6, &out, 3);
                     c.made = out;
                     if (rc < 0) {
                         EXPECT_EQ(out, nullptr);
                         return -1;
                     }
                     EXPECT_EQ(rc, 3);
                     EXPECT_EQ(std::u16string_view(out), u"hel");
                     return 0;
                 },
                 .teardown = [](Ctx &c) { free(c.made); },
                 .reports = false});
    r.push_back({.name = "mbsndup",
                 .op = [](Ctx &c) { return (c.made = mbsndup("abcdef", UINT32_MAX, 4)) ? 0 : -1; },
                 .teardown = [](Ctx &c) { free(c.made); }});
    r.push_back({.name = "mbsdup",
                 .op = [](Ctx &c) { return (c.made = mbsdup("abcdef")) ? 0 : -1; },
                 .teardown = [](Ctx &c) { free(c.made); }});

    // Property store. A load whose line cannot be stored clears the store
    // and says which line; one whose line cannot be copied keeps the lines
    // before it (wide string, environment); every file line is copied on
    // the stack, so a file load can only fail to store one; a query keeps
    // its pairs so far and names the pair that failed.
    r.push_back({.name = "cfg_new",
                 .op = [](Ctx &c) { return (c.made = cfg_new()) ? 0 : -1; },
                 .teardown = del_cfg});
    r.push_back({.name = "cfg_load",
                 .setup = [](Ctx &c) {
                     c.obj = store_with(u"old=1");
                     c.aux = strdup(write_file(c.dir, "props", kFileText).c_str());
                 },
                 .op = [](Ctx &c) { return cfg_load(static_cast<cfg *>(c.obj), static_cast<char *>(c.aux)); },
                 .state = cfg_snapshot,
                 .teardown = [](Ctx &c) {
                     del_cfg(c);
                     free(c.aux);
                 },
                 .check = [](Ctx &c, const std::string &) {
                     EXPECT_EQ(cfg_state(static_cast<cfg *>(c.obj)), "");
                     const std::string path = static_cast<char *>(c.aux);
                     bool told = false;
                     for (int n = 1; n <= 5; ++n) {
                         told = told || reports() == Lines{line(ENOMEM), path + ": line " + std::to_string(n)};
                     }
                     EXPECT_TRUE(told) << testing::PrintToString(reports());
                 }});
    r.push_back({.name = "cfg_load_str",
                 .setup = [](Ctx &c) { c.obj = store_with(u"old=1"); },
                 .op = [](Ctx &c) {
                     return cfg_load_str(static_cast<cfg *>(c.obj), kStrText,
                                         kStrText + sizeof kStrText / sizeof kStrText[0]);
                 },
                 .state = cfg_snapshot,
                 .teardown = del_cfg,
                 .check = [](Ctx &c, const std::string &before) {
                     check_line_load(static_cast<cfg *>(c.obj), before, kFileText,
                                     [](size_t n) { return "line " + std::to_string(n + 1); });
                 }});
    r.push_back({.name = "cfg_load_env",
                 .setup = [](Ctx &c) {
                     c.obj = store_with(u"old=1");
                     c.aux = environ;
                     environ = kEnv;
                 },
                 .op = [](Ctx &c) { return cfg_load_env(static_cast<cfg *>(c.obj)); },
                 .state = cfg_snapshot,
                 .teardown = [](Ctx &c) {
                     environ = static_cast<char **>(c.aux);
                     del_cfg(c);
                 },
                 .check = [](Ctx &c, const std::string &before) {
                     check_line_load(static_cast<cfg *>(c.obj), before, kEnvLines,
                                     [](size_t n) { return nth_line(kEnvLines, n); });
                 }});
    r.push_back({.name = "cfg_load_cgi_query_string",
                 .setup = [](Ctx &c) { c.obj = store_with(u"old=1"); },
                 .op = [](Ctx &c) { return cfg_load_cgi_query_string(static_cast<cfg *>(c.obj), kQuery); },
                 .state = cfg_snapshot,
                 .teardown = del_cfg,
                 .check = [](Ctx &c, const std::string &before) {
                     const std::string now = cfg_state(static_cast<cfg *>(c.obj));
                     size_t kept = 0;
                     ASSERT_TRUE(kept_whole_lines(before, now, kQueryLines, &kept)) << now;
                     ASSERT_LT(kept, 3u) << now;
                     EXPECT_EQ(reports(), (Lines{line(ENOMEM), nth_line(kQueryLines, kept)}));
                 }});

    // A failed edit leaves every line as it was. The index is built before
    // (its memory is the lookups', and without it an edit walks the lines).
    auto indexed_store = [](Ctx &c) {
        c.obj = store_with(kStrText);
        char16_t dst[8];
        cfg_get_str(static_cast<cfg *>(c.obj), dst, 8, u"", u"a");
    };
    r.push_back({.name = "cfg_set replacing",
                 .setup = indexed_store,
                 .op = [](Ctx &c) { return cfg_set(static_cast<cfg *>(c.obj), u"b", u"two"); },
                 .state = cfg_snapshot,
                 .teardown = del_cfg});
    r.push_back({.name = "cfg_set appending",
                 .setup = indexed_store,
                 .op = [](Ctx &c) { return cfg_set(static_cast<cfg *>(c.obj), u"d", u"4"); },
                 .state = cfg_snapshot,
                 .teardown = del_cfg});

    // Evaluator: a failed evaluation leaves the result untouched and an
    // evaluator that works.
    auto del_eval = [](Ctx &c) {
        eval_del(static_cast<eval *>(c.obj));
        eval_del(static_cast<eval *>(c.made));
    };
    r.push_back({.name = "eval_new",
                 .op = [](Ctx &c) { return (c.made = eval_new(lookup)) ? 0 : -1; },
                 .teardown = del_eval});
    r.push_back({.name = "eval_new_ctx",
                 .op = [](Ctx &c) {
                     c.made = eval_new_ctx([](void *, const char16_t *name, uint32_t *value) {
                         return lookup(name, value);
                     }, &c);
                     return c.made != nullptr ? 0 : -1;
                 },
                 .teardown = del_eval});
    r.push_back({.name = "eval_expression growing",
                 .setup = [](Ctx &c) { c.obj = eval_new(lookup); },
                 .op = [](Ctx &c) {
                     std::u16string text = std::u16string(40, u'(') + u"x" + std::u16string(40, u')');
                     for (int i = 0; i < 40; ++i) {
                         text += u" + 2";
                     }
                     uint32_t v = 12345;
                     const int rc = eval_expression(static_cast<eval *>(c.obj), text.data(),
                                                    text.data() + text.size(), &v);
                     EXPECT_EQ(v, rc < 0 ? 12345u : u'x' + 80u);
                     return rc;
                 },
                 .teardown = del_eval,
                 .check = [](Ctx &c, const std::string &) {
                     uint32_t v = 0;
                     const char16_t text[] = u"(1+2)*3";
                     EXPECT_EQ(eval_expression(static_cast<eval *>(c.obj), text, text + 7, &v), 0);
                     EXPECT_EQ(v, 9u);
                 }});

    // Document tree. A read that fails keeps the old node when the document
    // element was not reached, and otherwise the part read: the beginning
    // of the tree a whole read gives, which can still be written and
    // released.
    auto del_node = [](Ctx &c) {
        domnode_del(c.obj);
        domnode_del(c.made);
        linkedlist_del(static_cast<linkedlist *>(c.aux), domnode_del);
    };
    auto node_snapshot = [](Ctx &c) { return dom_text(static_cast<domnode *>(c.obj)); };
    auto part_of_the_tree = [](Ctx &c, const std::string &before) {
        auto *node = static_cast<domnode *>(c.obj);
        const std::string now = dom_text(node);
        if (now == before) {
            return;
        }
        std::string doc = kDoc;
        FILE *f = kbtest::open_bytes(doc.data(), doc.size());
        domnode *whole = domnode_new(nullptr, nullptr);
        ASSERT_GT(domnode_read(whole, f), 0);
        fclose(f);
        EXPECT_TRUE(tree_begins(node, whole, false)) << now;
        EXPECT_NE(now, "(unwritable)");
        domnode_del(whole);
    };
    auto read_doc = [](Ctx &c) {
        std::string doc = kDoc;
        FILE *f = kbtest::open_bytes(doc.data(), doc.size());
        const int rc = domnode_read(static_cast<domnode *>(c.obj), f);
        const int err = errno; // fclose may change it
        fclose(f);
        errno = err;
        return rc < 0 ? -1 : 0;
    };
    r.push_back({.name = "domnode_new",
                 .op = [](Ctx &c) { return (c.made = domnode_new(u"name", u"value")) ? 0 : -1; },
                 .teardown = del_node});
    r.push_back({.name = "domnode_attrs_put",
                 .setup = [](Ctx &c) {
                     auto *attrs = linkedlist_new(0);
                     domnode_attrs_put(attrs, domnode_new(u"a", u"1"));
                     domnode_attrs_put(attrs, domnode_new(u"c", u"3")); // the third needs memory
                     c.aux = attrs;
                     c.made = domnode_new(u"b", u"2");
                 },
                 .op = [](Ctx &c) {
                     if (domnode_attrs_put(static_cast<linkedlist *>(c.aux), static_cast<domnode *>(c.made)) != 0) {
                         return -1;
                     }
                     c.made = nullptr; // the list owns it now
                     return 0;
                 },
                 .state = [](Ctx &c) {
                     auto *attrs = static_cast<linkedlist *>(c.aux);
                     std::string s;
                     for (uint32_t i = 0; i < linkedlist_size(attrs); ++i) {
                         const auto *a = static_cast<domnode *>(linkedlist_get(attrs, i));
                         s += std::string(a->name, a->name + 1) + "=" + std::string(a->value, a->value + 1) + " ";
                     }
                     return s;
                 },
                 .teardown = del_node});
    r.push_back({.name = "domnode_read",
                 .setup = [](Ctx &c) { c.obj = domnode_new(u"old", nullptr); },
                 .op = read_doc,
                 .state = node_snapshot,
                 .teardown = del_node,
                 .check = part_of_the_tree});
    // A node whose list fields the caller set to null gets lists for the
    // document element; when they cannot be made, it stays as it was.
    r.push_back({.name = "domnode_read into a node without lists",
                 .setup = [](Ctx &c) {
                     auto *n = domnode_new(u"old", nullptr);
                     n->children = nullptr;
                     n->attrs = nullptr;
                     c.obj = n;
                 },
                 .op = read_doc,
                 .state = node_snapshot,
                 .teardown = del_node,
                 .check = part_of_the_tree});
    // A document in arena mode: nothing of a failed read is kept (the
    // leak check sees that the arena went back).
    r.push_back({.name = "domnode_doc_read",
                 .op = [](Ctx &c) {
                     std::string doc = kDoc;
                     FILE *f = kbtest::open_bytes(doc.data(), doc.size());
                     c.made = domnode_doc_read(f);
                     const int err = errno; // fclose may change it
                     fclose(f);
                     errno = err;
                     return c.made != nullptr ? 0 : -1;
                 },
                 .teardown = [](Ctx &c) { domnode_doc_del(static_cast<domnode_doc *>(c.made)); }});
    r.push_back({.name = "domnode_set_value",
                 .setup = [](Ctx &c) { c.obj = domnode_new(u"n", u"old"); },
                 .op = [](Ctx &c) { return domnode_set_value(static_cast<domnode *>(c.obj), u"new"); },
                 .state = [](Ctx &c) { return dom_text(static_cast<domnode *>(c.obj)); },
                 .teardown = del_node});
    r.push_back({.name = "domnode_doc_load",
                 .setup = [](Ctx &c) { c.aux = strdup(write_file(c.dir, "doc.xml", kDoc).c_str()); },
                 .op = [](Ctx &c) {
                     c.made = domnode_doc_load(static_cast<char *>(c.aux));
                     return c.made != nullptr ? 0 : -1;
                 },
                 .teardown = [](Ctx &c) {
                     domnode_doc_del(static_cast<domnode_doc *>(c.made));
                     free(c.aux);
                 }});
    r.push_back({.name = "domnode_read_opts",
                 .setup = [](Ctx &c) { c.obj = domnode_new(u"old", nullptr); },
                 .op = [](Ctx &c) {
                     std::string doc = kVerbatimDoc;
                     FILE *f = kbtest::open_bytes(doc.data(), doc.size());
                     const int rc = domnode_read_opts(static_cast<domnode *>(c.obj), f, DOMNODE_VERBATIM);
                     const int err = errno; // fclose may change it
                     fclose(f);
                     errno = err;
                     return rc < 0 ? -1 : 0;
                 },
                 .state = node_snapshot,
                 .teardown = del_node,
                 .check = [](Ctx &c, const std::string &before) {
                     auto *node = static_cast<domnode *>(c.obj);
                     if (dom_text(node) == before) {
                         return;
                     }
                     std::string doc = kVerbatimDoc;
                     FILE *f = kbtest::open_bytes(doc.data(), doc.size());
                     domnode *whole = domnode_new(nullptr, nullptr);
                     ASSERT_GT(domnode_read_opts(whole, f, DOMNODE_VERBATIM), 0);
                     fclose(f);
                     EXPECT_TRUE(tree_begins(node, whole, false));
                     domnode_del(whole);
                 }});
    // The writer allocates only to check what ASCII tables cannot judge: a
    // name beyond ASCII, a document type.
    r.push_back({.name = "domnode_write_opts",
                 .setup = [](Ctx &c) {
                     std::string doc = kVerbatimDoc;
                     FILE *f = kbtest::open_bytes(doc.data(), doc.size());
                     c.obj = domnode_new(nullptr, nullptr);
                     ASSERT_GT(domnode_read_opts(static_cast<domnode *>(c.obj), f, DOMNODE_VERBATIM), 0);
                     fclose(f);
                     c.aux = fopen("/dev/null", "w");
                     setvbuf(static_cast<FILE *>(c.aux), nullptr, _IONBF, 0); // no buffer to allocate
                 },
                 .op = [](Ctx &c) {
                     return domnode_write_opts(static_cast<domnode *>(c.obj), static_cast<FILE *>(c.aux),
                                               DOMNODE_VERBATIM);
                 },
                 .state = node_snapshot,
                 .teardown = [](Ctx &c) {
                     fclose(static_cast<FILE *>(c.aux));
                     domnode_del(c.obj);
                 }});
    r.push_back({.name = "domnode_load",
                 .setup = [](Ctx &c) {
                     c.obj = domnode_new(u"old", nullptr);
                     c.made = strdup(write_file(c.dir, "doc.xml", kDoc).c_str());
                 },
                 .op = [](Ctx &c) {
                     return domnode_load(static_cast<domnode *>(c.obj), static_cast<char *>(c.made));
                 },
                 .state = node_snapshot,
                 .teardown = [](Ctx &c) {
                     free(c.made);
                     c.made = nullptr;
                     domnode_del(c.obj);
                 },
                 .check = part_of_the_tree});
    return r;
}

class Sweeps : public kbtest::Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        const std::string tmpl_path = kbtest::make_temp_dir("kitbag_sweeps");
        ASSERT_NE(tmpl_path, "");
        dir_ = tmpl_path;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        EXPECT_FALSE(ec) << ec.message();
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
            if (row.check) {
                row.check(c, before);
            } else {
                EXPECT_EQ(row.state(c), before);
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
#ifndef _WIN32 // no device is always full there (kbtest::kNoFullDevice)
    {.name = "/dev/full unbuffered", .path = "/dev/full", .mode = "w", .unbuffered = true, .err = ENOSPC},
    {.name = "/dev/full buffered", .path = "/dev/full", .mode = "w", .unbuffered = false, .err = ENOSPC},
#endif
#ifdef _WIN32 // its form of a failing output (null path: kbtest::open_broken_pipe)
    {.name = "pipe without a reader", .path = nullptr, .mode = "w", .unbuffered = false, .err = EINVAL},
#endif
    {.name = "read-only stream", .path = kbtest::kNullDevice, .mode = "r", .unbuffered = false, .err = EBADF},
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
        {.name = "_fputws", .reports = true, .write = [](FILE *f) { return _fputws(long_wide().c_str(), f); }},
        {.name = "hexdump", .reports = false, .write = [](FILE *f) { return hexdump(f, block.data(), block.size(), 16); }},
        {.name = "domnode_write",
         .reports = true,
         .write = [](FILE *f) {
             domnode *d = long_tree();
             const int rc = domnode_write(d, f);
             domnode_del(d);
             return rc;
         }},
        {.name = "domnode_write_opts",
         .reports = true,
         .write = [](FILE *f) {
             domnode *d = long_tree();
             const int rc = domnode_write_opts(d, f, DOMNODE_VERBATIM);
             domnode_del(d);
             return rc;
         }},
        {.name = "cfg_write",
         .reports = true,
         .write = [](FILE *f) {
             cfg *c = long_store();
             const int rc = cfg_write(c, f);
             cfg_del(c);
             return rc;
         }},
        {.name = "csv_row_write",
         .reports = true,
         .write = [](FILE *f) {
             static std::string element(20000, 'x');
             char *row[] = {element.data()};
             return csv_row_write(f, row, 1, nullptr) < 0 ? -1 : 0;
         }},
    };
    for (const Writer &w : writers) {
        for (const Target &t : kTargets) {
            SCOPED_TRACE(testing::Message() << w.name << " to " << t.name);
#ifdef _WIN32
            FILE *f = t.path != nullptr ? fopen(t.path, t.mode) : kbtest::open_broken_pipe();
#else
            FILE *f = fopen(t.path, t.mode);
#endif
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
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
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
    EXPECT_TRUE(lines().empty()); // the dumps report nothing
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
