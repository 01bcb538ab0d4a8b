// The C++ layer from its one header, built as C++17 and C++20, with and
// without exceptions: each module through the result forms, which exist in
// every build, and, where exceptions are on, through the throwing forms.
#include <kitbag/kitbag.hpp>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs small end-to-end checks on lists, maps, text conversion, properties, CSV, XML and the
// evaluator, with one fixture policing them all. Stderr is captured before each test body and must
// be empty after it, so an expected failure has to arrive in the returned result, or in the thrown
// error, and not as printed text. Most tests follow one path: make the object, assert that the
// result holds a value before dereferencing it, then provoke a failure and check its errno value.
class HppOnly : public ::testing::Test {
  protected:
    void SetUp() override { ::testing::internal::CaptureStderr(); }
    void TearDown() override {
        // Fetching the text also ends the capture, which must happen before the next test's SetUp
        // can start another.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // The handler is a global, so one left diverted by a test would carry over into the tests
        // after it.
        EXPECT_EQ(msgno_hdlr, &msgno_hdlr_stderr);
    }
};

TEST_F(HppOnly, ContainersHoldAndWalk) {
    auto l = kitbag::list<std::string>::try_make();
    ASSERT_TRUE(l);
    for (const char *w : {"a", "b", "c"}) {
        ASSERT_TRUE(l->try_push_back(std::make_unique<std::string>(w)));
    }
    std::string all;
    for (const std::string &s : *l) {
        all += s;
    }
    EXPECT_EQ(all, "abc");
    // Three elements occupy indexes 0 to 2, so 3 is the first one out of range.
    auto past = l->try_at(3);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().value(), ERANGE);
    EXPECT_EQ(past.error().reports().size(), 1u);

    auto m = kitbag::hash_map<std::string, int>::try_make(16);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->try_put(std::make_unique<std::string>("Aa"), std::make_unique<int>(1)));
    ASSERT_TRUE(m->try_put(std::make_unique<std::string>("BB"), std::make_unique<int>(2)));
    EXPECT_EQ(m->size(), 2u); // equal hash_string hashes, two keys all the same
    ASSERT_NE(m->find("BB"), nullptr);
    EXPECT_EQ(*m->find("BB"), 2);
}

TEST_F(HppOnly, TextConvertsAndDumps) {
    auto w = kitbag::try_utf16("cr\xC3\xA8me \xF0\x9F\x98\x80");
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, u"cr\u00E8me \U0001F600");
    // 0xC3 opens a two-byte sequence and the string ends there, so the input is truncated UTF-8.
    auto bad = kitbag::try_utf16("\xC3");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().value(), EILSEQ);
    EXPECT_FALSE(bad.error().reports().empty());
    auto d = kitbag::try_hexdump(std::string_view("Hi!\n"), 8);
    ASSERT_TRUE(d);
    // Four bytes in a row of width 8: the missing columns are padded in both the hex and the text
    // part, and the newline (0a) shows as a dot.
    EXPECT_EQ(*d, "00000:  48 69 21 0a              |Hi!.    |\n");
}

TEST_F(HppOnly, PropertiesLookUp) {
    auto p = kitbag::properties::try_make();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->try_load_string("port = 0x1F90\nname = demo\n"));
    auto port = p->try_get<int>("port");
    ASSERT_TRUE(port);
    // The 0x prefix is honoured: 0x1F90 = 4096 + 3840 + 144 = 8080.
    EXPECT_EQ(port->value_or(0), 8080);
    // A missing key is no failure: the result succeeds and holds an empty optional, hence the two
    // separate checks.
    auto missing = p->try_get<int>("nope");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    // With a default given, the result holds the string itself, so one dereference is enough; the
    // stored "demo" wins over "x".
    auto name = p->try_get<std::string>("name", std::string("x"));
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "demo");
    auto bad = p->try_load_string("no equals sign\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().value(), EINVAL);
}

TEST_F(HppOnly, CsvRowsAndAFailedRow) {
    // The first row has two fields, the second being b,c with its comma protected by quotes. The
    // second row has a quote inside an unquoted field, which makes it fail.
    const std::string text = "a,\"b,c\"\nd,e\"f\n";
    kitbag::csv::reader r(text);
    std::vector<std::string> got;
    auto read_all = [&] {
        for (const auto &row : r) {
            got.emplace_back(row[1]);
        }
    };
#if KITBAG_CPP_EXCEPTIONS
    EXPECT_THROW(read_all(), kitbag::error); // the failed row throws from the loop
#else
    read_all(); // the failed row ends the loop; status() tells
#endif
    // The first row was stored before the second failed, so it survives whether the loop threw or
    // just ended.
    ASSERT_EQ(got, std::vector<std::string>{"b,c"});
    auto st = r.status();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().value(), EILSEQ);
    EXPECT_EQ(r.line(), 2u);

    std::string out;
    kitbag::csv::writer w(out);
    EXPECT_TRUE(w.try_write(got));
    EXPECT_TRUE(w.try_write({"x", "y z"}));
    // Only the field holding a comma gets quotes; a space alone needs none. The second write lands
    // after the first in the same string.
    EXPECT_EQ(out, "\"b,c\"\nx,y z\n");
}

TEST_F(HppOnly, XmlReadsWalksAndWrites) {
    auto d = kitbag::xml::document::try_read_string("<a x=\"1\"><b>t</b></a>");
    ASSERT_TRUE(d);
    kitbag::xml::node root = d->root();
    EXPECT_EQ(root.name(), u"a");
    EXPECT_EQ(root.attribute(u"x").value_or(u"?"), u"1");
    size_t n = 0;
    for (kitbag::xml::node c : root.children()) {
        EXPECT_EQ(c.name(), u"b");
        ++n;
    }
    EXPECT_EQ(n, 1u);
    auto s = d->try_to_string();
    ASSERT_TRUE(s);
    EXPECT_NE(s->find("<b>"), std::string::npos);
    auto bad = kitbag::xml::document::try_read_string("<a>");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().value(), EIO);
}

TEST_F(HppOnly, EvaluatorWithACapturingLambda) {
    uint32_t w = 640;
    // The lambda captures w by reference, so w must outlive the evaluator's use of it. An empty
    // optional means the name is unknown, which surfaces below as ENOENT for "h".
    auto ev = kitbag::evaluator::try_make([&](std::u16string_view name) -> std::optional<uint32_t> {
        if (name == u"w") {
            return w;
        }
        return std::nullopt;
    });
    ASSERT_TRUE(ev);
    auto r = ev->try_eval(u"w * 2");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 1280u);
    auto unknown = ev->try_eval("h");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().value(), ENOENT);
}

#if KITBAG_CPP_EXCEPTIONS
TEST_F(HppOnly, ThrowingFormsCarryTheFailure) {
    kitbag::properties p;
    try {
        p.load("/nonexistent/kitbag.properties");
        FAIL() << "no throw";
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        // Must stay an ASSERT: it leaves the test before reports()[0] could index an empty list.
        ASSERT_FALSE(e.reports().empty());
        EXPECT_NE(e.reports()[0].find("/nonexistent/kitbag.properties"), std::string::npos);
    }
    kitbag::evaluator ev;
    // No resolver is needed while the expression names no variables.
    EXPECT_EQ(ev("6 * 7"), 42u);
    EXPECT_THROW(ev("1 / 0"), kitbag::error);
}
#endif

} // namespace
