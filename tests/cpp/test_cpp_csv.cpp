// CSV rows by range-for: text in memory (bytes and 16-bit units), streams
// and files, options, line numbers, rows past the reader's first buffers,
// and failed rows.
#include <cerrno>
#include <string>
#include <vector>

#include "quiet.h"
#include "support/posix.h"

namespace {

using kbcpp::Quiet;
using kbcpp::temp_file;
using Csv = Quiet;
using Rows = std::vector<std::vector<std::string>>;
using namespace std::string_literals;

// Drains the reader by range-for and copies each element into a string of its own, so the result
// no longer depends on the reader. The reader is used up by the call, and a failed row throws out
// of the loop, which loses the rows gathered so far.
template <class R> Rows all_rows(R &reader) {
    Rows out;
    for (const auto &row : reader) {
        std::vector<std::string> r;
        for (const auto &e : row) {
            r.emplace_back(e.begin(), e.end());
        }
        out.push_back(r);
    }
    return out;
}

// Each case builds a new reader from its text and options and compares the whole list of rows. Two
// separators alone make three empty elements, while an empty text makes no row at all instead of a
// row with one empty element.
TEST_F(Csv, RowsOfTextWithOptions) {
    const struct {
        const char *what;
        std::string text;
        kitbag::csv::options opt;
        Rows want;
    } cases[] = {
        {"plain", "a,b\nc,d\n", {}, {{"a", "b"}, {"c", "d"}}},
        {"quotes", "\"x,y\",\"say \"\"hi\"\"\"\n", {}, {{"x,y", "say \"hi\""}}},
        {"crlf", "a,b\r\nc,d\r\n", {}, {{"a", "b"}, {"c", "d"}}},
        {"no final newline", "a,\"b\"", {}, {{"a", "b"}}},
        {"empty elements", ",,\n", {}, {{"", "", ""}}},
        {"separator", "a;b,c\n", {u';'}, {{"a", "b,c"}}},
        {"trim", " a , b \n", {u',', true}, {{"a", "b"}}},
        {"no trim", " a , b \n", {}, {{" a ", " b "}}},
        {"tab separator", "a\t\tb\n", {u'\t'}, {{"a", "", "b"}}},
        {"empty text", "", {}, {}},
    };
    for (const auto &c : cases) {
        kitbag::csv::reader r(c.text, c.opt);
        EXPECT_EQ(all_rows(r), c.want) << c.what;
    }
}

// The first row is 13889 bytes long in 3000 elements, and the second is a single element of 100002
// characters, so both the row's text and its list of elements have to grow without losing anything
// already read.
TEST_F(Csv, RowsPastTheFirstBuffersAreWhole) {
    std::string wide_row;
    for (int i = 0; i < 3000; ++i) {
        // The comma goes before every number but the first, so the row has exactly 3000 elements
        // and no empty one at its end.
        wide_row += (i ? "," : "") + std::to_string(i);
    }
    const std::string long_element(100000, 'z');
    // The line break before q lies inside the quotes and belongs to the element; that is why three
    // rows are expected below and not four.
    const std::string text = wide_row + "\n\"" + long_element + "\nq\"\nend\n";
    for (int from_stream = 0; from_stream < 2; ++from_stream) {
        temp_file f(text);
        Rows rows;
        if (from_stream) {
            auto r = kitbag::csv::reader::open(f.path());
            rows = all_rows(r);
        } else {
            kitbag::csv::reader r(text);
            rows = all_rows(r);
        }
        const char *what = from_stream ? "stream" : "text";
        ASSERT_EQ(rows.size(), 3u) << what;
        ASSERT_EQ(rows[0].size(), 3000u) << what;
        EXPECT_EQ(rows[0][2999], "2999") << what;
        EXPECT_EQ(rows[1][0], long_element + "\nq") << what;
        EXPECT_EQ(rows[2][0], "end") << what;
    }
}

// A stream is read to the end of the row and no further, so the caller can
// go on with what follows it, however long the row.
TEST_F(Csv, StreamKeepsWhatFollowsTheRow) {
    // Two line breaks, one after the other, sit inside the quotes, so the row ends only at the
    // newline after b, at byte 5008.
    const std::string quoted_lines = "\"" + std::string(5000, 'x') + "\n\ny\",b\n";
    temp_file f(quoted_lines + "rest\n");
    // Binary mode keeps the position that ftell gives equal to a count of bytes, also where text
    // mode would translate line ends.
    FILE *stream = std::fopen(f.path().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    kitbag::csv::reader r(stream);
    ASSERT_TRUE(r.next());
    EXPECT_EQ(r.current().size(), 2u);
    // The position must be that of the r in "rest": had the reader taken a block ahead, it would
    // be greater than 5008.
    EXPECT_EQ(std::ftell(stream), static_cast<long>(quoted_lines.size()));
    // The reader is still alive here and is destroyed after the close, so its destructor must
    // leave a stream it was handed alone.
    std::fclose(stream);
}
TEST_F(Csv, NumbersAndLinesOfRows) {
    const std::string text = "a\n\"two\nlines\",b\nc\n";
    for (int from_stream = 0; from_stream < 2; ++from_stream) {
        temp_file f(text);
        std::vector<std::pair<size_t, size_t>> seen;
        auto check = [&](auto &reader) {
            for (const auto &row : reader) {
                seen.emplace_back(row.number(), row.line());
            }
        };
        if (from_stream) {
            auto r = kitbag::csv::reader::open(f.path());
            check(r);
        } else {
            kitbag::csv::reader r(text);
            check(r);
        }
        EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{{1, 1}, {2, 2}, {3, 4}}))
            << (from_stream ? "stream" : "text");
    }
}

TEST_F(Csv, SixteenBitTextAndStreams) {
    kitbag::csv::u16reader r(std::u16string_view(u"\u00E9,\u20AC\n"));
    std::vector<std::u16string> got;
    for (const auto &row : r) {
        for (std::u16string_view e : row) {
            got.emplace_back(e);
        }
    }
    EXPECT_EQ(got, (std::vector<std::u16string>{u"\u00E9", u"\u20AC"}));

    FILE *f = std::tmpfile();
    std::fputs("x;y\nz\n", f);
    // The stream was just written to; the rewind both goes back to the start and allows the switch
    // from writing to reading.
    std::rewind(f);
    kitbag::csv::reader s(f, {u';'});
    EXPECT_EQ(all_rows(s), (Rows{{"x", "y"}, {"z"}}));
    std::fclose(f); // the stream stays the caller's
}

// The second row has a quote in the middle of an unquoted element. The row before it is delivered
// as usual, the failure is thrown when the loop moves on, and the row "f" is never given.
TEST_F(Csv, AFailedRowEndsTheReading) {
    const std::string text = "a,b\nc,d\"e\nf\n";
    kitbag::csv::reader r(text);
    Rows got;
    try {
        for (const auto &row : r) {
            // Only the first element of a row is kept, so the good row "a,b" shows up below as
            // {"a"}.
            got.push_back({std::string(row[0])});
        }
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), EILSEQ);
        ASSERT_EQ(e.reports().size(), 1u);
        EXPECT_NE(e.reports()[0].find("unexpected quote in element 2"), std::string::npos);
    }
    EXPECT_EQ(got, (Rows{{"a"}}));
    // After the failure the reader still tells the line of the bad row, and status() keeps the
    // failure for a caller who looks later.
    EXPECT_EQ(r.line(), 2u);
    EXPECT_FALSE(r.status());

    struct Case {
        const char *what;
        std::string text;
        // Given by position: separator, trim, the most bytes in a row, the most elements in a row.
        // SIZE_MAX lifts the byte limit so that only the count of elements can fail in the first
        // case.
        kitbag::csv::options opt;
        int err;
        // Looked for as a part of the first report, so the words around it are free to differ.
        const char *report;
    } streams[] = {
        {"too many elements", "a,b,c\n", {u',', false, SIZE_MAX, 2}, E2BIG, "more than 2 elements"},
        {"row longer than the limit", std::string(100, 'x') + "\n", {u',', false, 16}, E2BIG,
         "more than 16 bytes in a row"},
        {"open quote at the end", "\"abc", {}, EILSEQ, ""},
        // A NUL is told in its element, as the stream parser tells it, unless
        // the bytes before it hold a fault of their own.
        {"NUL", "a,b\0c\n"s, {}, EILSEQ, "NUL byte in element 2"},
        {"NUL in quotes", "a,\"b\0c\"\n"s, {}, EILSEQ, "NUL byte in element 2"},
        {"NUL first", "\0"s, {}, EILSEQ, "NUL byte in element 1"},
        {"NUL after a fault", "x\"y,\"\0\n"s, {}, EILSEQ, "unexpected quote in element 1"},
    };
    for (const Case &c : streams) {
        temp_file f(c.text);
        auto s = kitbag::csv::reader::open(f.path(), c.opt);
        // try_next() hands the failure back as a value, where next() and the range-for throw it.
        auto row = s.try_next();
        ASSERT_FALSE(row) << c.what;
        EXPECT_EQ(row.error().value(), c.err) << c.what;
        ASSERT_FALSE(row.error().reports().empty()) << c.what;
        EXPECT_NE(row.error().reports()[0].find(c.report), std::string::npos)
            << c.what << ": " << row.error().reports()[0];
    }
    auto missing = kitbag::csv::reader::try_open("/nonexistent/x.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
    EXPECT_NE(missing.error().message().find("/nonexistent/x.csv"), std::string::npos);
}

// A move carries the whole state of the reading: the row already read stays current in the new
// reader, and its next() goes on with the second row. The end of the text is a plain false, not a
// failure.
TEST_F(Csv, NextByHandAndMoves) {
    const std::string text = "1\n2\n";
    kitbag::csv::reader a(text);
    ASSERT_TRUE(a.next());
    kitbag::csv::reader b = std::move(a);
    EXPECT_EQ(b.current()[0], "1");
    EXPECT_EQ(b.current().line(), 1u);
    ASSERT_TRUE(b.next());
    EXPECT_EQ(b.current()[0], "2");
    EXPECT_EQ(b.line(), 2u);
    EXPECT_FALSE(b.next());
}

TEST_F(Csv, Dialects) {
    kitbag::csv::options tsv;
    tsv.separator = u'\t';
    tsv.no_quote = true;
    tsv.skip_bom = true;
    // The mark is skipped at the start only; quotes are content and open
    // nothing, from text and from a stream alike.
    const std::string text = "\xEF\xBB\xBFid\tsaid \"hi\n2\t\"x\n\xEF\xBB\xBF\t\"\n";
    // The second byte order mark stands at the start of a line but not of the text, so it remains
    // as the three bytes of an element.
    const Rows want = {{"id", "said \"hi"}, {"2", "\"x"}, {"\xEF\xBB\xBF", "\""}};
    kitbag::csv::reader r(text, tsv);
    EXPECT_EQ(all_rows(r), want);
    temp_file f(text);
    auto s = kitbag::csv::reader::open(f.path(), tsv);
    EXPECT_EQ(all_rows(s), want);

    kitbag::csv::options single;
    // With another quote character the doubled '' stands for one ', and the double quotes around x
    // are ordinary content.
    single.quote = u'\'';
    kitbag::csv::reader q("'a,b\n','it''s'\n\"x\"\n", single);
    EXPECT_EQ(all_rows(q), (Rows{{"a,b\n", "it's"}, {"\"x\""}}));

    kitbag::csv::options bad;
    // The separator is still the comma, so the same character would have two meanings. The
    // constructor does not report this; the first read does.
    bad.quote = u',';
    auto none = kitbag::csv::reader("a\n", bad).try_next();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().value(), EINVAL);
}

TEST_F(Csv, WrittenRowsReadBack) {
    const Rows rows = {{"name", "said \"hi\""}, {" lead", "a,b", ""}, {""}, {"x\ny", "\r"}};
    std::string out;
    kitbag::csv::writer w(out);
    for (const auto &row : rows) {
        w.write(row);
    }
    // Quotes appear only where reading back needs them: for a quote, a separator, a leading blank
    // and line break characters. The empty element at the end of the second row goes bare, but a
    // row made of one empty element is written as "" so that it is not just an empty line.
    EXPECT_EQ(out, "name,\"said \"\"hi\"\"\"\n\" lead\",\"a,b\",\n\"\"\n\"x\ny\",\"\r\"\n");
    kitbag::csv::reader back(out);
    EXPECT_EQ(all_rows(back), rows);

    // A reader's rows written straight to a stream, in another dialect.
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    kitbag::csv::options semi;
    semi.separator = u';';
    semi.crlf = true;
    kitbag::csv::writer to_file(f, semi);
    kitbag::csv::reader from(out);
    for (const auto &row : from) {
        to_file.write(row);
    }
    // Needed before the reader may use the stream that the writer has just written to.
    std::rewind(f);
    kitbag::csv::reader again(f, semi);
    EXPECT_EQ(all_rows(again), rows);
    std::fclose(f);

    // The most a row can take: every unit a quote, doubled, CR LF ends.
    std::string quotes;
    kitbag::csv::writer wq(quotes, semi);
    // Two quotes become four plus the enclosing pair, six in all, and one quote becomes four; with
    // the separator and CR LF the row takes 13 bytes.
    wq.write({"\"\"", "\""});
    EXPECT_EQ(quotes, "\"\"\"\"\"\";\"\"\"\"\r\n");

    std::u16string wide;
    kitbag::csv::u16writer wu(wide);
    wu.write({u"\u263a", u"a\u2603b"});
    EXPECT_EQ(wide, u"\u263a,a\u2603b\n");
}

TEST_F(Csv, RowsThatCannotBeWritten) {
    // The writer appends to the string, so the text already there shows whether a refused row left
    // anything behind.
    std::string out = "kept\n";
    kitbag::csv::options none;
    // Without quoting there is no way to write an element that holds the separator, so "b,c" has
    // to be refused instead of being read back as two elements.
    none.no_quote = true;
    kitbag::csv::writer w(out, none);
    struct Case {
        const char *what;
        std::vector<std::string> row;
        int err;
        const char *report;
    } cases[] = {
        {"needs quotes", {"a", "b,c"}, EILSEQ, "element 2 needs quotes"},
        {"NUL", {"a", std::string("b\0c", 3)}, EILSEQ, "NUL in element 2"},
        {"no element", {}, EINVAL, "row="},
    };
    for (const Case &c : cases) {
        auto r = w.try_write(c.row);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().value(), c.err) << c.what;
        ASSERT_EQ(r.error().reports().size(), 1u) << c.what;
        EXPECT_NE(r.error().reports()[0].find(c.report), std::string::npos) << r.error().message();
    }
    EXPECT_EQ(out, "kept\n"); // nothing of a refused row

    // The rest needs a device that refuses every write for lack of space, so it stands last, where
    // a skip costs no other check.
    KBTEST_SKIP_ON_WINDOWS(kbtest::kNoFullDevice);
    FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    kitbag::csv::writer to_full(full);
    try {
        // Two bytes would normally wait in the stream's buffer until the close. That the error
        // comes out of this call means the row is flushed before write() returns.
        to_full.write({"a"});
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
        EXPECT_EQ(std::string(e.details().call()), "csv_row_write");
    }
    std::fclose(full);
}

} // namespace
