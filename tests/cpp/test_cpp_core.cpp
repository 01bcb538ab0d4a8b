// The layer's errors and its capture of reports: what a failure carries,
// that msgno_hdlr is left as the caller set it and the thread's handler is
// given back, and that capture frames nest when the library runs the
// caller's code (a lookup, a deleter) which itself calls the layer.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "quiet.h"

namespace {

using kbcpp::Quiet;

std::vector<std::string> user_lines;
int user_handler(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    user_lines.emplace_back(buf);
    return 0;
}
int other_handler(const char *, ...) { return 0; }

class Core : public Quiet {
  protected:
    void SetUp() override {
        Quiet::SetUp();
        user_lines.clear();
    }
};

TEST_F(Core, AFailureCarriesErrnoCallAndLines) {
    const kitbag::failure f(EINVAL, "cfg_load", {"Invalid argument: : x", "", "second"});
    EXPECT_EQ(f.value(), EINVAL);
    EXPECT_EQ(f.code(), std::errc::invalid_argument);
    EXPECT_EQ(f.message(), "cfg_load: Invalid argument: : x; second");
    EXPECT_EQ(kitbag::failure(ENOENT, "op").message(), "op: No such file or directory");

    const kitbag::error e(f);
    const std::system_error &base = e;
    EXPECT_EQ(base.code(), std::errc::invalid_argument);
    EXPECT_STREQ(e.what(), "cfg_load: Invalid argument: : x; second");
    EXPECT_EQ(e.reports().size(), 3u);
}

TEST_F(Core, AResultThrowsItsFailureWhenReadForAValue) {
    kitbag::result<int> bad(kitbag::failure(ERANGE, "op"));
    EXPECT_FALSE(bad);
    try {
        (void)bad.value();
        FAIL();
    } catch (const kitbag::error &e) {
        EXPECT_EQ(e.code().value(), ERANGE);
    }
    kitbag::result<void> fine;
    EXPECT_NO_THROW(fine.value());
    EXPECT_THROW(kitbag::result<void>(kitbag::failure(EIO, "op")).value(), kitbag::error);
}

TEST_F(Core, TheCallersHandlerIsBackAndHearsNothingOfTheLayer) {
    msgno_hdlr = user_handler;
    kitbag::properties p;
    EXPECT_FALSE(p.try_load("/nonexistent/p"));
    EXPECT_TRUE(p.try_load_string("a = 1\n"));
    EXPECT_EQ(p.get<int>("missing"), std::nullopt);
    EXPECT_EQ(msgno_hdlr, &user_handler);
    EXPECT_TRUE(user_lines.empty());
    msgno_hdlr = msgno_hdlr_stderr;
}

// The lookup of one evaluator runs the layer: the report of its failing
// property lookup lands in its own failure, the outer evaluation keeps its
// own lines only, and the caller's handler is in place while the lookup
// runs.
TEST_F(Core, CapturesNestInsideACallback) {
    msgno_hdlr = user_handler;
    kitbag::properties p;
    std::vector<std::string> inner;
    bool handler_seen = false;
    kitbag::evaluator ev([&](std::u16string_view) -> std::optional<uint32_t> {
        handler_seen = msgno_hdlr == &user_handler;
        auto r = p.try_load("/nonexistent/inner");
        if (!r) {
            inner = r.error().reports();
        }
        return std::nullopt;
    });
    auto r = ev.try_eval("x + 1");
    ASSERT_FALSE(r);
    EXPECT_TRUE(handler_seen);
    EXPECT_EQ(r.error().value(), ENOENT);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_NE(inner[0].find("/nonexistent/inner"), std::string::npos);
    for (const std::string &l : r.error().reports()) {
        EXPECT_EQ(l.find("/nonexistent"), std::string::npos) << l;
    }
    EXPECT_TRUE(user_lines.empty());
    EXPECT_EQ(msgno_hdlr, &user_handler);
    msgno_hdlr = msgno_hdlr_stderr;
}

// The layer captures through the thread's channel: a thread handler of the
// caller's hears nothing of the layer's own calls, is back while the
// caller's code runs inside one (where a plain C failure reaches it), and
// is the thread's handler again afterwards; msgno_hdlr is never written.
int keep_thread_line(void *ctx, const msgno_report *r) {
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(r->line);
    return 0;
}

TEST_F(Core, ACallersThreadHandlerIsKeptAndBackInCallbacks) {
    std::vector<std::string> mine;
    const msgno_thread_hdlr saved = msgno_thread_hdlr_set({keep_thread_line, &mine});
    bool mine_in_callback = false;
    kitbag::evaluator ev([&](std::u16string_view) -> std::optional<uint32_t> {
        mine_in_callback = msgno_thread_hdlr_get().ctx == &mine;
        linkedlist *l = linkedlist_new(0);
        (void)linkedlist_get(l, 3); // reports to the caller's handler
        linkedlist_del(l, nullptr);
        return std::nullopt;
    });
    auto r = ev.try_eval("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), ENOENT);
    EXPECT_TRUE(mine_in_callback);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_NE(mine[0].find(std::strerror(ERANGE)), std::string::npos) << mine[0];
    EXPECT_EQ(msgno_thread_hdlr_get().ctx, &mine);
    msgno_thread_hdlr_set(saved);
    EXPECT_EQ(msgno_thread_hdlr_get().fn, saved.fn);
}

// A handler the caller's code installs from inside a callback stays.
TEST_F(Core, AHandlerSetInACallbackIsKept) {
    kitbag::evaluator ev([](std::u16string_view) -> std::optional<uint32_t> {
        msgno_hdlr = other_handler;
        return 1;
    });
    EXPECT_EQ(ev("a"), 1u);
    EXPECT_EQ(msgno_hdlr, &other_handler);
    msgno_hdlr = msgno_hdlr_stderr;
}

// An element whose destructor calls the layer, disposed of from inside
// the list's C calls.
struct Noisy {
    std::vector<std::string> *lines;
    ~Noisy() {
        kitbag::evaluator ev;
        auto r = ev.try_eval("nope");
        lines->push_back(r ? "ok" : r.error().message());
    }
};

TEST_F(Core, ADeleterThatCallsTheLayer) {
    std::vector<std::string> lines;
    {
        kitbag::list<Noisy> l;
        l.push_back(std::unique_ptr<Noisy>(new Noisy{&lines}));
        l.push_back(std::unique_ptr<Noisy>(new Noisy{&lines}));
        l.clear();
        EXPECT_EQ(lines.size(), 2u);
        l.push_back(std::unique_ptr<Noisy>(new Noisy{&lines}));
    }
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string &l : lines) {
        EXPECT_NE(l.find("eval_expression: No such file or directory"), std::string::npos) << l;
    }
}

} // namespace
