// Message numbers, lists, handlers and the report calls.
//
// Registered lists are process-wide and permanent. Under ctest every test
// runs in a process of its own; run as one binary, only the last test here
// takes list slots for good, and every expectation is relative to the
// first free list, so the whole file also passes in one process.
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kitbag/msgno.h>

#include "report.h"
#include "support/capture.h"

namespace {

using kbtest::line;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr int32_t num(int32_t list, int32_t index) { return (list << 16) | index; }

// The lowest list number whose slot is free, 17 when all are taken.
int first_free_list() {
    int n = 2;
    while (n <= 16 && strcmp(msgno_msg(num(n, 0)), "No such msgno list") != 0) {
        ++n;
    }
    return n;
}

class Msgno : public kbtest::Capture {};

TEST(MsgnoLoad, StateHoldsItsInitialValuesWithoutACall) {
    EXPECT_EQ(msgno_hdlr, &msgno_hdlr_stderr);
    EXPECT_EQ(_msgno_buf[0], '\0');
    EXPECT_EQ(_msgno_buf_idx, 0);
    EXPECT_EQ(sizeof _msgno_buf, 1236u);
    EXPECT_EQ(_builtin_codes[0].code, 0x10000);
    EXPECT_STREQ(_builtin_codes[0].text, "A parameter was NULL");
    EXPECT_EQ(_builtin_codes[1].code, 0);
    EXPECT_EQ(_builtin_codes[1].text, nullptr);
}

TEST_F(Msgno, MsgLooksUpErrnoTextsAndListRows) {
    struct Case {
        int32_t msgno;
        std::string text;
    } cases[] = {
        {0x10000, "A parameter was NULL"},
        {0x10001, "No such message in msgno list"},
        {0x1FFFF, "No such message in msgno list"},
        {EINVAL, strerror(EINVAL)},
        {0, strerror(0)},
        {0xFFFF, strerror(0xFFFF)}, // the run-time's catch-all text
        {-1, "No such msgno list"},
        {-0x10000, "No such msgno list"},
        {INT32_MIN, "No such msgno list"},
        {num(17, 0), "No such msgno list"},
        {INT32_MAX, "No such msgno list"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(msgno_msg(c.msgno), c.text) << std::hex << c.msgno;
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Msgno, AddCodesRejectsTablesAndFreesTheSlot) {
    const int n = first_free_list();
    if (n > 16) {
        GTEST_SKIP() << "every list is taken in this process";
    }
    struct Case {
        msgno_code rows[4];
        int32_t after[3]; // the codes of the first three rows afterwards
    } cases[] = {
        // Explicit indexes must rise strictly; the third row fails.
        {{{0, "a"}, {5, "b"}, {3, "c"}, {0, nullptr}}, {num(n, 0), num(n, 5), 3}},
        {{{0, "a"}, {0, "b"}, {1, "c"}, {0, nullptr}}, {num(n, 0), num(n, 1), 1}},
        {{{3, "a"}, {3, "b"}, {0, nullptr}, {0, nullptr}}, {num(n, 3), 3, 0}},
        // No implicit index past 0xFFFF.
        {{{0xFFFF, "a"}, {0, "b"}, {0, nullptr}, {0, nullptr}}, {num(n, 0xFFFF), 0, 0}},
        // High bits set, negative codes included.
        {{{0x10000, "a"}, {0, nullptr}, {0, nullptr}, {0, nullptr}}, {0x10000, 0, 0}},
        {{{0, "a"}, {-1, "b"}, {0, nullptr}, {0, nullptr}}, {num(n, 0), -1, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        Case &c = cases[i];
        errno = 0;
        EXPECT_EQ(msgno_add_codes(c.rows), -1);
        EXPECT_EQ(errno, ERANGE);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(c.rows[r].code, c.after[r]) << "row " << r;
        }
        // The slot is free again: its numbers name no list.
        EXPECT_STREQ(msgno_msg(num(n, 0)), "No such msgno list");
        EXPECT_EQ(first_free_list(), n);
        // A second attempt fails at the rewritten first row (or again at
        // the bad one).
        errno = 0;
        EXPECT_EQ(msgno_add_codes(c.rows), -1);
        EXPECT_EQ(errno, ERANGE);
    }

    // The built-in table already carries list number 1.
    errno = 0;
    EXPECT_EQ(msgno_add_codes(_builtin_codes), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(first_free_list(), n);
    EXPECT_EQ(_builtin_codes[0].code, 0x10000);
    EXPECT_STREQ(msgno_msg(0x10000), "A parameter was NULL");

    msgno_code empty[] = {{5, nullptr}};
    errno = 0;
    EXPECT_EQ(msgno_add_codes(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(msgno_add_codes(empty), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(empty[0].code, 5);

    EXPECT_TRUE(lines().empty()); // registration never reports
}

// ---- Handlers and report calls -------------------------------------------------

// _msgno_buf holds `held` with the index at `idx`.
void hold(const char *held, int32_t idx) {
    memset(_msgno_buf, 0, sizeof _msgno_buf);
    memcpy(_msgno_buf, held, strlen(held));
    _msgno_buf_idx = idx;
}

int handler_result = 0;
int counting_hdlr(const char *, ...) {
    errno = 0; // a handler may clobber errno; reports must not care
    return handler_result;
}

TEST_F(Msgno, DefaultHandlerWritesOneLineToStderr) {
    msgno_hdlr = msgno_hdlr_stderr;
    int (*const hdlr)(const char *, ...) = msgno_hdlr_stderr; // "" is a valid format here
    CaptureStderr();
    EXPECT_EQ(msgno_hdlr_mno(0x10000), 0);
    EXPECT_EQ(msgno_hdlr_mnf(EINVAL, ": idx=%u,size=%u", 3u, 2u), 0);
    EXPECT_EQ(hdlr(""), 0);
    EXPECT_EQ(msgno_hdlr_stderr("%s=%d", "x", 5), 0);
    EXPECT_EQ(_msgno_printf("tail"), 0);
    EXPECT_EQ(GetCapturedStderr(), "A parameter was NULL\n" + line(EINVAL, ": idx=%u,size=%u", 3u, 2u) +
                                       "\n\nx=5\ntail\n");
}

TEST_F(Msgno, MnoAndMnfBuildTheLineAndReturnZero) {
    int x = 0;
    handler_result = 0;
    msgno_hdlr_mno(ENOMEM);
    msgno_hdlr_mnf(EINVAL, ": l=%p", static_cast<void *>(&x));
    msgno_hdlr_mnf(0x10000, ": key=%s", "k"); // a list number gives its row's text
    msgno_hdlr_mnf(-1, "%s", "");
    msgno_hdlr_mnf(ERANGE, "%s", "");
    const std::vector<std::string> expected = {
        line(ENOMEM),
        line(EINVAL, ": l=%p", static_cast<void *>(&x)), // the detail's colon follows the separator's
        "A parameter was NULL: : key=k",
        "No such msgno list: ",
        line(ERANGE, "%s", ""),
    };
    EXPECT_EQ(lines(), expected);

    // The handler's own result is not passed on.
    msgno_hdlr = counting_hdlr;
    handler_result = 7;
    EXPECT_EQ(msgno_hdlr_mno(EINVAL), 0);
    EXPECT_EQ(msgno_hdlr_mnf(EINVAL, ": x"), 0);
    handler_result = 0;
}

TEST_F(Msgno, MnfCutsAnOverlongLineToItsBuffer) {
    const std::string detail(5000, 'x');
    msgno_hdlr_mnf(EINVAL, ": %s", detail.c_str());
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].size(), 4095u);
    EXPECT_EQ(lines()[0], line(EINVAL, ": %s", detail.c_str()).substr(0, 4095));
}

TEST_F(Msgno, ReportsSurviveADetailThatCannotBeFormatted) {
    // In the C locale a wchar_t beyond 255 has no byte form, so the
    // run-time's formatter fails part way; the line keeps its text alone.
    const wchar_t wide[] = {L'a', 0x4E2D, 0};
    msgno_hdlr_mnf(EINVAL, ": %ls", wide);
    hold("abc", 3);
    _msgno_printf("%ls", wide);
#ifdef _WIN32
    // MinGW's formatter writes the characters it can convert and drops the
    // rest instead of failing.
    const std::vector<std::string> expected = {line(EINVAL, ": a"), "abc  a"};
#else
    const std::vector<std::string> expected = {line(EINVAL, "%s", ""), "abc  "};
#endif
    EXPECT_EQ(lines(), expected);
}

TEST_F(Msgno, FailHelpersSetErrnoReportOnceAndReturnMinusOne) {
    int x = 0;
    EXPECT_EQ(kb::fail(EINVAL, ": l=%p", static_cast<void *>(&x)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kb::fail(ENOMEM), -1);
    EXPECT_EQ(errno, ENOMEM);
    errno = ERANGE;
    EXPECT_EQ(kb::fail_up(), -1);
    EXPECT_EQ(errno, ERANGE);
    const std::vector<std::string> expected = {line(EINVAL, ": l=%p", static_cast<void *>(&x)), line(ENOMEM), ""};
    EXPECT_EQ(lines(), expected);

    // errno survives a handler that changes it.
    msgno_hdlr = counting_hdlr;
    EXPECT_EQ(kb::fail(EINVAL, ": x"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kb::fail(ENOMEM), -1);
    EXPECT_EQ(errno, ENOMEM);
    errno = EILSEQ;
    EXPECT_EQ(kb::fail_up(), -1);
    EXPECT_EQ(errno, EILSEQ);
}

TEST_F(Msgno, PrintfPutsTheHeldTextFirstAndEmptiesTheBuffer) {
    const std::string long_text(2000, 'y');
    struct Case {
        const char *held;
        int32_t idx;
        std::string expected;
    } cases[] = {
        {"", 0, "msg 5"},
        {"abc", 3, "abc  msg 5"},
        {"abcdef", 3, "abc  msg 5"}, // written at the index, over the rest
        // An index outside the buffer counts as the end of the text held.
        {"abc", -1, "abc  msg 5"},
        {"abc", INT32_MIN, "abc  msg 5"},
        {"abc", 1236, "abc  msg 5"},
        {"abc", INT32_MAX, "abc  msg 5"},
        {"", 5000, "msg 5"},
        // At the last byte only the terminator fits.
        {"", 1235, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.held << "\" idx " << c.idx);
        hold(c.held, c.idx);
        clear_lines();
        EXPECT_EQ(_msgno_printf("msg %d", 5), 0);
        EXPECT_EQ(lines(), std::vector<std::string>{c.expected});
        EXPECT_EQ(_msgno_buf[0], '\0');
        EXPECT_EQ(_msgno_buf_idx, 0);
    }

    // Cut to fit the buffer.
    clear_lines();
    _msgno_printf("%s", long_text.c_str());
    hold("abc", 3);
    _msgno_printf("%s", long_text.c_str());
    hold(std::string(1234, 'h').c_str(), 1234); // no room left for the two spaces
    _msgno_printf("%s", long_text.c_str());
    const std::vector<std::string> cut = {long_text.substr(0, 1235), "abc  " + long_text.substr(0, 1230),
                                          std::string(1234, 'h') + "y"};
    EXPECT_EQ(lines(), cut);

    // A buffer filled to its last byte by the application stays terminated.
    memset(_msgno_buf, 'z', sizeof _msgno_buf);
    _msgno_buf_idx = 1236;
    clear_lines();
    _msgno_printf("x");
    EXPECT_EQ(lines(), std::vector<std::string>{std::string(1235, 'z')});

    // The handler's result is passed on.
    msgno_hdlr = counting_hdlr;
    handler_result = 42;
    EXPECT_EQ(_msgno_printf("x"), 42);
    handler_result = 0;
    EXPECT_EQ(_msgno_buf_idx, 0);
}

TEST_F(Msgno, NoopHandlersSilenceEveryReport) {
    EXPECT_EQ(msgno_noop_msg("%s", "x"), 0);
    EXPECT_EQ(msgno_noop_mno(EINVAL), 0);
    EXPECT_EQ(msgno_noop_mnf(EINVAL, ": x=%d", 1), 0);

    msgno_hdlr = msgno_noop_msg;
    hold("abc", 3);
    CaptureStderr();
    msgno_hdlr_mno(0x10000);
    msgno_hdlr_mnf(EINVAL, ": l=%p", static_cast<void *>(nullptr));
    EXPECT_EQ(kb::fail(EINVAL, ": x"), -1);
    kb::fail_up();
    EXPECT_EQ(_msgno_printf("msg"), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(_msgno_buf[0], '\0');
    EXPECT_EQ(_msgno_buf_idx, 0);
}

// Keep this test last in the file: it takes every free list for good.
// ---- The thread's channel -------------------------------------------------

// A thread handler that keeps a copy of every report it receives.
struct Kept {
    std::string line, text, detail, func;
    int32_t msgno;
    int err, passed_up;
    unsigned long input_line;
};

int keep_report(void *ctx, const msgno_report *r) {
    static_cast<std::vector<Kept> *>(ctx)->push_back(
        {r->line, r->text, r->detail, r->func, r->msgno, r->err, r->passed_up, r->input_line});
    errno = EBADF; // a handler may change errno; the report helpers keep theirs
    return 7;
}

int report_in_helper() { return kb::fail(EDOM, ": %d/0", 1); }

// The parts of each shape of report, as a thread handler receives them,
// while msgno_hdlr hears nothing.
TEST_F(Msgno, AThreadHandlerGetsEachReportInItsParts) {
    std::vector<Kept> got;
    const msgno_thread_hdlr before = msgno_thread_hdlr_set({keep_report, &got});
    EXPECT_EQ(before.fn, nullptr);
    int x = 0;
    kb::fail(EINVAL, ": l=%p", static_cast<void *>(&x));
    EXPECT_EQ(errno, EINVAL);
    kb::fail(ENOMEM);
    report_in_helper();
    kb::fail_up("line %d", 3);
    errno = EILSEQ;
    kb::fail_up();
    kb::report_keep(EIO);
    EXPECT_EQ(errno, EILSEQ);
    kb::fail_at_line(12, EIO, ": bad: line %u", 12u);
    msgno_hdlr_mnf(0x10000, ": p");
    hold("abc", 3);
    EXPECT_EQ(_msgno_printf("%s", "def"), 7);
    EXPECT_EQ(msgno_thread_hdlr_set(before).fn, &keep_report);
    EXPECT_TRUE(lines().empty());

    const std::string l_p = kbtest::sfmt(": l=%p", static_cast<void *>(&x));
    const char *const here = "TestBody";
    const Kept expected[] = {
        {line(EINVAL, "%s", l_p.c_str()), strerror(EINVAL), l_p, "", EINVAL, EINVAL, 0, 0},
        {line(ENOMEM), strerror(ENOMEM), "", "", ENOMEM, ENOMEM, 0, 0},
        {line(EDOM, ": 1/0"), strerror(EDOM), ": 1/0", "report_in_helper", EDOM, EDOM, 0, 0},
        {"line 3", "", "line 3", "", 0, EDOM, 1, 0},
        {"", "", "", "", 0, EILSEQ, 1, 0},
        {line(EIO), strerror(EIO), "", "", EIO, EILSEQ, 1, 0},
        {line(EIO, ": bad: line 12"), strerror(EIO), ": bad: line 12", "", EIO, EIO, 0, 12},
        {"A parameter was NULL: : p", "A parameter was NULL", ": p", "", 0x10000, EIO, 0, 0},
        {"abc  def", "", "abc  def", "", 0, EBADF, 0, 0}, // the handler set it
    };
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        const Kept &g = got[i], &e = expected[i];
        EXPECT_EQ(g.line, e.line) << i;
        EXPECT_EQ(g.text, e.text) << i;
        EXPECT_EQ(g.detail, e.detail) << i;
        EXPECT_EQ(g.msgno, e.msgno) << i;
        EXPECT_EQ(g.err, e.err) << i;
        EXPECT_EQ(g.passed_up, e.passed_up) << i;
        EXPECT_EQ(g.input_line, e.input_line) << i;
    }
    // The report helpers name the function that wrote the call.
    EXPECT_EQ(got[0].func, here);
    EXPECT_EQ(got[2].func, "report_in_helper");
    EXPECT_EQ(got[7].func, "");
}

// Handlers nest: each set returns the one it replaces, and giving that back
// restores it; a null fn means none, so reports reach msgno_hdlr again.
TEST_F(Msgno, ThreadHandlersNestAndGiveWayToTheGlobalOne) {
    std::vector<Kept> outer, inner;
    const msgno_thread_hdlr none = msgno_thread_hdlr_set({keep_report, &outer});
    kb::fail(EINVAL, ": a");
    const msgno_thread_hdlr o = msgno_thread_hdlr_set({keep_report, &inner});
    EXPECT_EQ(o.ctx, &outer);
    EXPECT_EQ(msgno_thread_hdlr_get().ctx, &inner);
    kb::fail(EINVAL, ": b");
    msgno_thread_hdlr_set(o);
    kb::fail(EINVAL, ": c");
    EXPECT_EQ(msgno_thread_hdlr_set({nullptr, &inner}).ctx, &outer);
    EXPECT_EQ(msgno_thread_hdlr_get().ctx, nullptr); // no fn: no context either
    kb::fail(EINVAL, ": d");
    msgno_thread_hdlr_set(none);
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_EQ(outer[0].detail, ": a");
    EXPECT_EQ(outer[1].detail, ": c");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].detail, ": b");
    EXPECT_EQ(lines(), std::vector<std::string>{line(EINVAL, ": d")});
}

// The record holds the cause (the first report of the last failure) with
// the errno and input line its later reports gave; the next failure that
// is not passed up replaces it.
TEST_F(Msgno, LastRecordsTheCauseOfTheLastFailure) {
    kb::fail(ERANGE, ": idx=%u", 9u);
    const msgno_report *last = msgno_last();
    EXPECT_EQ(last->line, line(ERANGE, ": idx=9"));
    EXPECT_STREQ(last->text, strerror(ERANGE));
    EXPECT_STREQ(last->detail, ": idx=9");
    EXPECT_EQ(last->msgno, ERANGE);
    EXPECT_EQ(last->err, ERANGE);
    EXPECT_EQ(last->passed_up, 0);
    EXPECT_STREQ(last->func, "TestBody");

    kb::fail(ENOMEM);
    errno = EIO;
    kb::fail_up("%s: line %d", "f.properties", 4);
    kb::fail_at_line(4, EILSEQ, ": x"); // a new failure
    kb::fail_up();
    EXPECT_EQ(msgno_last(), last); // one record, at one address
    EXPECT_EQ(last->line, line(EILSEQ, ": x"));
    EXPECT_EQ(last->input_line, 4u);

    kb::fail(ENOMEM);
    kb::report_keep(EIO);
    EXPECT_EQ(last->line, line(ENOMEM));
    EXPECT_STREQ(last->detail, "");
    EXPECT_EQ(last->err, ENOMEM);

    // A line longer than the record is cut; the detail stays inside it.
    const std::string big(6000, 'q');
    kb::fail_up_text(big.c_str()); // passed up: the record keeps ENOMEM
    EXPECT_EQ(last->line, line(ENOMEM));
    msgno_report r{};
    r.line = big.c_str();
    r.detail = big.c_str() + 5000;
    msgno_send(&r);
    EXPECT_EQ(strlen(last->line), 4095u);
    EXPECT_STREQ(last->detail, "");
    EXPECT_STREQ(last->text, "");
    ASSERT_EQ(lines().size(), 9u);
    EXPECT_EQ(lines()[7], big); // the handler gets the text whole
}

// msgno_send fills in what the caller left null, and ignores a null report.
TEST_F(Msgno, SendTakesAnyPartlyFilledReport) {
    EXPECT_EQ(msgno_send(nullptr), 0);
    std::vector<Kept> got;
    const msgno_thread_hdlr none = msgno_thread_hdlr_set({keep_report, &got});
    msgno_report r{};
    EXPECT_EQ(msgno_send(&r), 7);
    r.line = "Bad thing: : why";
    r.text = "Bad thing";
    r.msgno = 0x20001;
    EXPECT_EQ(msgno_send(&r), 7);
    r.detail = "elsewhere";
    msgno_send(&r);
    msgno_thread_hdlr_set(none);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].line, "");
    EXPECT_EQ(got[0].text, "");
    EXPECT_EQ(got[0].func, "");
    EXPECT_EQ(got[1].detail, ": why");
    EXPECT_STREQ(msgno_last()->detail, ": why"); // a detail outside the line is found in it
    EXPECT_EQ(got[2].detail, "elsewhere");       // the handler gets what was sent
    EXPECT_TRUE(lines().empty());
}

// Each thread has its own handler and record, empty when it starts; a
// thread that sets none reports through msgno_hdlr.
TEST_F(Msgno, EachThreadHasItsOwnChannel) {
    std::vector<Kept> mine;
    const msgno_thread_hdlr none = msgno_thread_hdlr_set({keep_report, &mine});
    kb::fail(EINVAL, ": main");
    std::string fresh_line = "unset";
    int fresh_err = -1;
    std::vector<Kept> theirs;
    std::thread t([&] {
        const msgno_report *l = msgno_last();
        fresh_line = l->line;
        fresh_err = l->err + l->msgno + static_cast<int>(l->input_line) + l->passed_up;
        EXPECT_EQ(msgno_thread_hdlr_get().fn, nullptr);
        msgno_thread_hdlr_set({keep_report, &theirs});
        kb::fail(EDOM, ": thread");
    });
    t.join();
    msgno_thread_hdlr_set(none);
    EXPECT_EQ(fresh_line, "");
    EXPECT_EQ(fresh_err, 0);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].detail, ": thread");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_STREQ(msgno_last()->detail, ": main");

    std::thread plain([] { kb::fail(EDOM, ": plain"); });
    plain.join();
    EXPECT_EQ(lines(), std::vector<std::string>{line(EDOM, ": plain")});
}

TEST_F(Msgno, AddCodesFillsListsUpToSixteen) {
    const int n = first_free_list();
    if (n > 16) {
        GTEST_SKIP() << "every list is taken in this process";
    }
    static msgno_code first[] = {{0, "zero"}, {0, "one"}, {5, "five"}, {0, "six"}, {0, nullptr}};
    ASSERT_EQ(msgno_add_codes(first), 0);
    const int32_t codes[] = {num(n, 0), num(n, 1), num(n, 5), num(n, 6)};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(first[r].code, codes[r]);
        EXPECT_STREQ(msgno_msg(codes[r]), first[r].text);
    }
    EXPECT_STREQ(msgno_msg(num(n, 2)), "No such message in msgno list");
    EXPECT_STREQ(msgno_msg(num(n, 7)), "No such message in msgno list");
    // The lists after it are free (list 5, say, in a fresh process).
    for (int l = n + 1; l <= 16; ++l) {
        EXPECT_STREQ(msgno_msg(num(l, 0)), "No such msgno list") << l;
    }

    // Registering the same table again changes nothing.
    errno = 0;
    EXPECT_EQ(msgno_add_codes(first), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(first[3].code, num(n, 6));
    EXPECT_EQ(first_free_list(), n + 1);

    // The remaining lists up to 16, each with an implicit and an explicit
    // index.
    static msgno_code more[15][3];
    static std::string texts[15][2];
    for (int l = n + 1; l <= 16; ++l) {
        msgno_code *t = more[l - 2];
        texts[l - 2][0] = "list " + std::to_string(l) + " first";
        texts[l - 2][1] = "list " + std::to_string(l) + " at 0x20";
        t[0] = {0, texts[l - 2][0].c_str()};
        t[1] = {0x20, texts[l - 2][1].c_str()};
        t[2] = {0, nullptr};
        ASSERT_EQ(msgno_add_codes(t), 0) << l;
    }
    EXPECT_EQ(first_free_list(), 17);
    for (int l = n + 1; l <= 16; ++l) {
        EXPECT_EQ(msgno_msg(num(l, 0)), texts[l - 2][0]);
        EXPECT_EQ(msgno_msg(num(l, 0x20)), texts[l - 2][1]);
        EXPECT_STREQ(msgno_msg(num(l, 1)), "No such message in msgno list");
    }
    EXPECT_STREQ(msgno_msg(codes[2]), "five");
    EXPECT_STREQ(msgno_msg(0x10000), "A parameter was NULL");

    // A sixteenth table finds no slot and is left as it was; so is a table
    // registered already, since capacity is checked first.
    static msgno_code extra[] = {{0, "extra"}, {0, nullptr}};
    errno = 0;
    EXPECT_EQ(msgno_add_codes(extra), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(extra[0].code, 0);
    errno = 0;
    EXPECT_EQ(msgno_add_codes(first), -1);
    EXPECT_EQ(errno, ERANGE);

    EXPECT_TRUE(lines().empty());
}

} // namespace
