// Expressions: the input (its bytes widened, or taken as 16-bit units) is
// evaluated twice with one evaluator and once with a fresh one; all three
// must give the same result, errno and reports. Names reach the callback
// NUL-terminated, 1 to 254 units long, free of white space and operators;
// the callback knows every name but those that start with 'z', and a name
// that starts with 'r' stands for an expression, evaluated from inside the
// callback with the evaluator that called it (one of them names itself: a
// cycle).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <kitbag/eval.h>

#include "fuzz_support.h"

namespace {

unsigned lookups = 0;

// The expressions that names beginning with 'r' stand for, by length.
const char16_t *const kDefinitions[] = {u"1+2*(3)", u"(x", u"rr", u"q/q", u"((((a))))*r",
                                        u"0x10-x", u"1 2"};

int lookup(void *ctx, const char16_t *name, uint32_t *value) {
    ++lookups;
    size_t len = 0;
    uint32_t h = 2166136261u;
    while (name[len] != 0) {
        const char16_t c = name[len];
        FUZZ_CHECK(c != ' ' && !(c >= 9 && c <= 13));
        FUZZ_CHECK(c == 0 || strchr("|&^+-*/()", c < 128 ? c : 'a') == nullptr);
        h = (h ^ c) * 16777619u;
        ++len;
        FUZZ_CHECK(len <= 254);
    }
    FUZZ_CHECK(len >= 1);
    if (name[0] == u'z') {
        return -1;
    }
    if (name[0] == u'r') {
        const char16_t *text = kDefinitions[len % (sizeof kDefinitions / sizeof kDefinitions[0])];
        size_t n = 0;
        while (text[n] != 0) {
            ++n;
        }
        return eval_expression(static_cast<eval *>(*static_cast<void **>(ctx)), text, text + n,
                               value);
    }
    *value = (name[0] == u'q') ? 0 : h; // names from 'q' give 0, for division
    return 0;
}

struct Run {
    int rc;
    int err;
    uint32_t value;
    int reports;
    unsigned lookups;
    char report[sizeof kbfuzz::last_report];
};

Run run(eval *ev, const char16_t *expr, const char16_t *end) {
    kbfuzz::quiet();
    lookups = 0;
    Run r{};
    r.value = 0xDEADBEEF;
    errno = 0;
    r.rc = eval_expression(ev, expr, end, &r.value);
    r.err = r.rc < 0 ? errno : 0;
    r.reports = kbfuzz::report_count;
    r.lookups = lookups;
    memcpy(r.report, kbfuzz::last_report, sizeof r.report);
    if (r.rc < 0) {
        FUZZ_CHECK(r.value == 0xDEADBEEF); // *result untouched
        FUZZ_CHECK(r.err == ENOENT || r.err == EILSEQ || r.err == EDOM || r.err == ERANGE ||
                   r.err == ELOOP);
        FUZZ_CHECK(r.reports >= 1);
    } else {
        FUZZ_CHECK(r.rc == 0 && r.reports == 0);
    }
    return r;
}

void same(const Run &a, const Run &b) {
    FUZZ_CHECK(a.rc == b.rc && a.err == b.err && a.value == b.value);
    FUZZ_CHECK(a.reports == b.reports && a.lookups == b.lookups);
    FUZZ_CHECK(strcmp(a.report, b.report) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kbfuzz::Input in{data, size};
    const uint8_t mode = in.byte();
    size_t n = 0;
    char16_t *expr = nullptr;
    if ((mode & 1) == 0) {
        n = in.size;
        expr = static_cast<char16_t *>(malloc(n * sizeof(char16_t)));
        for (size_t i = 0; i < n; ++i) {
            expr[i] = in.data[i];
        }
    } else {
        n = in.size / 2;
        expr = static_cast<char16_t *>(malloc(n * sizeof(char16_t)));
        if (n != 0) {
            memcpy(expr, in.data, n * sizeof(char16_t));
        }
    }

    // Each evaluator's context is where its own handle is kept.
    void *self = nullptr;
    eval *ev = eval_new_ctx(lookup, &self);
    FUZZ_CHECK(ev != nullptr);
    self = ev;
    const Run first = run(ev, expr, expr + n);
    const Run second = run(ev, expr, expr + n);
    same(first, second);
    void *fresh_self = nullptr;
    eval *fresh = eval_new_ctx(lookup, &fresh_self);
    FUZZ_CHECK(fresh != nullptr);
    fresh_self = fresh;
    same(first, run(fresh, expr, expr + n));
    eval_del(fresh);

    // A blank text, after whatever came before, gives 0 on the same evaluator.
    const char16_t blank[1] = {u' '};
    const Run b = run(ev, blank, blank + 1);
    FUZZ_CHECK(b.rc == 0 && b.value == 0);
    eval_del(ev);
    free(expr);
    return 0;
}
