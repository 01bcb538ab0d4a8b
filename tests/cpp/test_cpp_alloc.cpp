// Allocation failure through the layer: one call per module under the
// sweep of the main suite (the n-th allocation of the library fails, for
// every n until the call completes). Each failed run must give an ENOMEM
// failure with its report, leave the object as it was, and leak nothing.
#include <cerrno>
#include <memory>
#include <string>

#include "quiet.h"
#include "support/alloc_fail.h"

namespace {

using kbcpp::Quiet;
using Alloc = Quiet;

template <class R> void expect_ok_or_enomem(const R &r, unsigned &failures) {
    if (!r) {
        ++failures;
        EXPECT_EQ(r.error().value(), ENOMEM) << r.error().message();
    }
}

TEST_F(Alloc, ListAppend) {
    kitbag::list<int> l;
    // Two elements fill the room the list has without memory of its own.
    l.push_back(std::make_unique<int>(0));
    l.push_back(std::make_unique<int>(0));
    unsigned failed = 0;
    const unsigned runs = kbtest::alloc_sweep([&] {
        const uint32_t before = l.size();
        auto r = l.try_push_back(std::make_unique<int>(1));
        expect_ok_or_enomem(r, failed);
        EXPECT_EQ(l.size(), before + (r ? 1 : 0));
        if (!r) {
            EXPECT_FALSE(r.error().reports().empty());
        }
    });
    EXPECT_GE(runs, 1u);
    EXPECT_EQ(failed, runs);
}

TEST_F(Alloc, TextConversion) {
    unsigned failed = 0;
    const unsigned runs = kbtest::alloc_sweep([&] {
        expect_ok_or_enomem(kitbag::try_utf16("cr\xC3\xA8me"), failed);
        expect_ok_or_enomem(kitbag::try_utf8(u"cr\u00E8me"), failed);
    });
    EXPECT_GE(runs, 2u);
    EXPECT_EQ(failed, runs);
}

TEST_F(Alloc, PropertiesLoad) {
    kitbag::properties p;
    unsigned failed = 0;
    kbtest::alloc_sweep([&] {
        auto r = p.try_load_string("a = 1\nb = 2\n");
        expect_ok_or_enomem(r, failed);
        if (r) {
            EXPECT_EQ(p.get<int>("b"), 2);
        }
    });
    EXPECT_GE(failed, 1u);
}

TEST_F(Alloc, XmlRead) {
    unsigned failed = 0;
    const unsigned runs = kbtest::alloc_sweep([&] {
        auto d = kitbag::xml::document::try_read_string("<a x=\"1\"><b>t</b><!-- c --></a>");
        expect_ok_or_enomem(d, failed);
        if (d) {
            auto b = d->root().try_find(u"b");
            expect_ok_or_enomem(b, failed);
            if (b) {
                ASSERT_TRUE(*b);
                EXPECT_EQ((*b)->name(), u"b");
            }
        }
    });
    EXPECT_GE(runs, 5u);
    EXPECT_EQ(failed, runs);
}

TEST_F(Alloc, EvaluatorMakeAndEval) {
    unsigned failed = 0;
    const unsigned runs = kbtest::alloc_sweep([&] {
        auto ev = kitbag::evaluator::try_make([](std::u16string_view) { return std::optional<uint32_t>(2); });
        expect_ok_or_enomem(ev, failed);
        if (ev) {
            auto r = ev->try_eval("(a + 1) * a");
            expect_ok_or_enomem(r, failed);
            if (r) {
                EXPECT_EQ(*r, 6u);
            }
        }
    });
    EXPECT_GE(runs, 1u);
    EXPECT_EQ(failed, runs);
}

// A new map and its first entry (the map allocates its entries in slabs,
// so only a first put, or one that fills a slab, allocates).
TEST_F(Alloc, HashMapMakeAndPut) {
    unsigned failed = 0;
    const unsigned runs = kbtest::alloc_sweep([&] {
        auto m = kitbag::hash_map<std::string, int>::try_make(64);
        expect_ok_or_enomem(m, failed);
        if (m) {
            auto r = m->try_put(std::make_unique<std::string>("k"), std::make_unique<int>(2));
            expect_ok_or_enomem(r, failed);
            EXPECT_EQ(m->size(), r ? 1u : 0u); // a failed put changes nothing
        }
    });
    EXPECT_GE(runs, 2u);
    EXPECT_EQ(failed, runs);
}

} // namespace
