// The property store: the line check, the four loaders with their failure
// paths, lookups as text and numbers, the walk over the names, and output.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <kitbag/cfg.h>

#include "cfg_internal.h"
#include "support/alloc_fail.h"
#include "support/posix.h"
#include "support/capture.h"

namespace {

using kb::cfgi::validate_line;
using kbtest::line;
using Lines = std::vector<std::string>;
using Units = std::vector<std::u16string>;

// Each byte as the unit of the same value, as the loaders widen them.
std::u16string widen(std::string_view bytes) {
    std::u16string out;
    for (const unsigned char b : bytes) {
        out.push_back(b);
    }
    return out;
}

// Units below 256 as bytes (every test string here is such).
std::string narrow(std::u16string_view units) {
    std::string out;
    for (const char16_t u : units) {
        out.push_back(static_cast<char>(u));
    }
    return out;
}

// The stored lines themselves, in load order.
std::vector<const char16_t *> line_ptrs(cfg *store) {
    std::vector<const char16_t *> out;
    iter_state it;
    linkedlist_iterate(store->lines, &it);
    while (const void *l = linkedlist_next(store->lines, &it)) {
        out.push_back(static_cast<const char16_t *>(l));
    }
    return out;
}

Units stored(cfg *store) {
    Units out;
    for (const char16_t *l : line_ptrs(store)) {
        out.emplace_back(l);
    }
    return out;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A store, a scratch directory for real files, and the captured reports.
class Cfg : public kbtest::Capture {
protected:
    void SetUp() override {
        const std::string tmpl_path = kbtest::make_temp_dir("kitbag_cfg");
        ASSERT_NE(tmpl_path, "");
        dir_ = tmpl_path;
        store_ = cfg_new();
        ASSERT_NE(store_, nullptr);
        Capture::SetUp();
    }
    void TearDown() override {
        cfg_del(store_);
        std::filesystem::remove_all(dir_);
        Capture::TearDown();
    }
    std::string file(const std::string &name, std::string_view bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Loads a text through cfg_load_str, asserting success, and forgets
    // the reports.
    void given(std::u16string_view text) {
        const std::u16string s(text);
        ASSERT_EQ(cfg_load_str(store_, s.c_str(), s.c_str() + s.size() + 1), 0);
        clear_lines();
    }

    cfg *store_ = nullptr;
    std::string dir_;
};

// ---- The line check --------------------------------------------------------

struct ShapeCase {
    const char16_t *text;
    int result; // 1 blank, 0 comment or property, -1 refused with EINVAL
};

const ShapeCase shape_cases[] = {
    {u"", 1},
    {u" \t\r\v\f", 1},
    {u"#", 0},
    {u"# note", 0},
    {u"  !x y z", 0},
    {u"a=1", 0},
    {u"  b = 2  ", 0},
    {u"key=", 0},
    {u"key\t=\r", 0},
    {u"=x=1", 0},
    {u"==", 0},
    {u"=", -1}, // the name "=" with no '=' after it
    {u"a=b=c d", 0},
    {u"k=\u20AC", 0},
    {u"key", -1},
    {u"key  ", -1},
    {u"key\r", -1},
    {u"a b=1", -1},
    {u"a =b c x", 0},
    {u"a\u00A0b=1", 0}, // only the six C-locale spaces are white space
};

TEST_F(Cfg, ValidateLineShapes) {
    for (const ShapeCase &c : shape_cases) {
        SCOPED_TRACE(narrow(c.text));
        clear_lines();
        errno = 0;
        const std::u16string s(c.text);
        EXPECT_EQ(validate_line(s.c_str(), s.c_str() + s.size() + 1), c.result);
        // The loaders' form, for a measured line, judges alike.
        EXPECT_EQ(kb::cfgi::validate_whole(s.c_str(), s.size()), c.result);
        if (c.result < 0) {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(lines(), (Lines{line(EINVAL), line(EINVAL)}));
        } else {
            EXPECT_TRUE(lines().empty());
        }
    }
}

TEST_F(Cfg, ValidateLineStopsAtTheEndPointer) {
    const char16_t text[] = {u'a', u'=', u'1', u'x'}; // no NUL
    for (size_t n : {0, 1, 3, 4}) {
        clear_lines();
        EXPECT_EQ(validate_line(text, text + n), -1) << n;
        EXPECT_EQ(errno, E2BIG);
        EXPECT_EQ(lines(), Lines{line(E2BIG)});
    }
    const char16_t blank[] = {u' ', u' '};
    EXPECT_EQ(validate_line(blank, blank + 2), -1);
    EXPECT_EQ(errno, E2BIG);
}

// ---- Creation --------------------------------------------------------------

TEST_F(Cfg, NewStoreIsEmptyWithTheLargestCapacity) {
    EXPECT_TRUE(stored(store_).empty());
    // The list tells its capacity when asked for a place it does not have.
    int line_data = 0;
    EXPECT_EQ(linkedlist_insert(store_->lines, 1, &line_data), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), Lines{line(ERANGE, ": idx=1,size=0,max_size=2147483647")});
    EXPECT_TRUE(stored(store_).empty());
    cfg_del(nullptr);
}

TEST_F(Cfg, NewPassesOnAllocationFailures) {
    unsigned run = 0;
    const unsigned failures = kbtest::alloc_sweep([&] {
        clear_lines();
        ++run;
        cfg *c = cfg_new();
        if (kbtest::alloc_fail_hit()) {
            EXPECT_EQ(c, nullptr);
            EXPECT_EQ(errno, ENOMEM);
            // The record fails alone; a later piece reports, then cfg_new
            // passes the failure on.
            EXPECT_EQ(lines(), Lines(run == 1 ? 1 : 2, line(ENOMEM)));
        } else {
            EXPECT_NE(c, nullptr);
        }
        cfg_del(c);
    });
    EXPECT_GE(failures, 2u); // the record and its list at least
}

// ---- Loads swept over their allocations -----------------------------------

// Where a failed load stopped: the line (from 0) it could not take, and
// whether it cleared the store.
struct Stop {
    size_t line;
    bool cleared;
};

// The reports of a load that stops at a line, clearing the store or not;
// nullopt when the load never stops that way.
using Told = std::function<std::optional<Lines>(size_t line, bool cleared)>;

// Runs load on a new store holding "earlier=1" with its 1st, 2nd, ...
// allocation failing, until a run stores every line of `all`. Each failed
// run must give -1 with ENOMEM and stop at one line: keeping the earlier
// line and those before it, or clearing the store, with the reports `told`
// gives. Stops come in line order. Returns them, in sweep order.
std::vector<Stop> sweep_load(const std::function<int(cfg *)> &load, const Units &all, const Told &told) {
    const char16_t earlier[] = u"earlier=1";
    std::vector<Stop> stops;
    for (unsigned n = 1;; ++n) {
        if (n == 10000) {
            ADD_FAILURE() << "the sweep does not end";
            break;
        }
        SCOPED_TRACE(testing::Message() << "allocation " << n << " failing");
        cfg *s = cfg_new();
        EXPECT_EQ(cfg_load_str(s, earlier, earlier + 10), 0);
        kbtest::captured().clear();
        errno = 0;
        kbtest::alloc_fail_at(n);
        const int r = load(s);
        const int err = errno;
        const bool hit = kbtest::alloc_fail_hit();
        kbtest::alloc_disarm();
        const Units now = stored(s);
        cfg_del(s);
        Units want{earlier};
        if (!hit) {
            want.insert(want.end(), all.begin(), all.end());
            EXPECT_EQ(r, 0);
            EXPECT_EQ(now, want);
            EXPECT_TRUE(kbtest::captured().empty());
            break;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(err, ENOMEM);
        std::optional<Stop> stop;
        for (size_t k = 0; k < all.size() && !stop; ++k, want.push_back(all[k - 1])) {
            for (const bool cleared : {false, true}) {
                const std::optional<Lines> reports = told(k, cleared);
                if (reports && *reports == kbtest::captured() && now == (cleared ? Units{} : want)) {
                    stop = Stop{k, cleared};
                }
            }
        }
        if (!stop) {
            std::string kept;
            for (const std::u16string &l : now) {
                kept += " [" + narrow(l) + "]";
            }
            ADD_FAILURE() << "reports " << testing::PrintToString(kbtest::captured()) << ", lines" << kept;
            continue;
        }
        if (!stops.empty()) {
            EXPECT_GE(stop->line, stops.back().line) << "the load went back to an earlier line";
        }
        stops.push_back(*stop);
    }
    return stops;
}

// The lines at which some run stopped with the store cleared, or kept.
std::set<size_t> stopped_at(const std::vector<Stop> &stops, bool cleared) {
    std::set<size_t> out;
    for (const Stop &st : stops) {
        if (st.cleared == cleared) {
            out.insert(st.line);
        }
    }
    return out;
}

// ---- Loading a file --------------------------------------------------------

TEST_F(Cfg, LoadFileKeepsLinesAsTheyStand) {
    const std::string p = file("four", "a=1\n\n# note\n  b = 2  \n");
    ASSERT_EQ(cfg_load(store_, p.c_str()), 0);
    EXPECT_EQ(stored(store_), (Units{u"a=1", u"", u"# note", u"  b = 2  "}));
    EXPECT_TRUE(lines().empty());

    // The same text as a wide string gives the same lines, appended.
    given(u"a=1\n\n# note\n  b = 2  ");
    EXPECT_EQ(stored(store_).size(), 8u);
    EXPECT_EQ(stored(store_)[7], u"  b = 2  ");
}

TEST_F(Cfg, LoadFileOddBytes) {
    struct Case {
        const char *what;
        std::string bytes;
        Units expect;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"no final line feed", "a=1\nb=2", {u"a=1", u"b=2"}},
        {"CR LF line ends stay", "a=1\r\nb = 2\r\n", {u"a=1\r", u"b = 2\r"}},
        {"high bytes are widened", "k=\x80\xE9\xFF\n#\xA0\n", {u"k=\u0080\u00E9\u00FF", u"#\u00A0"}},
        {"blank lines", "\n\n \t\n", {u"", u"", u" \t"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cfg *s = cfg_new();
        const std::string p = file("odd", c.bytes);
        EXPECT_EQ(cfg_load(s, p.c_str()), 0);
        EXPECT_EQ(stored(s), c.expect);
        cfg_del(s);
    }
    EXPECT_TRUE(lines().empty());
}

// A line may be of any length: what a store writes, a load reads back. The
// lengths straddle the point where the reader's buffer leaves the stack and
// each point where it doubles.
TEST_F(Cfg, LoadFileLineLengths) {
    for (const size_t length : {511u, 512u, 1023u, 1024u, 1025u, 5000u, 1000000u}) {
        SCOPED_TRACE(length);
        cfg *s = cfg_new();
        const char16_t old[] = u"old=1";
        ASSERT_EQ(cfg_load_str(s, old, old + 6), 0);
        const std::string longline = "k=" + std::string(length - 3, 'v') + "\xE9";
        const std::string p = file("long", "first=1\n" + longline + "\nlast=1\n");
        kbtest::alloc_fail_at(0); // note the load's allocations
        EXPECT_EQ(cfg_load(s, p.c_str()), 0);
        const Units want{u"old=1", u"first=1", widen(longline), u"last=1"};
        EXPECT_EQ(stored(s), want);
        // The long line is stored in a block of its own size, not in the
        // reader's grown buffer.
        const std::vector<const char16_t *> at = line_ptrs(s);
        for (size_t i = 1; i < at.size(); ++i) {
            EXPECT_EQ(kbtest::alloc_size(at[i]), (want[i].size() + 1) * sizeof(char16_t)) << i;
        }

        const std::string out = path("out");
        ASSERT_EQ(cfg_store(s, out.c_str()), 0);
        cfg *again = cfg_new();
        EXPECT_EQ(cfg_load(again, out.c_str()), 0);
        EXPECT_EQ(stored(again), want);
        cfg_del(again);
        cfg_del(s);
    }
    EXPECT_TRUE(lines().empty());
}

// A long line needs the reader's buffer to grow. When it cannot, the load
// fails as a read error does (the line is not stored, the lines before it
// are kept); when a line's copy or node cannot be had, the store is
// cleared. Nothing leaks either way.
TEST_F(Cfg, LoadFileLongLineAllocationFailures) {
    const std::string longline = "k=" + std::string(3000, 'v');
    const std::string p = file("long", "first=1\n" + longline + "\n" + longline + "\nlast=1\n");
    const std::vector<Stop> stops = sweep_load(
        [&](cfg *s) { return cfg_load(s, p.c_str()); }, {u"first=1", widen(longline), widen(longline), u"last=1"},
        [&](size_t k, bool cleared) -> std::optional<Lines> {
            if (cleared) {
                return Lines{line(ENOMEM), kbtest::sfmt("%s: line %zu", p.c_str(), k + 1)};
            }
            if (k == 1 || k == 2) { // only a long line grows the buffer
                return Lines{line(ENOMEM), ""};
            }
            return std::nullopt;
        });
    EXPECT_GE(stops.size(), 2u);
    EXPECT_FALSE(stopped_at(stops, false).empty()); // at least the buffer's growth failed once
    EXPECT_FALSE(stopped_at(stops, true).empty());
}

TEST_F(Cfg, LoadFileInvalidLineClearsTheStore) {
    given(u"earlier=1\nalso=2");
    struct Case {
        const char *bytes;
        int line_no;
    };
    for (const Case c : {Case{"a=1\n# c\na b=1\nz=1\n", 3}, Case{"key=\nkey\n", 2},
                         Case{"\n\n\nkey\r\n", 4}}) {
        SCOPED_TRACE(c.bytes);
        given(u"earlier=1");
        const std::string p = file("bad", c.bytes);
        EXPECT_EQ(cfg_load(store_, p.c_str()), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), (Lines{line(EINVAL), kbtest::sfmt("%s: line %d", p.c_str(), c.line_no)}));
        EXPECT_TRUE(stored(store_).empty());
    }
}

TEST_F(Cfg, LoadFileRefusesNulBytes) {
    // Storing the line up to the NUL would drop the rest of it unseen.
    given(u"earlier=1");
    const std::string p = file("with_nul", std::string("a=1\nb=2\0tail\nc=3\n", 17));
    EXPECT_EQ(cfg_load(store_, p.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(EINVAL), p + ": line 2"}));
    EXPECT_TRUE(stored(store_).empty());

    const std::string q = file("nul_first", std::string("\0\n", 2));
    EXPECT_EQ(cfg_load(store_, q.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Cfg, LoadFileThatCannotBeRead) {
    given(u"kept=1");
    const std::string missing = path("missing");
    EXPECT_EQ(cfg_load(store_, missing.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(lines(), Lines{line(ENOENT, ": %s", missing.c_str())});
    EXPECT_EQ(stored(store_), Units{u"kept=1"});

    // A directory opens, and its first read fails; Windows opens no
    // directory, and the open fails with the same errno.
    clear_lines();
    EXPECT_EQ(cfg_load(store_, dir_.c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
#ifdef _WIN32
    EXPECT_EQ(lines(), Lines{line(EISDIR, ": %s", dir_.c_str())});
#else
    EXPECT_EQ(lines(), Lines{""});
#endif
    EXPECT_EQ(stored(store_), Units{u"kept=1"});
}

TEST_F(Cfg, LoadNullArguments) {
    EXPECT_EQ(cfg_load(nullptr, "x"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(cfg_load(store_, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(EINVAL, ": this=%p", nullptr),
                              line(EINVAL, ": this=%p", static_cast<void *>(store_))}));
}

// A stream that hands out `data` and then fails with EIO.
FILE *failing_reader(const char *data) {
#ifdef _WIN32
    static_cast<void>(data);
    return nullptr; // kbtest::kNoFaultStreams
#else
    struct State {
        const char *p;
    };
    cookie_io_functions_t io{};
    io.read = [](void *cookie, char *buf, size_t size) -> ssize_t {
        auto *st = static_cast<State *>(cookie);
        if (*st->p == 0) {
            errno = EIO;
            return -1;
        }
        size_t n = 0;
        while (n < size && st->p[n] != 0) {
            buf[n] = st->p[n];
            ++n;
        }
        st->p += n;
        return static_cast<ssize_t>(n);
    };
    io.close = [](void *cookie) -> int {
        delete static_cast<State *>(cookie);
        return 0;
    };
    return fopencookie(new State{data}, "r", io);
#endif
}

TEST_F(Cfg, ReadLineReports) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    kb::cfgi::LineBuffer buf;
    FILE *f = failing_reader("ab\n\ncd");
    ASSERT_NE(f, nullptr);
    kb::cfgi::LineReader reader(f);
    EXPECT_EQ(reader.read_line(buf), 3);
    EXPECT_EQ(std::u16string(buf.data()), u"ab");
    EXPECT_EQ(reader.read_line(buf), 1);
    EXPECT_EQ(buf.data()[0], 0);
    // The error inside the last line is not taken for its end.
    EXPECT_EQ(reader.read_line(buf), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(lines().empty());
    fclose(f);
}

// A line that cannot be copied or stored stops a file load: the store is
// cleared, and the report names the file and the line.
TEST_F(Cfg, LoadFileAllocationFailures) {
    const std::string p = file("three", "a=1\n#c\nb=2\n");
    const std::vector<Stop> stops = sweep_load(
        [&](cfg *s) { return cfg_load(s, p.c_str()); }, {u"a=1", u"#c", u"b=2"},
        [&](size_t k, bool cleared) -> std::optional<Lines> {
            if (!cleared) {
                return std::nullopt;
            }
            return Lines{line(ENOMEM), kbtest::sfmt("%s: line %zu", p.c_str(), k + 1)};
        });
    EXPECT_EQ(stopped_at(stops, true), (std::set<size_t>{0, 1, 2})); // every line needs memory
}

// ---- Loading a wide string -------------------------------------------------

TEST_F(Cfg, LoadStrCutsAtLineFeeds) {
    struct Case {
        const char16_t *text;
        Units expect;
    };
    const Case cases[] = {
        {u"", {}},
        {u"a=1", {u"a=1"}},
        {u"a=1\n", {u"a=1"}},
        {u"\n", {u""}},
        {u"\n\n", {u"", u""}},
        {u"a=1\r\nb=2\r\n", {u"a=1\r", u"b=2\r"}},
        {u"key=\n=x=1\n#\u20AC", {u"key=", u"=x=1", u"#\u20AC"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.text));
        cfg *s = cfg_new();
        const std::u16string t(c.text);
        kbtest::alloc_fail_at(0); // note the load's allocations
        EXPECT_EQ(cfg_load_str(s, t.c_str(), t.c_str() + t.size() + 1), 0);
        EXPECT_EQ(stored(s), c.expect);
        // Each stored line is an allocation of exactly its length: the
        // store keeps no slack however the line was cut.
        for (const char16_t *l : line_ptrs(s)) {
            EXPECT_EQ(kbtest::alloc_size(l), (std::char_traits<char16_t>::length(l) + 1) * sizeof(char16_t))
                << narrow(l);
        }
        cfg_del(s);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Cfg, LoadStrHasNoLineLimit) {
    const std::u16string text = u"k=" + std::u16string(4998, u'v') + u"\nz=1";
    ASSERT_EQ(cfg_load_str(store_, text.c_str(), text.c_str() + text.size() + 1), 0);
    EXPECT_EQ(stored(store_)[0].size(), 5000u);
}

TEST_F(Cfg, LoadStrInvalidLineClearsTheStore) {
    given(u"earlier=1");
    const std::u16string t = u"a=1\n\n#c\nkey\nz=1";
    EXPECT_EQ(cfg_load_str(store_, t.c_str(), t.c_str() + t.size() + 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(EINVAL), "line 4"}));
    EXPECT_TRUE(stored(store_).empty());
}

TEST_F(Cfg, LoadStrWithoutTerminatorBeforeTheEnd) {
    given(u"earlier=1");
    // The third line runs into src_end: it is neither checked (it would
    // be refused) nor stored, and the lines before it stay.
    const char16_t text[] = u"a=1\nb=2\nbad line";
    const char16_t *end = text + 12;
    EXPECT_EQ(cfg_load_str(store_, text, end), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), Lines{line(EINVAL, ": src_end=%p,line=%d", static_cast<const void *>(end), 3)});
    EXPECT_EQ(stored(store_), (Units{u"earlier=1", u"a=1", u"b=2"}));

    // A final line feed just below src_end leaves no room for the NUL.
    clear_lines();
    EXPECT_EQ(cfg_load_str(store_, text, text + 4), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), Lines{line(EINVAL, ": src_end=%p,line=%d", static_cast<const void *>(text + 4), 2)});
    EXPECT_EQ(stored(store_).size(), 4u);

    // An empty or reversed range holds no text at all.
    for (const char16_t *src : {text, text + 1}) {
        clear_lines();
        EXPECT_EQ(cfg_load_str(store_, src, text), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines().size(), 1u);
    }
    EXPECT_EQ(stored(store_).size(), 4u);
}

TEST_F(Cfg, LoadStrNullArguments) {
    const char16_t t[] = u"a=1";
    EXPECT_EQ(cfg_load_str(nullptr, t, t + 4), -1);
    EXPECT_EQ(cfg_load_str(store_, nullptr, t + 4), -1);
    EXPECT_EQ(cfg_load_str(store_, t, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    const std::string self = line(EINVAL, ": this=%p", static_cast<void *>(store_));
    EXPECT_EQ(lines(), (Lines{line(EINVAL, ": this=%p", nullptr), self, self}));
}

// A line whose copy fails stops the load with the lines before it kept and
// the failure passed on; one that cannot be stored in the list clears the
// store, and the report names the line.
TEST_F(Cfg, LoadStrAllocationFailures) {
    const char16_t t[] = u"a=1\n#c\nb=2";
    const std::vector<Stop> stops = sweep_load(
        [&](cfg *s) { return cfg_load_str(s, t, t + 11); }, {u"a=1", u"#c", u"b=2"},
        [](size_t k, bool cleared) -> std::optional<Lines> {
            return cleared ? Lines{line(ENOMEM), kbtest::sfmt("line %zu", k + 1)} : Lines{line(ENOMEM)};
        });
    EXPECT_EQ(stopped_at(stops, false), (std::set<size_t>{0, 1, 2})); // every line is copied
    EXPECT_FALSE(stopped_at(stops, true).empty());

    // The store's creation and the load, swept together, leak on no path.
    const unsigned creation = kbtest::alloc_sweep([] { cfg_del(cfg_new()); });
    const unsigned loading = kbtest::alloc_sweep([&] {
        cfg *s = cfg_new();
        if (s != nullptr) {
            cfg_load_str(s, t, t + 11);
        }
        cfg_del(s);
    });
    EXPECT_GE(loading, creation + 3); // each line's copy at least
}

// ---- Loading the environment -----------------------------------------------

class CfgEnv : public Cfg {
protected:
    void use(std::vector<std::string> entries) {
        entries_ = std::move(entries);
        ptrs_.clear();
        for (std::string &e : entries_) {
            ptrs_.push_back(e.data());
        }
        ptrs_.push_back(nullptr);
        saved_ = environ;
        environ = ptrs_.data();
    }
    void TearDown() override {
        if (saved_ != nullptr) {
            environ = saved_;
        }
        Cfg::TearDown();
    }
    std::vector<std::string> entries_;
    std::vector<char *> ptrs_;
    char **saved_ = nullptr;
};

TEST_F(CfgEnv, LoadsEveryEntryInOrder) {
    // An entry may be of any length: LS_COLORS is 1,753 bytes in a stock
    // shell.
    use({"HOME=/root", "=C:=C:\\dir", "EMPTY=", "HIGH=\xE9", "K=" + std::string(509, 'v'),
         "LS_COLORS=" + std::string(1743, 'c'), "BIG=" + std::string(100000, 'b')});
    int r = cfg_load_env(store_);
    environ = saved_;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(stored(store_), (Units{u"HOME=/root", u"=C:=C:\\dir", u"EMPTY=", u"HIGH=\u00E9",
                                     u"K=" + std::u16string(509, u'v'),
                                     u"LS_COLORS=" + std::u16string(1743, u'c'),
                                     u"BIG=" + std::u16string(100000, u'b')}));
    EXPECT_TRUE(lines().empty());
    char16_t v[16];
    EXPECT_EQ(cfg_get_str(store_, v, 16, nullptr, u"=C:"), 0);
    EXPECT_EQ(std::u16string(v), u"C:\\dir");
}

TEST_F(CfgEnv, RefusedEntryClearsTheStore) {
    const std::string long_name(3000, 'N');
    struct Case {
        std::string entry;
        int err;
    };
    for (const Case &c : {Case{"NOVALUE", EINVAL}, Case{"A B=1", EINVAL}, Case{long_name, EINVAL}}) {
        SCOPED_TRACE(c.entry.size());
        given(u"earlier=1");
        use({"FIRST=1", c.entry, "LAST=1"});
        const int r = cfg_load_env(store_);
        environ = saved_;
        EXPECT_EQ(r, -1);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(lines(), (Lines{line(c.err), c.entry}));
        EXPECT_TRUE(stored(store_).empty());
    }
}

TEST_F(CfgEnv, NullStore) {
    EXPECT_EQ(cfg_load_env(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), Lines{line(EINVAL)});
}

// As for a wide string: a failed copy keeps the entries before it, a failed
// store clears the store and the report gives the entry.
TEST_F(CfgEnv, AllocationFailures) {
    use({"A=1", "B=2"});
    const std::vector<Stop> stops = sweep_load(
        [](cfg *s) { return cfg_load_env(s); }, {u"A=1", u"B=2"},
        [](size_t k, bool cleared) -> std::optional<Lines> {
            return cleared ? Lines{line(ENOMEM), k == 0 ? "A=1" : "B=2"} : Lines{line(ENOMEM)};
        });
    environ = saved_;
    EXPECT_EQ(stopped_at(stops, false), (std::set<size_t>{0, 1}));
    EXPECT_FALSE(stopped_at(stops, true).empty());
}

// ---- Loading a CGI query string ----------------------------------------

TEST_F(Cfg, QueryStringPairs) {
    struct Case {
        const char16_t *query;
        Units expect;
    };
    const Case cases[] = {
        {u"", {}},
        {u"a=1&b=2", {u"a=1", u"b=2"}},
        {u"a=1&", {u"a=1"}},
        {u"a=x%20y+z", {u"a=x%20y+z"}},
        {u"a", {}},
        {u"a=1&b", {u"a=1"}},
        {u"a=", {u"a="}},
        {u"a=&b=", {u"a=", u"b="}},
        {u" a=1 ", {u" a=1 "}},
        {u"k=\u20AC", {u"k=\u20AC"}}, // only the first unit of a pair must be printable
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.query));
        cfg *s = cfg_new();
        EXPECT_EQ(cfg_load_cgi_query_string(s, c.query), 0);
        EXPECT_EQ(stored(s), c.expect);
        cfg_del(s);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Cfg, QueryStringSyntaxRefusals) {
    struct Case {
        const char16_t *query;
        const char *rest; // the report's detail: the query from the bad unit on
        Units kept;
    };
    const Case cases[] = {
        {u"&a=1", "&a=1", {}},
        {u"a&b=1", "&b=1", {}},
        {u"a=1=2", "=2", {}},
        {u"=a", "=a", {}},
        {u"a=1&&b=2", "&b=2", {u"a=1"}},
        {u"a=1&b=2&=c", "=c", {u"a=1", u"b=2"}},
        {u"\x01" u"a=1", "\x01" "a=1", {}},
        {u"\u20ACa=1", "\\u20ACa=1", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rest);
        cfg *s = cfg_new();
        clear_lines();
        EXPECT_EQ(cfg_load_cgi_query_string(s, c.query), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), Lines{line(EINVAL, ": %s", c.rest)});
        EXPECT_EQ(stored(s), c.kept);
        cfg_del(s);
    }
}

TEST_F(Cfg, QueryStringRefusedPairKeepsEarlierPairs) {
    given(u"earlier=1");
    EXPECT_EQ(cfg_load_cgi_query_string(store_, u"a=1&b c=2&d=3"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(EINVAL), "b c=2"}));
    EXPECT_EQ(stored(store_), (Units{u"earlier=1", u"a=1"}));
}

TEST_F(Cfg, QueryStringPairLengths) {
    // A pair of 8191 units loads; one more does not.
    const std::u16string fits = u"k=" + std::u16string(8189, u'v');
    std::u16string q = u"a=1&" + fits + u"&z=1";
    EXPECT_EQ(cfg_load_cgi_query_string(store_, q.c_str()), 0);
    EXPECT_EQ(stored(store_), (Units{u"a=1", fits, u"z=1"}));

    // The report carries the whole 8191 units gathered, rendered, uncut.
    const std::u16string wide = u"k=" + std::u16string(8189, u'\u20AC');
    std::string rendered = "k=";
    for (int i = 0; i < 8189; ++i) {
        rendered += "\\u20AC";
    }
    for (const std::u16string &tail : {std::u16string(u"x"), std::u16string(u"xyz=&b=2")}) {
        cfg_del(store_);
        store_ = cfg_new();
        clear_lines();
        q = u"a=1&" + wide + tail;
        EXPECT_EQ(cfg_load_cgi_query_string(store_, q.c_str()), -1);
        EXPECT_EQ(errno, E2BIG);
        EXPECT_EQ(lines(), (Lines{line(E2BIG), rendered}));
        EXPECT_EQ(stored(store_), Units{u"a=1"});
    }
}

// A long pair's report text needs memory of its own. When none is left
// (the very failure being reported may be the want of it), the text is cut
// to what a small stack buffer holds rather than lost.
TEST_F(Cfg, QueryStringReportOfALongPairWithoutMemory) {
    const std::u16string pair = u"k=" + std::u16string(998, u'v');
    kbtest::alloc_fail_at(1, true);
    EXPECT_EQ(cfg_load_cgi_query_string(store_, pair.c_str()), -1);
    kbtest::alloc_disarm();
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(lines(), (Lines{line(ENOMEM), narrow(pair.substr(0, 511))}));

    // With memory for the report, it gives the pair whole, whichever
    // allocation failed.
    const std::vector<Stop> stops = sweep_load(
        [&](cfg *s) { return cfg_load_cgi_query_string(s, pair.c_str()); }, {pair},
        [&](size_t, bool cleared) -> std::optional<Lines> {
            if (cleared) {
                return std::nullopt;
            }
            return Lines{line(ENOMEM), narrow(pair)};
        });
    EXPECT_FALSE(stops.empty());
}

TEST_F(Cfg, QueryStringNullArguments) {
    EXPECT_EQ(cfg_load_cgi_query_string(nullptr, u"a=1"), -1);
    EXPECT_EQ(cfg_load_cgi_query_string(store_, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(EINVAL), line(EINVAL)}));
}

// A pair whose copy or store fails stops the load; the report gives the
// pair, and the pairs before it stay.
TEST_F(Cfg, QueryStringAllocationFailures) {
    const std::vector<Stop> stops = sweep_load(
        [](cfg *s) { return cfg_load_cgi_query_string(s, u"a=1&b=2"); }, {u"a=1", u"b=2"},
        [](size_t k, bool cleared) -> std::optional<Lines> {
            if (cleared) {
                return std::nullopt;
            }
            return Lines{line(ENOMEM), k == 0 ? "a=1" : "b=2"};
        });
    EXPECT_EQ(stopped_at(stops, false), (std::set<size_t>{0, 1}));
}

// ---- Lookups as text -------------------------------------------------------

constexpr char16_t kLookupText[] = u"a=1\n"
                                   u"a=2\n"
                                   u"  key  =  some value  \n"
                                   u"ke=short\n"
                                   u"empty=\n"
                                   u"blank= \t \r\n"
                                   u"#c=1\n"
                                   u"  !d=1\n"
                                   u"\n"
                                   u"   \n"
                                   u"=x=1\n"
                                   u"nine=123456789\n"
                                   u"inner = a  b \n"
                                   u"Case=upper\n"
                                   u"eq==v=w\n"
                                   u"tab\t=\tt\n"
                                   u"wide=\u20AC\n";

struct GetCase {
    const char16_t *name;
    int dst_units;
    const char16_t *def;
    int result;
    const char16_t *value; // when result is 0
    int err;               // when result is -1
};

const GetCase get_cases[] = {
    {u"a", 32, nullptr, 0, u"1", 0},
    {u"key", 32, nullptr, 0, u"some value", 0},
    {u"ke", 32, nullptr, 0, u"short", 0},
    {u"empty", 1, nullptr, 0, u"", 0},
    {u"blank", 1, nullptr, 0, u"", 0},
    {u"=x", 32, nullptr, 0, u"1", 0},
    {u"nine", 10, nullptr, 0, u"123456789", 0},
    {u"nine", 9, nullptr, -1, nullptr, ERANGE},
    {u"nine", 9, u"x", -1, nullptr, ERANGE}, // the default is not used then
    {u"empty", 0, nullptr, -1, nullptr, ERANGE},
    {u"inner", 32, nullptr, 0, u"a  b", 0},
    {u"Case", 32, nullptr, 0, u"upper", 0},
    {u"eq", 32, nullptr, 0, u"=v=w", 0},
    {u"tab", 32, nullptr, 0, u"t", 0},
    {u"wide", 2, nullptr, 0, u"\u20AC", 0},
    {u"kez", 32, nullptr, -1, nullptr, EFAULT},   // longer than a line's name
    {u"case", 32, nullptr, -1, nullptr, EFAULT},  // case matters
    {u"c", 32, nullptr, -1, nullptr, EFAULT},     // comment lines never match
    {u"#c", 32, nullptr, -1, nullptr, EFAULT},
    {u"d", 32, nullptr, -1, nullptr, EFAULT},
    {u"missing", 32, u"x", 0, u"x", 0},
    {u"missing", 1, u"", 0, u"", 0},
    {u"missing", 3, u"abc", -1, nullptr, ERANGE}, // the default must fit too
    {u"missing", 3, u"ab", 0, u"ab", 0},
};

TEST_F(Cfg, GetStr) {
    given(kLookupText);
    for (const GetCase &c : get_cases) {
        SCOPED_TRACE(narrow(c.name) + " " + std::to_string(c.dst_units));
        clear_lines();
        char16_t dst[40];
        std::fill(std::begin(dst), std::end(dst), u'\x5A5A');
        const int r = cfg_get_str(store_, dst, c.dst_units, c.def, c.name);
        EXPECT_EQ(r, c.result);
        if (r == 0) {
            EXPECT_EQ(std::u16string(dst), c.value);
            EXPECT_TRUE(lines().empty());
            if (c.def != nullptr) { // the rest of dst is filled with NULs
                for (int i = static_cast<int>(std::u16string_view(c.value).size()); i < c.dst_units; ++i) {
                    EXPECT_EQ(dst[i], 0) << i;
                }
            }
            EXPECT_EQ(dst[c.dst_units], u'\x5A5A'); // nothing beyond dst_units
        } else {
            EXPECT_EQ(errno, c.err);
            for (const char16_t u : dst) {
                ASSERT_EQ(u, u'\x5A5A'); // dst unchanged
            }
            const std::string expect =
                c.err == EFAULT ? line(EFAULT, ": %s", narrow(c.name).c_str()) : line(c.err);
            EXPECT_EQ(lines(), Lines{expect});
        }
    }
}

// A name that runs on past a line's name, over its white space or '=', is
// compared along the line as the matcher walks it; such names find what
// plain names find, and the first matching line wins either way.
TEST_F(Cfg, GetStrByNamesThatRunPastALinesName) {
    given(u"a =b c x=y\neq==v=w\n  sp\t= 1\na=first\n");
    struct Case {
        const char16_t *name;
        const char16_t *value; // null: not found
    };
    const Case cases[] = {
        {u"a", u"b c x=y"}, {u"a =b", u"y"},     {u"a =b c x", u"y"}, {u"a =b c x=y", nullptr},
        {u"eq", u"=v=w"},   {u"eq=", u"v=w"},    {u"eq==v", u"w"},    {u" a", nullptr},
        {u"sp", u"1"},      {u"sp\t", u"1"},     {u"sp\t=", nullptr},  {u"a ", u"b c x=y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.name));
        char16_t dst[16] = u"";
        EXPECT_EQ(cfg_get_str(store_, dst, 16, u"-", c.name), 0);
        EXPECT_EQ(std::u16string(dst), c.value != nullptr ? c.value : u"-");
    }
    EXPECT_TRUE(lines().empty());
}

// Lines loaded after the first lookup are found too, the first line of a
// name still wins over a later load, and a load that clears the store
// leaves nothing to find.
TEST_F(Cfg, GetStrAcrossLoads) {
    char16_t dst[16];
    auto get = [&](const char16_t *name) {
        return cfg_get_str(store_, dst, 16, u"-", name) == 0 ? std::u16string(dst) : u"(failed)";
    };
    given(u"a=1\n#x\nb=2");
    EXPECT_EQ(get(u"a"), u"1");
    std::u16string more = u"a=9\nc=3\n";
    for (int i = 0; i < 5000; ++i) {
        const std::string l = "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        more.append(l.begin(), l.end());
    }
    given(more);
    EXPECT_EQ(get(u"a"), u"1");
    EXPECT_EQ(get(u"b"), u"2");
    EXPECT_EQ(get(u"c"), u"3");
    EXPECT_EQ(get(u"k0"), u"0");
    EXPECT_EQ(get(u"k4999"), u"4999");
    EXPECT_EQ(get(u"k5000"), u"-");

    const std::u16string bad = u"d=4\nbad line";
    EXPECT_EQ(cfg_load_str(store_, bad.c_str(), bad.c_str() + bad.size() + 1), -1);
    clear_lines();
    EXPECT_EQ(get(u"a"), u"-");
    EXPECT_EQ(get(u"d"), u"-");
    given(u"a=5");
    EXPECT_EQ(get(u"a"), u"5");
    EXPECT_TRUE(lines().empty());
}

// The index takes memory that lookups did not need before. When it cannot
// be had, at the first lookup or when a later load makes it grow, lookups
// walk the lines instead: every result, report and errno is the same, and
// nothing is lost or leaked.
TEST_F(Cfg, GetStrWithoutMemoryForTheIndex) {
    const std::u16string text = u"a=1\n#c\n  b = two \na=3\n=x=4";
    auto results = [](cfg *s) {
        std::vector<std::string> out;
        for (const char16_t *name : {u"a", u"b", u"=x", u"missing", u"a =", u"k7", u"k99"}) {
            char16_t dst[16];
            errno = 1234;
            const int r = cfg_get_str(s, dst, 16, u"-", name);
            out.push_back(std::to_string(r) + ":" + narrow(dst) + ":" + std::to_string(errno));
        }
        return out;
    };
    cfg *plain = cfg_new();
    ASSERT_EQ(cfg_load_str(plain, text.c_str(), text.c_str() + text.size() + 1), 0);
    const std::vector<std::string> want = results(plain);
    cfg_del(plain);
    EXPECT_EQ(want[0], "0:1:1234");

    // The first lookup builds the index.
    EXPECT_GE(kbtest::alloc_sweep([&] {
                  cfg *s = cfg_new();
                  if (s == nullptr || cfg_load_str(s, text.c_str(), text.c_str() + text.size() + 1) != 0) {
                      cfg_del(s);
                      return;
                  }
                  clear_lines();
                  EXPECT_EQ(results(s), want);
                  EXPECT_TRUE(lines().empty());
                  cfg_del(s);
              }),
              1u);

    // A load after a lookup makes the index grow.
    std::u16string more;
    for (int i = 0; i < 100; ++i) {
        const std::string l = "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        more.append(l.begin(), l.end());
    }
    const std::vector<std::string> want_more = [&] {
        std::vector<std::string> w = want;
        w[5] = "0:7:1234";
        w[6] = "0:99:1234";
        return w;
    }();
    unsigned grown = 0;
    for (unsigned n = 1;; ++n) {
        ASSERT_LT(n, 1000u);
        cfg *s = cfg_new();
        ASSERT_EQ(cfg_load_str(s, text.c_str(), text.c_str() + text.size() + 1), 0);
        ASSERT_EQ(results(s), want); // builds the index
        kbtest::alloc_fail_at(n);
        const int r = cfg_load_str(s, more.c_str(), more.c_str() + more.size() + 1);
        const bool hit = kbtest::alloc_fail_hit();
        kbtest::alloc_disarm();
        clear_lines();
        if (r == 0) {
            grown += hit ? 1 : 0; // only the index's growth failed
            EXPECT_EQ(results(s), want_more);
        }
        cfg_del(s);
        if (!hit) {
            break;
        }
    }
    EXPECT_GE(grown, 1u);
}

TEST_F(Cfg, GetStrArgumentsAndReports) {
    given(u"a=1");
    char16_t dst[8] = u"keep";
    EXPECT_EQ(cfg_get_str(nullptr, dst, 8, nullptr, u"a"), -1);
    EXPECT_EQ(cfg_get_str(store_, nullptr, 8, nullptr, u"a"), -1);
    EXPECT_EQ(cfg_get_str(store_, dst, 8, nullptr, nullptr), -1);
    EXPECT_EQ(cfg_get_str(store_, dst, 8, u"x", u""), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), Lines(4, line(EINVAL)));
    EXPECT_EQ(std::u16string(dst), u"keep");

    // A missing name is reported with its units rendered to bytes.
    clear_lines();
    EXPECT_EQ(cfg_get_str(store_, dst, 8, nullptr, u"n\u00E9\u20AC"), -1);
    EXPECT_EQ(lines(), Lines{line(EFAULT, ": n\xE9\\u20AC")});
}

// ---- Lookups as numbers ----------------------------------------------------

constexpr char16_t kNumberText[] = u"hex=0x10\n"
                                   u"oct=010\n"
                                   u"neg=-5\n"
                                   u"trail=12abc\n"
                                   u"empty=\n"
                                   u"abc=abc\n"
                                   u"spaced=  +42  \n"
                                   u"max=2147483647\n"
                                   u"min=-2147483648\n"
                                   u"hexmax=0x7fffffff\n"
                                   u"over=99999999999\n"
                                   u"under=-2147483649\n"
                                   u"hexover=0x80000000\n"
                                   u"fifteen=999999999999999\n"
                                   u"sixteen=1234567890123456\n"
                                   u"big=70000\n"
                                   u"m1=-1\n";

struct NumberCase {
    const char16_t *name;
    int result;
    int32_t value;     // stored at dst when result is 0
    Lines (*reports)();
};

Lines none() { return {}; }
Lines missing() { return {line(EFAULT, ": missing")}; }
Lines too_long() { return {line(ERANGE)}; }
Lines out_of_range() { return {line(ERANGE)}; }

const NumberCase number_cases[] = {
    {u"hex", 0, 16, none},
    {u"oct", 0, 8, none},
    {u"neg", 0, -5, none},
    {u"trail", 0, 12, none},
    {u"empty", 0, 0, none},
    {u"abc", 0, 0, none},
    {u"spaced", 0, 42, none},
    {u"max", 0, 2147483647, none},
    {u"min", 0, INT32_MIN, none},
    {u"hexmax", 0, 2147483647, none},
    {u"big", 0, 70000, none},
    {u"over", -1, 0, out_of_range},
    {u"under", -1, 0, out_of_range},
    {u"hexover", -1, 0, out_of_range},
    {u"fifteen", -1, 0, out_of_range},
    {u"missing", 0, 77, missing},  // the default, after the lookup's report
    {u"sixteen", 0, 77, too_long}, // 16 units do not fit the value buffer
};

TEST_F(Cfg, GetLongAndInt) {
    given(kNumberText);
    for (const NumberCase &c : number_cases) {
        SCOPED_TRACE(narrow(c.name));
        clear_lines();
        int32_t l = 12345;
        EXPECT_EQ(cfg_get_long(store_, &l, 77, c.name), c.result);
        EXPECT_EQ(l, c.result == 0 ? c.value : 12345);
        EXPECT_EQ(lines(), c.reports());
        if (c.result != 0) {
            EXPECT_EQ(errno, ERANGE);
        }

        clear_lines();
        int i = 12345;
        EXPECT_EQ(cfg_get_int(store_, &i, 77, c.name), c.result);
        EXPECT_EQ(i, c.result == 0 ? c.value : 12345);
        Lines expect = c.reports();
        if (c.result != 0) {
            expect.push_back(""); // passed up by cfg_get_int
        }
        EXPECT_EQ(lines(), expect);
    }
}

TEST_F(Cfg, GetShortKeepsTheLow16Bits) {
    given(kNumberText);
    struct Case {
        const char16_t *name;
        int16_t value;
    };
    for (const Case c : {Case{u"big", 4464}, Case{u"m1", -1}, Case{u"hex", 16}, Case{u"max", -1},
                         Case{u"min", 0}, Case{u"missing", -300}}) {
        int16_t s = 9;
        EXPECT_EQ(cfg_get_short(store_, &s, -300, c.name), 0) << narrow(c.name);
        EXPECT_EQ(s, c.value) << narrow(c.name);
    }
    clear_lines();
    int16_t s = 9;
    EXPECT_EQ(cfg_get_short(store_, &s, 1, u"over"), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(s, 9);
    EXPECT_EQ(lines(), (Lines{line(ERANGE), ""}));
}

TEST_F(Cfg, NumbersWithBadArguments) {
    given(u"a=1");
    // A failed lookup gives the default, whatever its reason.
    int i = 0;
    EXPECT_EQ(cfg_get_int(nullptr, &i, 80, u"a"), 0);
    EXPECT_EQ(i, 80);
    EXPECT_EQ(cfg_get_int(store_, &i, 81, nullptr), 0);
    EXPECT_EQ(i, 81);
    EXPECT_EQ(cfg_get_int(store_, &i, 82, u""), 0);
    EXPECT_EQ(i, 82);
    EXPECT_EQ(lines(), Lines(3, line(EINVAL)));
    // Nowhere to store: refused.
    clear_lines();
    EXPECT_EQ(cfg_get_long(store_, nullptr, 1, u"a"), -1);
    EXPECT_EQ(cfg_get_int(store_, nullptr, 1, u"a"), -1);
    EXPECT_EQ(cfg_get_short(store_, nullptr, 1, u"a"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), Lines(3, line(EINVAL)));
}

// ---- Lookups with a formatted name ------------------------------------------

TEST_F(Cfg, VgetFormatsTheName) {
    given(u"port.3=8080\nhost.web=example.org\nneg.1=-7\nover=99999999999");
    int i = 0;
    EXPECT_EQ(cfg_vget_int(store_, &i, 0, u"port.%d", 3), 0);
    EXPECT_EQ(i, 8080);
    int32_t l = 0;
    EXPECT_EQ(cfg_vget_long(store_, &l, 0, u"%s.%d", "neg", 1), 0);
    EXPECT_EQ(l, -7);
    int16_t s = 0;
    EXPECT_EQ(cfg_vget_short(store_, &s, 0, u"port.%c", '3'), 0);
    EXPECT_EQ(s, 8080);
    char16_t dst[32];
    EXPECT_EQ(cfg_vget_str(store_, dst, 32, nullptr, u"host.%ls", u"web"), 0);
    EXPECT_EQ(std::u16string(dst), u"example.org");
    EXPECT_TRUE(lines().empty());

    // A failing lookup is passed up once more.
    EXPECT_EQ(cfg_vget_str(store_, dst, 32, nullptr, u"host.%d", 9), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(lines(), (Lines{line(EFAULT, ": host.9"), ""}));
    clear_lines();
    EXPECT_EQ(cfg_vget_int(store_, &i, 0, u"%ls", u"over"), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(lines(), (Lines{line(ERANGE), "", ""}));
    clear_lines();
    EXPECT_EQ(cfg_vget_long(store_, &l, 5, u"none.%d", 1), 0); // the default
    EXPECT_EQ(l, 5);
}

TEST_F(Cfg, VgetNameLength) {
    const std::u16string name127(127, u'n');
    given(name127 + u"=yes");
    char16_t dst[8] = u"keep";
    EXPECT_EQ(cfg_vget_str(store_, dst, 8, nullptr, u"%ls", name127.c_str()), 0);
    EXPECT_EQ(std::u16string(dst), u"yes");

    // 128 units do not fit the name buffer with its NUL.
    const std::u16string name128(128, u'n');
    int i = 3;
    EXPECT_EQ(cfg_vget_str(store_, dst, 8, u"d", u"%ls", name128.c_str()), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(cfg_vget_int(store_, &i, 1, u"%ls", name128.c_str()), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(cfg_vget_str(store_, dst, 8, u"d", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(E2BIG), line(E2BIG), line(EINVAL)}));
    EXPECT_EQ(std::u16string(dst), u"yes");
    EXPECT_EQ(i, 3);
}

// ---- Walking the names -----------------------------------------------------

std::vector<std::u16string> names(cfg *store) {
    std::vector<std::u16string> out;
    iter_state it;
    cfg_iterate(store, &it);
    while (const char16_t *n = cfg_next(store, &it)) {
        out.emplace_back(n);
    }
    return out;
}

TEST_F(Cfg, NextYieldsEachPropertyName) {
    given(u"a=1\na=2\n#c=1\n  !d=1\n\n \t\n  key  =  some value\n=x=1\nk\t=1\neq==1\n");
    EXPECT_EQ(names(store_), (Units{u"a", u"a", u"key", u"", u"k", u"eq"}));
    EXPECT_TRUE(lines().empty());
}

// A name may be as long as its line. When the room for one cannot be had,
// the walk gives null with ENOMEM and stays at that name.
TEST_F(Cfg, NextYieldsNamesOfAnyLength) {
    const std::u16string n511(511, u'n');
    const std::u16string n512(512, u'm');
    const std::u16string n100k(100000, u'x');
    given(u"a=1\n" + n511 + u"=1\n" + n512 + u"=2\n" + n100k + u" = 3\nz=3");
    EXPECT_EQ(names(store_), (Units{u"a", n511, n512, n100k, u"z"}));

    const std::u16string text = u"#c\nab=1\ncd=2";
    unsigned failures = 0;
    for (unsigned n = 1;; ++n) {
        ASSERT_LT(n, 1000u) << "the sweep does not end";
        SCOPED_TRACE(n);
        cfg *s = cfg_new();
        ASSERT_EQ(cfg_load_str(s, text.c_str(), text.c_str() + text.size() + 1), 0);
        iter_state it;
        cfg_iterate(s, &it);
        kbtest::alloc_fail_at(n);
        errno = 0;
        const char16_t *first = cfg_next(s, &it);
        const int err = errno;
        const bool hit = kbtest::alloc_fail_hit();
        kbtest::alloc_disarm();
        if (hit) {
            ++failures;
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(err, ENOMEM);
            first = cfg_next(s, &it); // the walk stayed at the name
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::u16string(first), u"ab");
        EXPECT_EQ(std::u16string(cfg_next(s, &it)), u"cd");
        EXPECT_EQ(cfg_next(s, &it), nullptr);
        cfg_del(s);
        if (!hit) {
            break;
        }
    }
    EXPECT_GE(failures, 1u);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Cfg, NextWithNullArguments) {
    iter_state it{};
    cfg_iterate(nullptr, &it);
    cfg_iterate(store_, nullptr);
    EXPECT_EQ(cfg_next(nullptr, &it), nullptr);
    EXPECT_EQ(cfg_next(store_, nullptr), nullptr);
    EXPECT_TRUE(names(store_).empty());
    EXPECT_TRUE(lines().empty());
}

// ---- Output ------------------------------------------------------------------

std::string write_to_memory(cfg *store, int *result) {
    kbtest::MemoryOut out;
    *result = cfg_write(store, out.stream());
    const int err = errno; // fclose may change it (it does under ThreadSanitizer)
    std::string text = out.take();
    errno = err;
    return text;
}

TEST_F(Cfg, WriteGivesEveryLineBack) {
    given(u"a=1\n\n# note\n  b = 2  \r\nk=\u00E9\u00FF");
    int r = -1;
    EXPECT_EQ(write_to_memory(store_, &r), "a=1\n\n# note\n  b = 2  \r\nk=\xE9\xFF\n");
    EXPECT_EQ(r, 0);
    cfg *empty = cfg_new();
    EXPECT_EQ(write_to_memory(empty, &r), "");
    EXPECT_EQ(r, 0);
    cfg_del(empty);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Cfg, WriteStopsAtAUnitAbove255) {
    given(u"a=1\nb=x\u20ACy\nc=3");
    int r = 0;
    EXPECT_EQ(write_to_memory(store_, &r), "a=1\nb=x");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(lines(), (Lines{line(EILSEQ), ""}));
}

TEST_F(Cfg, WriteNullArguments) {
    EXPECT_EQ(cfg_write(nullptr, stdout), -1);
    EXPECT_EQ(cfg_write(store_, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(EINVAL), line(EINVAL)}));
}

// An unbuffered stream that takes writes while they fit `left` bytes; the
// first that does not fit fails whole with ENOSPC.
struct Budget {
    size_t left;
    std::string written;
};

FILE *budget_writer(Budget *b) {
#ifdef _WIN32
    static_cast<void>(b);
    return nullptr; // kbtest::kNoFaultStreams
#else
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *buf, size_t size) -> ssize_t {
        auto *st = static_cast<Budget *>(cookie);
        if (size > st->left) {
            errno = ENOSPC;
            return 0; // a cookie writer reports an error with 0
        }
        st->written.append(buf, size);
        st->left -= size;
        return static_cast<ssize_t>(size);
    };
    FILE *f = fopencookie(b, "w", io);
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
#endif
}

TEST_F(Cfg, WriteFailsWhenALineFeedCannotBeWritten) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    given(u"ab=1\ncd=2");
    Budget b{4, {}};
    FILE *f = budget_writer(&b);
    EXPECT_EQ(cfg_write(store_, f), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(b.written, "ab=1");
    EXPECT_EQ(lines(), Lines{line(ENOSPC)});
    fclose(f);

    // A failure inside a line is _fputws's report, passed up.
    clear_lines();
    Budget b2{7, {}};
    f = budget_writer(&b2);
    EXPECT_EQ(cfg_write(store_, f), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(b2.written, "ab=1\n");
    EXPECT_EQ(lines(), (Lines{line(ENOSPC), ""}));
    fclose(f);
}

// 0 means the bytes reached the stream's file: the writer flushes, and a
// failure that only the flush meets is reported.
TEST_F(Cfg, WriteFlushesTheStream) {
    given(u"a=1\nb=2");
    const std::string p = path("flushed");
    FILE *f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cfg_write(store_, f), 0);
    EXPECT_EQ(read_file(p), "a=1\nb=2\n"); // before the close
    fclose(f);

    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cfg_write(store_, f), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(lines(), Lines{line(ENOSPC)});
    fclose(f);
}

TEST_F(Cfg, StoreReportsAFullDisk) {
    // A small store fits the stream's buffer: the failure shows at close.
    given(u"a=1");
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    EXPECT_EQ(cfg_store(store_, "/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(lines(), Lines{line(ENOSPC, ": /dev/full")});

    // A large one fails while it is written; nothing more is reported.
    clear_lines();
    given(std::u16string(300, u'\n') + u"k=" + std::u16string(5000, u'v'));
    EXPECT_EQ(cfg_store(store_, "/dev/full"), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(lines(), (Lines{line(ENOSPC), ""}));
}

TEST_F(Cfg, StoreOpenFailuresAndNullArguments) {
    const std::string bad = path("no/such/dir");
    EXPECT_EQ(cfg_store(store_, bad.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(cfg_store(store_, dir_.c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(cfg_store(nullptr, "x"), -1);
    EXPECT_EQ(cfg_store(store_, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Lines{line(ENOENT, ": %s", bad.c_str()), line(EISDIR, ": %s", dir_.c_str()),
                              line(EINVAL, ": this=%p", nullptr),
                              line(EINVAL, ": this=%p", static_cast<void *>(store_))}));
}

TEST_F(Cfg, StoreTruncatesAnExistingFile) {
    const std::string p = file("out", std::string(1000, 'x'));
    given(u"a=1");
    EXPECT_EQ(cfg_store(store_, p.c_str()), 0);
    EXPECT_EQ(read_file(p), "a=1\n");
}

// Every file whose lines are accepted and end with a line feed comes back
// byte for byte.
TEST_F(Cfg, LoadThenStoreGivesTheSameBytes) {
    std::string value;
    for (int b = 1; b < 256; ++b) {
        if (b != '\n') {
            value.push_back(static_cast<char>(b));
        }
    }
    const std::string text = "# a comment\n"
                             "! another\n"
                             "\n"
                             " \t\v\f\r\n"
                             "plain=1\n"
                             "  spaced  =  value with  spaces  \n"
                             "crlf=1\r\n"
                             "empty=\n"
                             "=x=1\n"
                             "eq===\n"
                             "tab\t=\t\n"
                             "all=" + value + "\n"
                             "#" + value + "\n"
                             "k=" + std::string(509, 'v') + "\n"
                             "plain=duplicate\n";
    const std::string in = file("in", text);
    ASSERT_EQ(cfg_load(store_, in.c_str()), 0);
    const std::string out = path("out");
    ASSERT_EQ(cfg_store(store_, out.c_str()), 0);
    EXPECT_EQ(read_file(out), text);

    // An empty file stays empty; a last line without a line feed gains one.
    cfg *s = cfg_new();
    ASSERT_EQ(cfg_load(s, file("empty", "").c_str()), 0);
    ASSERT_EQ(cfg_store(s, out.c_str()), 0);
    EXPECT_EQ(read_file(out), "");
    ASSERT_EQ(cfg_load(s, file("nolf", "a=1\nb=2").c_str()), 0);
    ASSERT_EQ(cfg_store(s, out.c_str()), 0);
    EXPECT_EQ(read_file(out), "a=1\nb=2\n");
    cfg_del(s);
    EXPECT_TRUE(lines().empty());
}

// ---- Changing the store ------------------------------------------------------

// The value a lookup gives for name, or "-" when there is none.
std::u16string value_of(cfg *store, const char16_t *name) {
    char16_t dst[64];
    return cfg_get_str(store, dst, 64, u"-", name) == 0 ? std::u16string(dst) : u"(failed)";
}

struct SetCase {
    const char16_t *text; // the store's lines
    const char16_t *name;
    const char16_t *value;
    Units after;
};

// The first line of the name takes the value in place: what stands before
// the value (the line's own spacing) and the white space after it (a CRLF
// line's carriage return) stay; with no such line one is appended.
const SetCase set_cases[] = {
    {u"a=1", u"a", u"2", {u"a=2"}},
    {u"  key\t=  old value  \n#c", u"key", u"new", {u"  key\t=  new  ", u"#c"}},
    {u"a=1\r\nb=2\r", u"a", u"22", {u"a=22\r", u"b=2\r"}},
    {u"a=", u"a", u"x", {u"a=x"}},
    {u"a = \t\r", u"a", u"x", {u"a = \tx\r"}},
    {u"a = old", u"a", u"", {u"a = "}},
    {u"a=1\na=2", u"a", u"3", {u"a=3", u"a=2"}},
    {u"#a=1\n\n!a=1\nb=1\na=2", u"a", u"9", {u"#a=1", u"", u"!a=1", u"b=1", u"a=9"}},
    {u"=x=1", u"=x", u"2", {u"=x=2"}},
    {u"eq==v", u"eq", u"w", {u"eq=w"}},
    {u"a=1", u"a", u"b = #c", {u"a=b = #c"}},
    {u"ab=1\nA=1", u"a", u"v", {u"ab=1", u"A=1", u"a=v"}},
    {u"", u"k", u"v", {u"k=v"}},
    {u"k=1", u"k", u"x\u20ACy", {u"k=x\u20ACy"}},
};

TEST_F(Cfg, SetChangesTheFirstLineOfTheNameOrAppends) {
    for (const bool indexed : {false, true}) {
        for (const SetCase &c : set_cases) {
            SCOPED_TRACE(narrow(c.text) + " / " + narrow(c.name) + (indexed ? " indexed" : ""));
            cfg_del(store_);
            store_ = cfg_new();
            given(c.text);
            if (indexed) {
                value_of(store_, u"zz"); // the first lookup builds the index
            }
            EXPECT_EQ(cfg_set(store_, c.name, c.value), 0);
            EXPECT_EQ(stored(store_), c.after);
            EXPECT_EQ(value_of(store_, c.name), c.value);
            EXPECT_TRUE(lines().empty());
        }
    }
}

TEST_F(Cfg, RemoveTakesTheFirstLineOfTheName) {
    given(u"a=1\n#a=0\n\nb=2\n  a = 3 \nab=4");
    EXPECT_EQ(value_of(store_, u"a"), u"1");
    EXPECT_EQ(cfg_remove(store_, u"a"), 1);
    EXPECT_EQ(stored(store_), (Units{u"#a=0", u"", u"b=2", u"  a = 3 ", u"ab=4"}));
    EXPECT_EQ(value_of(store_, u"a"), u"3"); // the later line shows now
    EXPECT_EQ(cfg_remove(store_, u"a"), 1);
    EXPECT_EQ(value_of(store_, u"a"), u"-");
    EXPECT_EQ(cfg_remove(store_, u"a"), 0); // none left: quiet
    EXPECT_EQ(cfg_remove(store_, u"A"), 0);
    EXPECT_EQ(stored(store_), (Units{u"#a=0", u"", u"b=2", u"ab=4"}));
    EXPECT_EQ(value_of(store_, u"ab"), u"4");
    EXPECT_EQ(cfg_remove(store_, u"=x"), 0);
    EXPECT_TRUE(lines().empty());
}

// Names that no line has as its whole name, values that a lookup would not
// give back, and null arguments are refused; the store stays as it was.
TEST_F(Cfg, SetAndRemoveRefusals) {
    given(u"a=1\nb=2\n");
    const Units before = stored(store_);
    for (const char16_t *name : {u"", u"#a", u"!a", u" a", u"a ", u"a b", u"a=b", u"a\n", u"a\tb"}) {
        SCOPED_TRACE(narrow(name));
        clear_lines();
        EXPECT_EQ(cfg_set(store_, name, u"v"), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(cfg_remove(store_, name), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), Lines(2, line(EINVAL, ": name=%s", narrow(name).c_str())));
    }
    for (const char16_t *value : {u"x\ny", u"\n", u" x", u"x ", u"\t", u"x\r"}) {
        SCOPED_TRACE(narrow(value));
        clear_lines();
        EXPECT_EQ(cfg_set(store_, u"a", value), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), Lines{line(EINVAL, ": value=%s", narrow(value).c_str())});
    }
    clear_lines();
    EXPECT_EQ(cfg_set(nullptr, u"a", u"v"), -1);
    EXPECT_EQ(cfg_set(store_, nullptr, u"v"), -1);
    EXPECT_EQ(cfg_set(store_, u"a", nullptr), -1);
    EXPECT_EQ(cfg_remove(nullptr, u"a"), -1);
    EXPECT_EQ(cfg_remove(store_, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), Lines(5, line(EINVAL)));
    EXPECT_EQ(stored(store_), before);
}

// Edits against a model of the lines, over enough names that the index
// probes past collisions: after every edit each name's lookup gives the
// value of its first line in the model, with the index and without.
TEST_F(Cfg, EditsKeepLookupsRight) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "walked");
        cfg_del(store_);
        store_ = cfg_new();
        std::vector<std::pair<std::u16string, std::u16string>> model; // name, value
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        auto name_of = [](uint32_t i) { return widen("n" + std::to_string(i)); };
        for (int step = 0; step < 3000; ++step) {
            const std::u16string name = name_of(next(60));
            if (indexed && step == 10) {
                value_of(store_, u"n0");
            }
            if (next(3) == 0) {
                auto it = std::find_if(model.begin(), model.end(), [&](auto &e) { return e.first == name; });
                EXPECT_EQ(cfg_remove(store_, name.c_str()), it != model.end() ? 1 : 0);
                if (it != model.end()) {
                    model.erase(it);
                }
            } else if (next(4) == 0) { // a duplicate line, as a load may bring
                const std::u16string l = name + u"=d" + widen(std::to_string(step));
                given(l);
                model.emplace_back(name, l.substr(name.size() + 1));
            } else {
                const std::u16string value = widen(std::to_string(step));
                ASSERT_EQ(cfg_set(store_, name.c_str(), value.c_str()), 0);
                auto it = std::find_if(model.begin(), model.end(), [&](auto &e) { return e.first == name; });
                if (it != model.end()) {
                    it->second = value;
                } else {
                    model.emplace_back(name, value);
                }
            }
            if (step % 50 == 0 || step > 2900) {
                for (uint32_t i = 0; i < 60; ++i) {
                    const std::u16string n = name_of(i);
                    auto it = std::find_if(model.begin(), model.end(), [&](auto &e) { return e.first == n; });
                    ASSERT_EQ(value_of(store_, n.c_str()), it != model.end() ? it->second : u"-")
                        << "step " << step << " name " << narrow(n);
                }
            }
        }
        Units want;
        for (const auto &[n, v] : model) {
            want.push_back(n + u"=" + v);
        }
        EXPECT_EQ(stored(store_), want);
        EXPECT_TRUE(lines().empty());
    }
}

// Removing needs no memory: without any for the index it walks the lines.
TEST_F(Cfg, RemoveWithoutMemory) {
    given(u"a=1\nb=2\na=3");
    kbtest::alloc_fail_at(1, true);
    const int r = cfg_remove(store_, u"a");
    kbtest::alloc_disarm();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(stored(store_), (Units{u"b=2", u"a=3"}));
    EXPECT_EQ(value_of(store_, u"a"), u"3");
    EXPECT_TRUE(lines().empty());
}

// A file changed and stored again keeps every line it had but the edited
// ones, byte for byte.
TEST_F(Cfg, EditedFileStoresEveryOtherLine) {
    const std::string in = file("in", "# settings\r\nport = 80\r\n\r\n  host=old  \r\n! end\r\nport=81\r\n");
    ASSERT_EQ(cfg_load(store_, in.c_str()), 0);
    ASSERT_EQ(cfg_set(store_, u"port", u"8080"), 0);
    ASSERT_EQ(cfg_set(store_, u"user", u"me"), 0);
    ASSERT_EQ(cfg_remove(store_, u"host"), 1);
    const std::string out = path("out");
    ASSERT_EQ(cfg_store(store_, out.c_str()), 0);
    EXPECT_EQ(read_file(out), "# settings\r\nport = 8080\r\n\r\n! end\r\nport=81\r\nuser=me\n");
    EXPECT_TRUE(lines().empty());
}

} // namespace
