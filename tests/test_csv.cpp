// CSV rows: one table of cases run over the byte string, the wide string
// and the stream input, then what only one input can show.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/csv.h>

#include "../src/csv_internal.h"
#include "support/capture.h"
#include "support/posix.h"

namespace {

using kbtest::line;
using Strings = std::vector<std::string>;

// ---- Running one row over any input ---------------------------------------

enum class Input { str, wcs, stream };

const char *input_name(Input in) {
    switch (in) {
    case Input::str:
        return "str";
    case Input::wcs:
        return "wcs";
    case Input::stream:
        return "stream";
    }
    return "?";
}

struct Free {
    void operator()(void *p) const { free(p); }
};
template <class T> using Heap = std::unique_ptr<T, Free>;

// A heap block of exactly n elements (malloc(0) for none), so that the
// address sanitizer catches a unit read or written past the end.
template <class T> Heap<T> exact(size_t n) {
    return Heap<T>(static_cast<T *>(malloc(n * sizeof(T))));
}

FILE *open_bytes(const std::string &text, char *storage) {
    if (text.empty()) {
        return fopen(kbtest::kNullDevice, "r");
    }
    memcpy(storage, text.data(), text.size());
    return kbtest::open_bytes(storage, text.size());
}

// What one call gave: the result, errno, the elements in row up to the
// first null slot (units narrowed back to bytes), and whether every slot
// after that is null and every element lies inside buf.
struct Got {
    int result = 0;
    int err = 0;
    Strings elems;
    bool tail_null = true;
    bool inside_buf = true;
    long stream_pos = -1; // bytes the stream gave up (stream input only)
};

template <class U> void collect(Got &g, U *buf, size_t buf_size, U **row, size_t row_size) {
    size_t s = 0;
    for (; s < row_size && row[s] != nullptr; ++s) {
        std::string e;
        U *p = row[s];
        if (p < buf || p >= buf + buf_size) {
            g.inside_buf = false;
            return;
        }
        for (; p < buf + buf_size && *p != U(0); ++p) {
            e.push_back(static_cast<char>(*p));
        }
        g.inside_buf = g.inside_buf && p < buf + buf_size;
        g.elems.push_back(e);
    }
    for (; s < row_size; ++s) {
        g.tail_null = g.tail_null && row[s] == nullptr;
    }
}

template <class U>
Got run_units(Input in, const std::string &text, size_t buf_size, size_t row_size, int sep,
              int flags) {
    Got g;
    auto buf = exact<U>(buf_size);
    auto row = exact<U *>(row_size);
    for (size_t s = 0; s < row_size; ++s) {
        row.get()[s] = buf.get(); // not null, so that the reset shows
    }
    if constexpr (sizeof(U) == 1) {
        auto src = exact<char>(text.size());
        if (in == Input::str) {
            memcpy(src.get(), text.data(), text.size());
            g.result = csv_row_parse_str(src.get(), text.size(), buf.get(), buf_size, row.get(),
                                         row_size, sep, flags);
            g.err = errno;
        } else {
            FILE *f = open_bytes(text, src.get());
            EXPECT_NE(f, nullptr);
            g.result = csv_row_fread(f, buf.get(), buf_size, row.get(), row_size, sep, flags);
            g.err = errno;
            g.stream_pos = ftell(f);
            fclose(f);
        }
    } else {
        auto src = exact<char16_t>(text.size());
        for (size_t n = 0; n < text.size(); ++n) {
            src.get()[n] = static_cast<unsigned char>(text[n]);
        }
        g.result = csv_row_parse_wcs(src.get(), text.size(), buf.get(), buf_size, row.get(),
                                     row_size, static_cast<char16_t>(sep), flags);
        g.err = errno;
    }
    collect(g, buf.get(), buf_size, row.get(), row_size);
    return g;
}

Got run(Input in, const std::string &text, size_t buf_size, size_t row_size, int sep,
        int flags) {
    if (in == Input::wcs) {
        return run_units<char16_t>(in, text, buf_size, row_size, sep, flags);
    }
    return run_units<char>(in, text, buf_size, row_size, sep, flags);
}

// ---- The shared table -------------------------------------------------------

enum class Fails { no, e2big, open_quote, unexpected_quote, bad_end_quote };

struct Case {
    const char *name;
    std::string text;
    int result;     // -1 when the call fails
    Strings elems;  // on failure: the elements finished before it
    Fails fails = Fails::no;
    int element = 0; // element number in the message
    int flags = 0;
    size_t buf_size = 64;
    size_t row_size = 8;
    int sep = ',';
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
void PrintTo(Input in, std::ostream *os) { *os << input_name(in); }

using namespace std::string_literals;

const Case cases[] = {
    {"EmptyInput", "", 0, {""}},
    {"EmptyLine", "\n", 1, {""}},
    {"ThreeElements", "a,b,c\n", 6, {"a", "b", "c"}, Fails::no, 0, 0, 7},
    {"RowFillingBufferExactly", "a,b,c\n", -1, {"a", "b", "c"}, Fails::e2big, 0, 0, 6},
    {"RowLongerThanBuffer", "abcdef,g\n", -1, {}, Fails::e2big, 0, 0, 4},
    {"ZeroBuffer", "a\n", -1, {}, Fails::e2big, 0, 0, 0},
    {"OneUnitForEmptyInput", "", 0, {""}, Fails::no, 0, 0, 1},
    {"OneUnitForEmptyLine", "\n", -1, {""}, Fails::e2big, 0, 0, 1},
    {"ZeroRowTakesNothing", "a,b\n", 0, {}, Fails::no, 0, 0, 64, 0},
    {"EmptyMiddle", "a,,b\n", 5, {"a", "", "b"}},
    {"SeparatorAtEndOfInput", "a,", 2, {"a", ""}},
    {"NoNewlineAtEnd", "a,bc", 4, {"a", "bc"}},
    {"OtherSeparatorIsContent", "a,b;c\n", 6, {"a,b", "c"}, Fails::no, 0, 0, 64, 8, ';'},
    {"TrimmedSpaces", "  a b  ,c\n", 10, {"a b", "c"}, Fails::no, 0, 1},
    {"UntrimmedSpaces", "  a b  ,c\n", 10, {"  a b  ", "c"}},
    {"TrimmedAtEndOfInput", "a  ", 3, {"a"}, Fails::no, 0, 1},
    {"OnlySpacesTrimmed", "   \n", 4, {""}, Fails::no, 0, 1},
    {"OnlySpacesUntrimmed", "   \n", 4, {"   "}},
    {"QuotedDoubledQuoteAndComma", "\"x\"\"y,z\"\n", 9, {"x\"y,z"}},
    {"QuotedNewlineIsContent", "\"a\nb\",c\n", 8, {"a\nb", "c"}},
    {"QuotedWhitespaceKeptWhenTrimming", "\" a \"\n", 6, {" a "}, Fails::no, 0, 1},
    {"EmptyQuoted", "\"\",x\n", 5, {"", "x"}},
    {"SpacesAroundQuotedTrimmed", "  \"x\"  ,\n", 9, {"x", ""}, Fails::no, 0, 1},
    {"SpacesAroundQuotedUntrimmed", "  \"x\"  ,\n", 9, {"x", ""}},
    // The dropped leading spaces were written before the quote came, and
    // the buffer counts every unit written.
    {"DroppedSpacesCountAgainstBuffer", "  \"x\",\n", 7, {"x", ""}, Fails::no, 0, 0, 6},
    {"DroppedSpacesFillBuffer", "  \"x\",\n", -1, {"x", ""}, Fails::e2big, 0, 0, 5},
    {"UnexpectedQuote", "ab\"c\n", -1, {}, Fails::unexpected_quote, 1},
    {"UnexpectedQuoteAfterSpace", "a \"b\n", -1, {}, Fails::unexpected_quote, 1},
    {"UnexpectedQuoteSecondElement", "a,b\"c\n", -1, {"a"}, Fails::unexpected_quote, 2},
    {"LetterAfterClosingQuote", "\"x\"y\n", -1, {}, Fails::bad_end_quote, 1},
    {"QuoteAfterSpaceAfterClosingQuote", "\"x\" \"\n", -1, {}, Fails::bad_end_quote, 1},
    {"BadEndQuoteThirdElement", "a,b,\"c\" d\n", -1, {"a", "b"}, Fails::bad_end_quote, 3},
    // The end of the input after a closing quote ends the row, as a newline
    // would, white space after the quote or not; inside the quotes it fails.
    {"QuotedThenEndOfInput", "\"x\"", 3, {"x"}},
    {"SecondQuotedThenEndOfInput", "a,\"b\"", 5, {"a", "b"}},
    {"QuotedSpacesThenEndOfInput", "a,\"x\"  ", 7, {"a", "x"}},
    {"EmptyQuotedThenEndOfInput", "\"\"", 2, {""}},
    {"DoubledQuoteThenEndOfInput", "\"x\"\"\"", 5, {"x\""}},
    // As for an unquoted element, the end of the input needs no unit to
    // spare: the terminator takes the last one.
    {"QuotedThenEndOfInputInExactBuffer", "\"ab\"", 4, {"ab"}, Fails::no, 0, 0, 3},
    {"QuotedThenEndOfInputFillingBuffer", "\"ab\"", -1, {}, Fails::e2big, 0, 0, 2},
    {"UnterminatedQuote", "\"x,y\n", -1, {}, Fails::open_quote},
    {"UnterminatedQuoteAtEndOfInput", "a,\"x", -1, {"a"}, Fails::open_quote},
    {"DoubledQuoteLeftOpenAtEndOfInput", "\"x\"\"", -1, {}, Fails::open_quote},
    {"QuotedThenNewline", "\"x\"\n", 4, {"x"}},
    {"RowArrayFullAtSeparator", "a,b,c,d\n", 4, {"a", "b"}, Fails::no, 0, 0, 64, 2},
    {"RowArrayFullAtEndOfInput", "a,b", 3, {"a", "b"}, Fails::no, 0, 0, 64, 2},
    {"OneSlot", "a,b\n", 2, {"a"}, Fails::no, 0, 0, 64, 1},
    // A separator that is white space still separates, at an element's
    // start too; other white space there is leading white space.
    {"TabSeparatorTrimmed", "a\t\tb\n", 5, {"a", "", "b"}, Fails::no, 0, 1, 64, 8, '\t'},
    {"TabSeparatorUntrimmed", "a\t\tb\n", 5, {"a", "", "b"}, Fails::no, 0, 0, 64, 8, '\t'},
    {"TabSeparatorFirst", "\tx\n", 3, {"", "x"}, Fails::no, 0, 1, 64, 8, '\t'},
    {"SpaceSeparatorUntrimmed", "a  b\n", 5, {"a", "", "b"}, Fails::no, 0, 0, 64, 8, ' '},
    {"SpaceSeparatorTabIsWhitespace", "a \t\"b\"\n", 7, {"a", "b"}, Fails::no, 0, 0, 64, 8,
     ' '},
    // The CR of a CRLF line end is in no element; any other CR is white
    // space as before, and content inside quotes.
    {"CrLfUntrimmed", "a,b\r\n", 5, {"a", "b"}},
    {"CrLfTrimmed", "a,b\r\n", 5, {"a", "b"}, Fails::no, 0, 1},
    {"CrLfAfterClosingQuote", "\"a\"\r\n", 5, {"a"}},
    {"CrLfEmptyLine", "\r\n", 2, {""}},
    {"CrLfAfterSeparator", "a,\r\n", 4, {"a", ""}},
    {"CrLfAfterSpaceUntrimmed", "a \r\n", 4, {"a "}},
    {"TwoCrsBeforeLfUntrimmed", "a\r\r\n", 4, {"a\r"}},
    {"CrThenSpaceBeforeLfUntrimmed", "a\r \n", 4, {"a\r "}},
    {"CrInsideElement", "a\rb\n", 4, {"a\rb"}},
    {"CrAtEndOfInputUntrimmed", "a\r", 2, {"a\r"}},
    {"CrInsideQuotesBeforeLf", "\"a\r\n\"\n", 6, {"a\r\n"}},
    {"CrInsideQuotesBeforeClosingQuote", "\"a\r\"\n", 5, {"a\r"}},
    // The CR was written before the LF came: it counts against the buffer.
    {"CrLfCountsAgainstBuffer", "ab\r\n", 4, {"ab"}, Fails::no, 0, 0, 5},
    {"CrLfFillsBuffer", "ab\r\n", -1, {"ab"}, Fails::e2big, 0, 0, 4},
    {"HighByteIsContent", "\xe9t\xe9,\xff\n", 6, {"\xe9t\xe9", "\xff"}},
    {"HighByteSeparator", "a\xe9" "b\n", 4, {"a", "b"}, Fails::no, 0, 0, 64, 8, 0xE9},
};

class CsvTable : public kbtest::Capture,
                 public ::testing::WithParamInterface<std::tuple<Input, Case>> {};

TEST_P(CsvTable, Row) {
    const auto &[in, c] = GetParam();
    const Got g = run(in, c.text, c.buf_size, c.row_size, c.sep, c.flags);
    EXPECT_EQ(g.result, c.result);
    EXPECT_EQ(g.elems, c.elems);
    EXPECT_TRUE(g.tail_null);
    EXPECT_TRUE(g.inside_buf);
    Strings want;
    int err = 0;
    switch (c.fails) {
    case Fails::no:
        break;
    case Fails::e2big:
        err = E2BIG;
        want = {line(E2BIG)};
        break;
    case Fails::open_quote:
        err = EILSEQ;
        want = {line(EILSEQ)};
        break;
    case Fails::unexpected_quote:
        err = EILSEQ;
        want = {line(EILSEQ, ": unexpected quote in element %d", c.element)};
        break;
    case Fails::bad_end_quote:
        err = EILSEQ;
        want = {line(EILSEQ, ": bad end quote in element %d", c.element)};
        break;
    }
    if (err != 0) {
        EXPECT_EQ(g.err, err);
    }
    EXPECT_EQ(lines(), want);
    // The stream gives up exactly the characters counted, none pushed back.
    if (in == Input::stream && c.result >= 0) {
        EXPECT_EQ(g.stream_pos, c.result);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllInputs, CsvTable,
    ::testing::Combine(::testing::Values(Input::str, Input::wcs, Input::stream),
                       ::testing::ValuesIn(cases)),
    [](const ::testing::TestParamInfo<CsvTable::ParamType> &info) {
        return std::string(input_name(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).name;
    });

// ---- A NUL byte ---------------------------------------------------------------

// In a string a NUL ends the input, as it ends any C string, and is counted.
// From a stream it can be neither content (elements are NUL-terminated) nor
// an end of the row that the next call would quietly go on from: the row
// fails, naming the element, with the NUL taken from the stream.
struct NulCase {
    const char *name;
    std::string text;
    int str_result;       // -1: the input ends inside quotes (bare EILSEQ)
    Strings str_elems;
    Strings stream_elems; // finished before the NUL
    int element;          // in the stream's report
    long stream_pos;      // bytes the stream gave up, the NUL included
};

void PrintTo(const NulCase &c, std::ostream *os) { *os << c.name; }

const NulCase nul_cases[] = {
    {"EndsRow", "a,b\0c,d\n"s, 4, {"a", "b"}, {"a"}, 2, 4},
    {"First", "\0a\n"s, 1, {""}, {}, 1, 1},
    {"AfterSeparator", "a,\0"s, 3, {"a", ""}, {"a"}, 2, 3},
    {"InsideQuotes", "\"a\0b\"\n"s, -1, {}, {}, 1, 3},
    {"AfterClosingQuote", "\"a\"\0,\n"s, 4, {"a"}, {}, 1, 4},
};

class CsvNul : public kbtest::Capture, public ::testing::WithParamInterface<NulCase> {};

TEST_P(CsvNul, EndsAStringFailsAStream) {
    const NulCase &c = GetParam();
    for (Input in : {Input::str, Input::wcs}) {
        SCOPED_TRACE(input_name(in));
        this->clear_lines();
        const Got g = run(in, c.text, 64, 8, ',', 0);
        EXPECT_EQ(g.result, c.str_result);
        EXPECT_EQ(g.elems, c.str_elems);
        if (c.str_result < 0) {
            EXPECT_EQ(g.err, EILSEQ);
            EXPECT_EQ(lines(), Strings{line(EILSEQ)});
        } else {
            EXPECT_TRUE(lines().empty());
        }
    }
    clear_lines();
    const Got g = run(Input::stream, c.text, 64, 8, ',', 0);
    EXPECT_EQ(g.result, -1);
    EXPECT_EQ(g.err, EILSEQ);
    EXPECT_EQ(g.elems, c.stream_elems);
    EXPECT_TRUE(g.tail_null);
    EXPECT_EQ(g.stream_pos, c.stream_pos);
    EXPECT_EQ(lines(), Strings{line(EILSEQ, ": NUL byte in element %d", c.element)});
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvNul, ::testing::ValuesIn(nul_cases),
                         [](const ::testing::TestParamInfo<NulCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- Walking a text row by row ----------------------------------------------

struct Row {
    int result;
    Strings elems;
    bool operator==(const Row &) const = default;
};

std::vector<Row> walk_string(Input in, const std::string &text, size_t row_size, int flags) {
    std::vector<Row> rows;
    size_t at = 0;
    for (;;) {
        const Got g = run(in, text.substr(at), 256, row_size, ',', flags);
        rows.push_back({g.result, g.elems});
        if (g.result <= 0) {
            return rows;
        }
        at += static_cast<size_t>(g.result);
    }
}

std::vector<Row> walk_stream(const std::string &text, size_t row_size, int flags) {
    std::vector<Row> rows;
    std::string storage = text;
    FILE *f = kbtest::open_bytes(storage.data(), storage.size());
    EXPECT_NE(f, nullptr);
    for (;;) {
        auto buf = exact<char>(256);
        auto row = exact<char *>(row_size);
        Got g;
        g.result = csv_row_fread(f, buf.get(), 256, row.get(), row_size, ',', flags);
        collect(g, buf.get(), 256, row.get(), row_size);
        rows.push_back({g.result, g.elems});
        if (g.result <= 0) {
            break;
        }
    }
    fclose(f);
    return rows;
}

class CsvWalk : public kbtest::Capture {};

TEST_F(CsvWalk, StringAndStreamGiveTheSameRows) {
    const std::string text = "name, age ,note\n"
                             "\"Smith, J\",42,\"said \"\"hi\"\"\"\n"
                             "\n"
                             "\"two\nlines\" , x\r\n"
                             "a,b,c,d,e\n"
                             "\xe9t\xe9,\0after nul\n"s
                             "last,row";
    const size_t nul_at = text.find('\0');
    for (size_t row_size : {size_t{8}, size_t{2}}) {
        for (int flags : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "row_size " << row_size << " flags " << flags);
            const auto by_str = walk_string(Input::str, text, row_size, flags);
            EXPECT_EQ(by_str, walk_string(Input::wcs, text, row_size, flags));
            EXPECT_GT(by_str.size(), 7u);
            EXPECT_EQ(by_str.back().result, 0);
            // The stream gives the same rows up to the one that the NUL
            // ends in a string; there it fails, keeping the elements
            // finished before the NUL.
            std::vector<Row> want_stream;
            size_t at = 0;
            for (const Row &r : by_str) {
                at += static_cast<size_t>(r.result);
                if (at > nul_at) {
                    Strings before(r.elems.begin(), r.elems.end() - 1);
                    want_stream.push_back({-1, before});
                    break;
                }
                want_stream.push_back(r);
            }
            EXPECT_EQ(walk_stream(text, row_size, flags), want_stream);
        }
    }
    // One walk spelled out, so that agreement is not agreement in error.
    const std::vector<Row> want = {
        {16, {"name", "age", "note"}},
        {28, {"Smith, J", "42", "said \"hi\""}},
        {1, {""}},
        {17, {"two\nlines", "x"}},
        {10, {"a", "b", "c", "d", "e"}},
        {5, {"\xe9t\xe9", ""}},
        {10, {"after nul"}},
        {8, {"last", "row"}},
        {0, {""}},
    };
    EXPECT_EQ(walk_string(Input::str, text, 8, 1), want);
    // Each stream walk failed once, at the NUL.
    EXPECT_EQ(lines().size(), 4u);
}

// ---- Wide units above a byte -----------------------------------------------

class CsvWide : public kbtest::Capture {};

TEST_F(CsvWide, UnitsAboveByteAreContentOrSeparator) {
    const char16_t src[] = u"\u263a\u00e9;\u2603x\u2603\n";
    const size_t len = sizeof src / sizeof src[0] - 1;
    auto buf = exact<char16_t>(16);
    auto row = exact<char16_t *>(4);
    EXPECT_EQ(csv_row_parse_wcs(src, len, buf.get(), 16, row.get(), 4, u'\u2603', 0), 7);
    EXPECT_EQ(std::u16string(row.get()[0]), u"\u263a\u00e9;");
    EXPECT_EQ(std::u16string(row.get()[1]), u"x");
    EXPECT_EQ(std::u16string(row.get()[2]), u"");
    EXPECT_EQ(row.get()[3], nullptr);
    // A unit that only matches the separator's low byte is content.
    EXPECT_EQ(csv_row_parse_wcs(u"a\u012cb\n", 4, buf.get(), 16, row.get(), 4, u',', 0), 4);
    EXPECT_EQ(std::u16string(row.get()[0]), u"a\u012cb");
    EXPECT_TRUE(lines().empty());
}

// ---- Streams ------------------------------------------------------------------

class CsvStream : public kbtest::Capture {};

TEST_F(CsvStream, RestOfLineStaysForNextCall) {
    std::string text = "a,b,c,d\ne\n";
    FILE *f = kbtest::open_bytes(text.data(), text.size());
    ASSERT_NE(f, nullptr);
    char buf[32];
    char *row[2];
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0), 4);
    EXPECT_STREQ(row[1], "b");
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0), 4);
    EXPECT_STREQ(row[0], "c");
    EXPECT_STREQ(row[1], "d");
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0), 2);
    EXPECT_STREQ(row[0], "e");
    EXPECT_EQ(row[1], nullptr);
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0), 0);
    EXPECT_STREQ(row[0], "");
    fclose(f);
}

// A stream that gives `data` in reads of at most `chunk` bytes, then fails
// every read with `err` (or, with err 0, ends).
struct Script {
    std::string data;
    size_t chunk;
    int err;
    size_t at = 0;
    int fail_reads = 1; // how many reads fail before the data resumes
};

[[maybe_unused]] ssize_t script_read(void *cookie, char *out, size_t n) {
    auto *s = static_cast<Script *>(cookie);
    if (s->at == s->data.size() || (s->at > 0 && s->fail_reads > 0 && s->err != 0)) {
        if (s->err != 0 && s->fail_reads > 0) {
            --s->fail_reads;
            errno = s->err;
            return -1;
        }
        return 0;
    }
    n = std::min({n, s->chunk, s->data.size() - s->at});
    memcpy(out, s->data.data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
}

FILE *open_script(Script &s) {
#ifdef _WIN32
    static_cast<void>(s);
    return nullptr; // kbtest::kNoFaultStreams
#else
    cookie_io_functions_t io{};
    io.read = script_read;
    return fopencookie(&s, "r", io);
#endif
}

TEST_F(CsvStream, ReadFailingMidRowReportsAndFails) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    Script s{"a,b", 3, EIO};
    FILE *f = open_script(s);
    ASSERT_NE(f, nullptr);
    auto buf = exact<char>(16);
    auto row = exact<char *>(4);
    EXPECT_EQ(csv_row_fread(f, buf.get(), 16, row.get(), 4, ',', 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(lines(), (Strings{line(EIO), ""}));
    EXPECT_STREQ(row.get()[0], "a");
    EXPECT_EQ(row.get()[1], nullptr);
    fclose(f);
}

TEST_F(CsvStream, WriteOnlyStreamFailsToRead) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoReadErrorOnWriteOnly);
    FILE *f = fopen(kbtest::kNullDevice, "w");
    ASSERT_NE(f, nullptr);
    char buf[8];
    char *row[2];
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(lines(), (Strings{line(EBADF), ""}));
    EXPECT_EQ(row[0], nullptr);
    fclose(f);
}

// The error indicator stays set after a failed read; reaching the end of
// input with it set fails again, and the failure carries an errno even
// though the last read left none.
TEST_F(CsvStream, StaleErrorIndicatorAtEndStillFailsWithErrno) {
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFaultStreams);
    Script s{"x,y\nz", 4, EIO};
    FILE *f = open_script(s);
    ASSERT_NE(f, nullptr);
    char buf[16];
    char *row[4];
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 4, ',', 0), 4);
    EXPECT_STREQ(row[1], "y");
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 4, ',', 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(ferror(f));
    clear_lines();
    // The script has no more failures: its data resumes, then it ends.
    errno = 0;
    EXPECT_EQ(csv_row_fread(f, buf, sizeof buf, row, 4, ',', 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(lines(), (Strings{line(EIO), ""}));
    EXPECT_EQ(row[0], nullptr);
    fclose(f);
}

// ---- Arguments ------------------------------------------------------------------

class CsvArgs : public kbtest::Capture {};

TEST_F(CsvArgs, NullPointersFailWithEinval) {
    char buf[8];
    char *row[2];
    char16_t wbuf[8];
    char16_t *wrow[2];
    const char16_t *wnull = nullptr;
    const char *a = "a";
    const char16_t *wa = u"a";
    const char *fmt = ": src=%p,buf=%p,row=%p";
    struct Call {
        int result;
        std::string line;
    };
    const Call calls[] = {
        {csv_row_parse_str(nullptr, 1, buf, 8, row, 2, ',', 0),
         line(EINVAL, fmt, nullptr, static_cast<void *>(buf), static_cast<void *>(row))},
        {csv_row_parse_str(a, 1, nullptr, 8, row, 2, ',', 0),
         line(EINVAL, fmt, static_cast<const void *>(a), nullptr, static_cast<void *>(row))},
        {csv_row_parse_str(a, 1, buf, 8, nullptr, 0, ',', 0),
         line(EINVAL, fmt, static_cast<const void *>(a), static_cast<void *>(buf), nullptr)},
        {csv_row_parse_wcs(wnull, 1, wbuf, 8, wrow, 2, u',', 0),
         line(EINVAL, fmt, nullptr, static_cast<void *>(wbuf), static_cast<void *>(wrow))},
        {csv_row_parse_wcs(wa, 1, nullptr, 0, wrow, 2, u',', 0),
         line(EINVAL, fmt, static_cast<const void *>(wa), nullptr, static_cast<void *>(wrow))},
        {csv_row_parse_wcs(wa, 1, wbuf, 8, nullptr, 2, u',', 0),
         line(EINVAL, fmt, static_cast<const void *>(wa), static_cast<void *>(wbuf), nullptr)},
        {csv_row_fread(nullptr, buf, 8, row, 2, ',', 0),
         line(EINVAL, ": stream=%p,buf=%p,row=%p", nullptr, static_cast<void *>(buf),
              static_cast<void *>(row))},
        {csv_row_fread(stdin, nullptr, 8, row, 2, ',', 0),
         line(EINVAL, ": stream=%p,buf=%p,row=%p", static_cast<void *>(stdin), nullptr,
              static_cast<void *>(row))},
        {csv_row_fread(stdin, buf, 8, nullptr, 2, ',', 0),
         line(EINVAL, ": stream=%p,buf=%p,row=%p", static_cast<void *>(stdin),
              static_cast<void *>(buf), nullptr)},
    };
    ASSERT_EQ(lines().size(), std::size(calls));
    for (size_t n = 0; n < std::size(calls); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(calls[n].result, -1);
        EXPECT_EQ(lines()[n], calls[n].line);
    }
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(CsvArgs, NullSourceOfLengthZeroIsEmptyInput) {
    char buf[4];
    char *row[2] = {buf, buf};
    EXPECT_EQ(csv_row_parse_str(nullptr, 0, buf, 4, row, 2, ',', 0), 0);
    EXPECT_STREQ(row[0], "");
    EXPECT_EQ(row[1], nullptr);
    char16_t wbuf[4];
    char16_t *wrow[1] = {nullptr};
    EXPECT_EQ(csv_row_parse_wcs(nullptr, 0, wbuf, 4, wrow, 1, u',', 0), 0);
    EXPECT_EQ(wrow[0], wbuf);
    EXPECT_EQ(wbuf[0], u'\0');
    EXPECT_TRUE(lines().empty());
}

// The result is an int: a row of more characters than INT_MAX cannot be
// told to the caller and fails instead of giving a wrapped count.
TEST_F(CsvArgs, CountBeyondIntFails) {
    using namespace kb::csv;
    EXPECT_EQ(finish_call({Outcome::row, 1}, size_t{INT_MAX}, 0), INT_MAX);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(finish_call({Outcome::row, 1}, size_t{INT_MAX} + 1, 0), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(lines(), Strings{line(EOVERFLOW)});
}

// ---- Dialects -------------------------------------------------------------------

// One row through the dialect readers of a byte string and a stream (the
// wide string has a test of its own: its mark is one unit).
struct DialectCase {
    const char *name;
    std::string text;
    csv_options opt;
    int result;
    Strings elems;
    std::string report = ""; // the report line when the call fails
    size_t buf_size = 64;
    size_t row_size = 8;
};

void PrintTo(const DialectCase &c, std::ostream *os) { *os << c.name; }

const DialectCase dialect_cases[] = {
    // Without quoting, a quote is content wherever it stands.
    {"NoQuoteTabs", "a\t\"b\t c\"d\n", {'\t', 0, CSV_NO_QUOTE}, 10, {"a", "\"b", " c\"d"}},
    {"NoQuoteTrimmed", " \"x\" ,y\n", {0, 0, CSV_NO_QUOTE | CSV_TRIM}, 8, {"\"x\"", "y"}},
    {"NoQuoteCrLf", "\"a\"\r\n", {0, 0, CSV_NO_QUOTE}, 5, {"\"a\""}},
    {"NoQuoteLoneQuote", "\"\n", {0, 0, CSV_NO_QUOTE}, 2, {"\""}},
    // Another quote character takes the place of '"'.
    {"SingleQuote", "'a,b','it''s'\n", {0, '\'', 0}, 14, {"a,b", "it's"}},
    {"DoubleQuoteIsContent", "a\"b,'c'\n", {0, '\'', 0}, 8, {"a\"b", "c"}},
    {"SingleQuoteUnexpected", "a'b\n", {0, '\'', 0}, -1, {},
     line(EILSEQ, ": unexpected quote in element %d", 1)},
    {"NullOptions", "a,\"b\"\n", {}, 6, {"a", "b"}},
    // The mark is skipped and counted; anything short of it is content.
    {"Bom", "\xEF\xBB\xBF" "a,b\n", {0, 0, CSV_SKIP_BOM}, 7, {"a", "b"}},
    {"BomKeptWithoutFlag", "\xEF\xBB\xBF" "a\n", {}, 5, {"\xEF\xBB\xBF" "a"}},
    {"BomThenQuoted", "\xEF\xBB\xBF\"a\"\n", {0, 0, CSV_SKIP_BOM}, 7, {"a"}},
    {"BomOnly", "\xEF\xBB\xBF", {0, 0, CSV_SKIP_BOM}, 3, {""}},
    {"BomAtLaterPlace", "a\xEF\xBB\xBF\n", {0, 0, CSV_SKIP_BOM}, 5, {"a\xEF\xBB\xBF"}},
    {"PartBom", "\xEF\xBBx,y\n", {0, 0, CSV_SKIP_BOM}, 6, {"\xEF\xBBx", "y"}},
    {"PartBomAtEnd", "\xEF\xBB", {0, 0, CSV_SKIP_BOM}, 2, {"\xEF\xBB"}},
    {"PartBomNewline", "\xEF\n", {0, 0, CSV_SKIP_BOM}, 2, {"\xEF"}},
    {"PartBomFillsBuffer", "\xEF\xBBx\n", {0, 0, CSV_SKIP_BOM}, -1, {}, line(E2BIG), 2},
    // A row that can take nothing takes no mark either: a stream keeps it.
    {"BomNoSlot", "\xEF\xBB\xBF" "a\n", {0, 0, CSV_SKIP_BOM}, 0, {}, "", 64, 0},
    {"PartBomNoSlot", "\xEF" "a\n", {0, 0, CSV_SKIP_BOM}, 0, {}, "", 64, 0},
    {"BomThenFullRow", "\xEF\xBB\xBF" "a,b,c\n", {0, 0, CSV_SKIP_BOM}, 5, {"a"}, "", 64, 1},
    // A separator that is a unit of the mark leaves no mark to skip.
    {"SeparatorInBom", "\xEF\xBB\xBF", {0xBB, 0, CSV_SKIP_BOM}, 3, {"\xEF", "\xBF"}},
    {"SeparatorIsBomStart", "\xEF\xBB\xBF" "a\n", {0xEF, 0, CSV_SKIP_BOM}, 1, {""}, "", 64, 1},
};

class CsvDialect : public kbtest::Capture,
                   public ::testing::WithParamInterface<std::tuple<bool, DialectCase>> {};

TEST_P(CsvDialect, Row) {
    const auto &[stream, c] = GetParam();
    auto buf = exact<char>(c.buf_size);
    auto row = exact<char *>(c.row_size);
    auto src = exact<char>(c.text.size());
    int result;
    long pos = -1;
    if (stream) {
        FILE *f = open_bytes(c.text, src.get());
        ASSERT_NE(f, nullptr);
        result = csv_row_fread_opt(f, buf.get(), c.buf_size, row.get(), c.row_size, &c.opt);
        pos = ftell(f);
        fclose(f);
    } else {
        memcpy(src.get(), c.text.data(), c.text.size());
        const csv_options *opt = c.opt.sep || c.opt.quote || c.opt.flags ? &c.opt : nullptr;
        result = csv_row_parse_str_opt(src.get(), c.text.size(), buf.get(), c.buf_size, row.get(),
                                       c.row_size, opt);
    }
    Got g;
    collect(g, buf.get(), c.buf_size, row.get(), c.row_size);
    EXPECT_EQ(result, c.result);
    if (c.result >= 0) {
        EXPECT_EQ(g.elems, c.elems);
        EXPECT_TRUE(lines().empty());
        if (stream) {
            EXPECT_EQ(pos, c.result); // nothing read past the row
        }
    } else {
        EXPECT_EQ(lines(), Strings{c.report});
    }
}

INSTANTIATE_TEST_SUITE_P(
    StrAndStream, CsvDialect,
    ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(dialect_cases)),
    [](const ::testing::TestParamInfo<CsvDialect::ParamType> &info) {
        return std::string(std::get<0>(info.param) ? "stream_" : "str_") +
               std::get<1>(info.param).name;
    });

class CsvDialectArgs : public kbtest::Capture {};

TEST_F(CsvDialectArgs, WideMarkIsOneUnit) {
    char16_t buf[16];
    char16_t *row[4];
    const csv_options bom{0, 0, CSV_SKIP_BOM};
    EXPECT_EQ(csv_row_parse_wcs_opt(u"\uFEFFa;b\n", 5, buf, 16, row, 4, &bom), 5);
    EXPECT_EQ(std::u16string(row[0]), u"a;b");
    // The UTF-8 bytes of the mark, one unit each, are content.
    EXPECT_EQ(csv_row_parse_wcs_opt(u"\u00EF\u00BB\u00BFx", 4, buf, 16, row, 4, &bom), 4);
    EXPECT_EQ(std::u16string(row[0]), u"\u00EF\u00BB\u00BFx");
    const csv_options wide{0x2603, 0x263A, 0};
    EXPECT_EQ(csv_row_parse_wcs_opt(u"\u263Aa\u2603\u263A\u2603b", 6, buf, 16, row, 4, &wide), 6);
    EXPECT_EQ(std::u16string(row[0]), u"a\u2603");
    EXPECT_EQ(std::u16string(row[1]), u"b");
    // The writer quotes a first element that begins with the mark.
    char16_t mark[] = u"\uFEFFx";
    char16_t *marked[] = {mark, mark};
    EXPECT_EQ(csv_row_write_wcs(buf, 16, marked, 2, nullptr), 8);
    EXPECT_EQ(std::u16string(buf), u"\"\uFEFFx\",\uFEFFx\n");
    EXPECT_TRUE(lines().empty());
}

// What a stream gave while no mark was found goes through the machine as
// any byte does: a NUL among it fails the row there.
TEST_F(CsvDialectArgs, NulAfterPartOfAMark) {
    const csv_options bom{0, 0, CSV_SKIP_BOM};
    char text[] = "\xEF\0x\n";
    FILE *f = kbtest::open_bytes(text, 4);
    ASSERT_NE(f, nullptr);
    char buf[16];
    char *row[4];
    EXPECT_EQ(csv_row_fread_opt(f, buf, 16, row, 4, &bom), -1);
    EXPECT_EQ(lines(), Strings{line(EILSEQ, ": NUL byte in element %d", 1)});
    EXPECT_EQ(csv_row_fread_opt(f, buf, 16, row, 4, nullptr), 2);
    EXPECT_STREQ(row[0], "x");
    fclose(f);
}

TEST_F(CsvDialectArgs, OptionsThatDescribeNoDialectFail) {
    const csv_options bad[] = {
        {'\n', 0, 0},         {0, '\n', 0},          {';', ';', 0},
        {0, ' ', 0},          {0, '\t', 0},          {256, 0, 0},
        {-1, 0, 0},           {0, 0, 0x100},         {0, 0, CSV_NO_QUOTE | CSV_QUOTE_ALL},
    };
    char buf[8];
    char *row[2];
    char16_t wbuf[8];
    char16_t *wrow[2];
    for (const csv_options &o : bad) {
        SCOPED_TRACE(testing::Message() << o.sep << " " << o.quote << " " << o.flags);
        this->clear_lines();
        EXPECT_EQ(csv_row_parse_str_opt("a", 1, buf, 8, row, 2, &o), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(lines(), Strings{line(EINVAL, ": sep=%d,quote=%d,flags=%#x", o.sep, o.quote, o.flags)});
        EXPECT_EQ(csv_row_fread_opt(stdin, buf, 8, row, 2, &o), -1);
        char *const one[] = {buf};
        EXPECT_EQ(csv_row_write_str(buf, 8, one, 1, &o), -1);
    }
    // A wide unit is no byte; a unit beyond 16 bits is none.
    const csv_options wide_sep{0x2603, 0, 0};
    EXPECT_EQ(csv_row_parse_str_opt("a", 1, buf, 8, row, 2, &wide_sep), -1);
    EXPECT_EQ(csv_row_parse_wcs_opt(u"a", 1, wbuf, 8, wrow, 2, &wide_sep), 1);
    const csv_options beyond{0x10000, 0, 0};
    EXPECT_EQ(csv_row_parse_wcs_opt(u"a", 1, wbuf, 8, wrow, 2, &beyond), -1);
    // Without quoting, the quote character is no matter.
    const csv_options unquoted{';', ';', CSV_NO_QUOTE};
    EXPECT_EQ(csv_row_parse_str_opt("a;b", 3, buf, 8, row, 2, &unquoted), 3);
}

// ---- Writing --------------------------------------------------------------------

std::u16string widen(const std::string &s) {
    std::u16string w;
    for (unsigned char c : s) {
        w.push_back(c);
    }
    return w;
}

struct WriteCase {
    const char *name;
    Strings row;
    csv_options opt;
    std::string text; // what is written, or the report when it fails
    bool fails = false;
    bool bytes_only = false; // the wide writer's mark is another
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

const WriteCase write_cases[] = {
    {"Plain", {"a", "b"}, {}, "a,b\n"},
    {"Separator", {"a,b", "c"}, {}, "\"a,b\",c\n"},
    {"QuotesDoubled", {"say \"hi\"", "\""}, {}, "\"say \"\"hi\"\"\",\"\"\"\"\n"},
    {"LineEndsInside", {"a\nb", "c\rd"}, {}, "\"a\nb\",\"c\rd\"\n"},
    {"EdgeWhiteSpace", {" a", "b\t", "c d", "\v"}, {}, "\" a\",\"b\t\",c d,\"\v\"\n"},
    {"LoneEmptyElement", {""}, {}, "\"\"\n"},
    {"EmptyElements", {"", ""}, {}, ",\n"},
    {"MarkFirst", {"\xEF\xBB\xBFx", "\xEF\xBB\xBFy"}, {}, "\"\xEF\xBB\xBFx\",\xEF\xBB\xBFy\n", false,
     true},
    {"HighBytes", {"\xe9t\xe9", "\xff"}, {}, "\xe9t\xe9,\xff\n"},
    {"QuoteAll", {"a", ""}, {0, 0, CSV_QUOTE_ALL}, "\"a\",\"\"\n"},
    {"CrLf", {"a", "b"}, {0, 0, CSV_CRLF}, "a,b\r\n"},
    {"Semicolon", {"a,b", "c;d"}, {';', 0, 0}, "a,b;\"c;d\"\n"},
    {"Tab", {"a b", "c\td"}, {'\t', 0, 0}, "a b\t\"c\td\"\n"},
    {"OtherQuote", {"it's", "say \"x\""}, {0, '\'', 0}, "'it''s',say \"x\"\n"},
    {"NoQuote", {"a\"b", "c", "", "d\xEF"}, {'\t', 0, CSV_NO_QUOTE}, "a\"b\tc\t\td\xEF\n"},
    {"NoQuoteLoneEmpty", {""}, {0, 0, CSV_NO_QUOTE}, "\n"},
    {"NoQuoteSeparator", {"a", "b\tc"}, {'\t', 0, CSV_NO_QUOTE},
     line(EILSEQ, ": element %d needs quotes", 2), true},
    {"NoQuoteWhiteSpace", {" a"}, {0, 0, CSV_NO_QUOTE}, line(EILSEQ, ": element %d needs quotes", 1),
     true},
    {"NoQuoteCr", {"a", "b", "c\r"}, {0, 0, CSV_NO_QUOTE},
     line(EILSEQ, ": element %d needs quotes", 3), true},
};

class CsvWrite : public kbtest::Capture, public ::testing::WithParamInterface<WriteCase> {};

// Each case through the three writers: into a byte buffer (measured first,
// then into a buffer of exactly its size and a NUL), into a wide buffer,
// and to a stream; and read back.
TEST_P(CsvWrite, Row) {
    const WriteCase &c = GetParam();
    std::vector<char *> row;
    std::vector<std::u16string> wide;
    for (const std::string &e : c.row) {
        row.push_back(const_cast<char *>(e.c_str()));
        wide.push_back(widen(e));
    }
    std::vector<char16_t *> wrow;
    for (std::u16string &e : wide) {
        wrow.push_back(e.data());
    }
    row.push_back(nullptr); // the slot after the last element may be null
    wrow.push_back(nullptr);
    const size_t n = row.size();
    const int want = c.fails ? -1 : static_cast<int>(c.text.size());
    const Strings reports = c.fails ? Strings{c.text} : Strings{};

    EXPECT_EQ(csv_row_write_str(nullptr, 0, row.data(), n, &c.opt), want);
    EXPECT_EQ(lines(), reports);
    clear_lines();
    const size_t size = c.text.size() + 1;
    auto buf = exact<char>(size);
    EXPECT_EQ(csv_row_write_str(buf.get(), size, row.data(), n, &c.opt), want);
    EXPECT_EQ(lines(), reports);
    clear_lines();
    auto wbuf = exact<char16_t>(size);
    if (!c.bytes_only) {
        EXPECT_EQ(csv_row_write_wcs(wbuf.get(), size, wrow.data(), n, &c.opt), want);
    }
    kbtest::MemoryOut sink;
    ASSERT_NE(sink.stream(), nullptr);
    EXPECT_EQ(csv_row_write(sink.stream(), row.data(), n, &c.opt), want);
    const std::string mem = sink.take();
    if (c.fails) {
        EXPECT_EQ(buf.get()[0], '\0');
        EXPECT_EQ(wbuf.get()[0], u'\0');
        EXPECT_EQ(mem.size(), 0u);
        return;
    }
    EXPECT_EQ(std::string(buf.get()), c.text);
    if (!c.bytes_only) {
        EXPECT_EQ(std::u16string(wbuf.get()), widen(c.text));
    }
    EXPECT_EQ(mem, c.text);
    EXPECT_TRUE(lines().empty());
    // The NUL needs its unit too.
    EXPECT_EQ(csv_row_write_str(buf.get(), size - 1, row.data(), n, &c.opt), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(lines(), Strings{line(E2BIG)});
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvWrite, ::testing::ValuesIn(write_cases),
                         [](const ::testing::TestParamInfo<WriteCase> &info) {
                             return std::string(info.param.name);
                         });

// Rows made at random from the units that matter (separators, quotes,
// white space, line ends, the units of a mark, others), in many dialects:
// what is written reads back as the row, with trimming and without, from a
// string and from a stream holding all the rows one after another.
template <class U> class CsvRoundTrip : public kbtest::Capture {};
using Units = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(CsvRoundTrip, Units);

TYPED_TEST(CsvRoundTrip, WhatIsWrittenReadsBack) {
    using U = TypeParam;
    using Str = std::basic_string<U>;
    constexpr bool bytes = sizeof(U) == 1;
    static const int32_t alphabet[] = {
        ',', ';', '\t', ' ', '"', '\'', '\r', '\n', '\v', 'a', 'b', 0xEF, 0xBB, 0xBF, 0xE9,
        bytes ? 'c' : 0xFEFF, bytes ? 'd' : 0x2603, bytes ? 0xFF : 0xFFFF,
    };
    const csv_options dialects[] = {
        {},
        {';', 0, 0},
        {'\t', 0, CSV_CRLF},
        {' ', '\'', 0},
        {0, 0, CSV_QUOTE_ALL},
        {'\t', 0, CSV_NO_QUOTE},
        {0xE9, 0xEF, 0},
        {bytes ? 0xBB : 0x2603, bytes ? 0xFF : 0xFEFF, 0},
    };
    std::mt19937 rng(2027);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    for (const csv_options &d : dialects) {
        SCOPED_TRACE(testing::Message() << "sep " << d.sep << " quote " << d.quote << " flags "
                                        << d.flags);
        std::vector<std::vector<Str>> written;
        Str all;
        size_t refused = 0;
        for (int r = 0; r < 3000; ++r) {
            std::vector<Str> row(1 + pick(5));
            for (Str &e : row) {
                for (size_t len = pick(7); len > 0; --len) {
                    e.push_back(static_cast<U>(alphabet[pick(std::size(alphabet))]));
                }
            }
            std::vector<U *> ptrs;
            for (Str &e : row) {
                ptrs.push_back(e.data());
            }
            U out[128];
            int n;
            if constexpr (bytes) {
                n = csv_row_write_str(out, std::size(out), ptrs.data(), ptrs.size(), &d);
            } else {
                n = csv_row_write_wcs(out, std::size(out), ptrs.data(), ptrs.size(), &d);
            }
            if (n < 0) {
                // Only a dialect without quotes refuses an element.
                ASSERT_EQ(errno, EILSEQ);
                ASSERT_TRUE(d.flags & CSV_NO_QUOTE);
                ++refused;
                continue;
            }
            all.append(out, static_cast<size_t>(n));
            written.push_back(row);
            for (unsigned trim : {0u, unsigned{CSV_TRIM}}) {
                csv_options back = d;
                back.flags |= trim | CSV_SKIP_BOM;
                U buf[256];
                U *slots[8];
                int m;
                if constexpr (bytes) {
                    m = csv_row_parse_str_opt(out, static_cast<size_t>(n), buf, 256, slots, 8, &back);
                } else {
                    m = csv_row_parse_wcs_opt(out, static_cast<size_t>(n), buf, 256, slots, 8, &back);
                }
                ASSERT_EQ(m, n);
                std::vector<Str> got;
                for (size_t s = 0; s < 8 && slots[s] != nullptr; ++s) {
                    got.emplace_back(slots[s]);
                }
                ASSERT_EQ(got, row) << "trim " << trim;
            }
        }
        EXPECT_GT(written.size(), d.flags & CSV_NO_QUOTE ? 300u : 1000u);
        if (d.flags & CSV_NO_QUOTE) {
            EXPECT_GT(refused, 0u);
        }
        if constexpr (bytes) {
            // All the rows in one stream, read one after another.
            FILE *f = kbtest::open_bytes(all.data(), all.size());
            ASSERT_NE(f, nullptr);
            char buf[256];
            char *slots[8];
            for (const auto &row : written) {
                ASSERT_GT(csv_row_fread_opt(f, buf, 256, slots, 8, &d), 0);
                std::vector<Str> got;
                for (size_t s = 0; s < 8 && slots[s] != nullptr; ++s) {
                    got.emplace_back(slots[s]);
                }
                ASSERT_EQ(got, row);
            }
            EXPECT_EQ(csv_row_fread_opt(f, buf, 256, slots, 8, &d), 0);
            fclose(f);
        }
        EXPECT_TRUE(this->lines().empty() || (d.flags & CSV_NO_QUOTE));
        this->clear_lines();
    }
}

class CsvWriteArgs : public kbtest::Capture {};

TEST_F(CsvWriteArgs, BadArgumentsFailWithEinval) {
    char a[] = "a";
    char *row[] = {a, nullptr};
    char *empty[] = {nullptr};
    char buf[8] = "x";
    EXPECT_EQ(csv_row_write(nullptr, row, 1, nullptr), -1);
    EXPECT_EQ(csv_row_write(stdout, nullptr, 1, nullptr), -1);
    EXPECT_EQ(csv_row_write(stdout, row, 0, nullptr), -1);
    EXPECT_EQ(csv_row_write_str(buf, 8, empty, 1, nullptr), -1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(csv_row_write_str(nullptr, 8, row, 1, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(lines(), (Strings{line(EINVAL, ": stream=%p", nullptr),
                                line(EINVAL, ": row=%p,row_size=%zu", nullptr, size_t{1}),
                                line(EINVAL, ": row=%p,row_size=%zu", static_cast<void *>(row), size_t{0}),
                                line(EINVAL, ": row=%p,row_size=%zu", static_cast<void *>(empty), size_t{1}),
                                line(EINVAL, ": buf=%p,buf_size=%zu", nullptr, size_t{8})}));
}

// A row array that a reader filled, null slots and all, is written as it
// stands.
TEST_F(CsvWriteArgs, ReadersRowIsWrittenAsItStands) {
    const char text[] = "  \"a,b\" , \"c\"\"\" \n";
    char buf[32];
    char *row[6];
    ASSERT_EQ(csv_row_parse_str(text, sizeof text - 1, buf, 32, row, 6, ',', 1),
              static_cast<int>(sizeof text - 1));
    ASSERT_EQ(row[2], nullptr);
    char out[32];
    EXPECT_EQ(csv_row_write_str(out, 32, row, 6, nullptr), 12);
    EXPECT_STREQ(out, "\"a,b\",\"c\"\"\"\n");
}

// A row that fits the stream's buffer fails at the flush: the failure is
// still this call's (the write sweep points the writer at the rest).
TEST_F(CsvWriteArgs, FailureThatOnlyTheFlushMeetsIsReported) {
    char small[] = "a";
    char *row[] = {small};
    // Success leaves errno as it was.
    FILE *f = fopen(kbtest::kNullDevice, "w");
    ASSERT_NE(f, nullptr);
    errno = 1234;
    EXPECT_EQ(csv_row_write(f, row, 1, nullptr), 2);
    EXPECT_EQ(errno, 1234);
    fclose(f);
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    f = fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    errno = 0;
    EXPECT_EQ(csv_row_write(f, row, 1, nullptr), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(lines(), Strings{line(ENOSPC)});
    fclose(f);
}

} // namespace
