// The property store through the layer: loads from every source, typed
// lookups with and without defaults, the walk, output and the failures.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "quiet.h"
#include "support/posix.h"

namespace {

using kbcpp::Quiet;
using kbcpp::temp_file;
using Properties = Quiet;

// One text for the number forms and their limits: 0x1F90 is hexadecimal 8080, 010 is octal 8,
// "huge" does not fit an int, and "long" is only 1 but behind a long run of zeros.
const char *const kText = "# settings\n"
                          "port = 0x1F90\n"
                          "retries=010\n"
                          "  name =  Cr\xC3\xA8me  \n"
                          "big = 70000\n"
                          "huge = 99999999999\n"
                          "long = 00000000000000000001\n"
                          "word = abc\n"
                          "port = 1\n";

// A lookup ends in one of three ways: a value, nullopt or the given default for a name that is
// absent, and a failure for a value or name that cannot be used. The type of the default also
// picks the type of the result, as the two "dflt" lines show.
TEST_F(Properties, TypedLookups) {
    kitbag::properties p;
    p.load_string(kText);
    EXPECT_EQ(p.get<int>("port"), 8080); // the first line of a name wins
    EXPECT_EQ(p.get<int>("retries"), 8);
    EXPECT_EQ(p.get<int>(u"word"), 0); // converted as the store does
    // 70000 - 65536 = 4464: a narrower type cuts the number without a failure, unlike the values
    // refused below.
    EXPECT_EQ(p.get<int16_t>("big"), int16_t(4464)); // the low 16 bits
    EXPECT_EQ(p.get<int>("missing"), std::nullopt);
    EXPECT_EQ(p.get<int>("missing", 80), 80);
    EXPECT_EQ(p.get<std::string>("name"), "Cr\xC3\xA8me"); // the file's bytes, trimmed
    // The 16-bit form turns each byte into one unit and does not decode UTF-8, so the two bytes C3
    // A8 come back as two characters.
    EXPECT_EQ(p.get<std::u16string>("name"), u"Cr\u00C3\u00A8me");
    EXPECT_EQ(p.get("missing", "dflt"), "dflt");
    EXPECT_EQ(p.get("missing", u"dflt"), u"dflt");

    // "long" fails with ERANGE although its value would fit, so the length of the digits counts
    // here, not only the size of the number.
    for (const char *name : {"huge", "long"}) {
        auto r = p.try_get<int>(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().value(), ERANGE) << name;
    }
    EXPECT_THROW(p.get<int>(""), kitbag::error); // an empty name
}

TEST_F(Properties, LongValuesComeBackWhole) {
    kitbag::properties p;
    const std::string v(5000, 'v');
    p.load_string("k = " + v + "\n");
    EXPECT_EQ(p.get<std::string>("k"), v);
}

// The comment line is passed over and a repeated name is visited once for each of its lines, so
// three lines with a value give three entries.
TEST_F(Properties, WalkGivesEveryLineInOrder) {
    kitbag::properties p;
    p.load_string(u"a = 1\n# c\nb = two\na = 3\n");
    std::vector<std::u16string> seen;
    for (const kitbag::property &e : p) {
        seen.push_back(e.name + u"=" + e.value);
    }
    // A repeated name gives the value of its first line, as get() does.
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"a=1", u"b=two", u"a=1"}));
    kitbag::properties empty;
    EXPECT_EQ(empty.begin(), empty.end());
}

TEST_F(Properties, FilesEnvironmentAndQueries) {
    temp_file f("x = 1\ny = 2\n");
    kitbag::properties p;
    p.load(f.path());
    // The variable has to be set before load_env() reads the environment, and it is unset below so
    // that later tests do not see it.
    kbtest::set_env("KITBAG_CPP_TEST", "from env");
    p.load_env();
    p.load_query("q=search&page=2");
    // The loads add up: the names of the file are still there after the environment and the query
    // were loaded.
    EXPECT_EQ(p.get<int>("y"), 2);
    EXPECT_EQ(p.get<std::string>("KITBAG_CPP_TEST"), "from env");
    EXPECT_EQ(p.get<std::string>("q"), "search");
    EXPECT_EQ(p.get<int>("page"), 2);
    kbtest::unset_env("KITBAG_CPP_TEST");

    temp_file out("");
    p.store(out.path());
    kitbag::properties back;
    back.load(out.path());
    EXPECT_EQ(back.get<std::string>("q"), "search");
    EXPECT_EQ(back.get<int>("x"), 1);
}

TEST_F(Properties, FailedLoadsCarryTheirReports) {
    temp_file bad("ok = 1\nthis line has no equals\n");
    kitbag::properties p;
    try {
        p.load(bad.path());
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), EINVAL);
        // The reports are joined because the test asks only that one of them names the file and
        // the line, not which one.
        std::string all;
        for (const std::string &l : e.reports()) {
            all += l + "\n";
        }
        EXPECT_NE(all.find(bad.path() + ": line 2"), std::string::npos) << all;
    }
    EXPECT_EQ(p.get<int>("ok"), std::nullopt); // a bad line clears the store

    // A store of its own with one line in it, so that the write to the full device has something
    // to write.
    kitbag::properties one;
    one.load_string("a = 1\n");
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    FILE *full = std::fopen("/dev/full", "w");
    struct Case {
        const char *what;
        kitbag::result<void> got;
        int err;
    } cases[] = {
        {"missing file", p.try_load("/nonexistent/dir/p"), ENOENT},
        {"bad query pair", p.try_load_query("a=1&=2"), EINVAL},
        {"store into no directory", p.try_store("/nonexistent/dir/p"), ENOENT},
        {"write to a full disk", one.try_write(full), ENOSPC},
    };
    // The stream can be closed now: the calls ran while the array was being filled, and only their
    // results are looked at below.
    std::fclose(full);
    for (const Case &c : cases) {
        ASSERT_FALSE(c.got) << c.what;
        EXPECT_EQ(c.got.error().value(), c.err) << c.what;
        EXPECT_FALSE(c.got.error().reports().empty()) << c.what;
    }
    kitbag::properties moved = std::move(p);
    // A store that was moved from refuses a load with EINVAL, so using it by mistake is an
    // ordinary failure.
    auto r = p.try_load_string("a = 1\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EINVAL);
}

// An edit touches the first line of a name, the one get() reads. After set() the lines are port =
// 8080 and port = 81; remove() takes away the first, and the second, hidden until then, gives 81.
TEST_F(Properties, SetAndRemoveEditOneLine) {
    kitbag::properties p;
    p.load_string("# settings\nport = 80\nname=x\nport = 81\n");
    p.set("port", 8080);
    p.set(u"name", u"Cr\u00E8me");
    p.set("new", "v");
    EXPECT_EQ(p.get<int>("port"), 8080);
    EXPECT_TRUE(p.remove("port"));
    EXPECT_EQ(p.get<int>("port"), 81); // the later line shows now
    EXPECT_FALSE(p.remove("absent"));
    temp_file out("");
    p.store(out.path());
    kitbag::properties back;
    back.load(out.path());
    EXPECT_EQ(back.get<std::u16string>("name"), u"Cr\u00E8me");
    EXPECT_EQ(back.get<std::string>("new"), "v");

    // None of these would read back as given: a load trims the blanks around a value, and a line
    // break would start another line.
    for (auto r : {p.try_set("a b", "v"), p.try_set("a", " v"), p.try_set("a", "x\ny")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().value(), EINVAL);
        EXPECT_FALSE(r.error().reports().empty());
    }
    // A name that begins with # would make its line a comment, so it is refused as a name, not
    // reported as absent.
    auto r = p.try_remove("#c");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), EINVAL);
    EXPECT_THROW(p.set("", "v"), kitbag::error);
}

} // namespace
