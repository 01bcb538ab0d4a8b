/* Bounded strings and UTF-8 from C, and the C library's own strnlen,
 * wcsnlen and wcscasecmp beside the library's prefixed ones. */
#define _POSIX_C_SOURCE 200809L /* the C library's wcsnlen and wcscasecmp */

#include <string.h>
#include <wchar.h>

#include <kitbag/kitbag.h>

#include <errno.h>
#include <stdlib.h>

#include "check.h"

/* The C library's functions keep their own types and behaviour in a program
 * linked with kitbag: wchar_t is 32 bits on Linux and its folding is to lower
 * case, so '_' sorts before the letters. */
static void check_platform_names(void) {
    CHECK(wcsnlen(L"abc", 2) == 2);
#ifdef _WIN32
    /* There wchar_t is 16 bits (the pair is two units), and the C library's
     * caseless compare is _wcsicmp. */
    CHECK(wcsnlen(L"\U0001F600!", 5) == 3);
    CHECK(_wcsicmp(L"abc", L"ABC") == 0);
#else
    CHECK(wcsnlen(L"\U0001F600!", 5) == 2);
    CHECK(wcscasecmp(L"abc", L"ABC") == 0);
    CHECK(wcscasecmp(L"_", L"a") < 0);
    CHECK(wcscasecmp(L"_", L"A") < 0);
#endif
    CHECK(strnlen("abcd", 3) == 3);
}

/* The library's: 16-bit units, folding to upper case, so '_' sorts after. */
static void check_library_names(void) {
    CHECK(kitbag_wcsnlen(u"abc", 2) == 2);
    CHECK(kitbag_wcsnlen(u"\U0001F600!", 5) == 3);
    CHECK(kitbag_wcscasecmp(u"abc", u"ABC") == 0);
    CHECK(kitbag_wcscasecmp(u"_", u"a") == 30);
    CHECK(kitbag_strnlen("abcd", 10) == 4);
}

static void check_strings(void) {
    char dst[8];
    char16_t *w = NULL;
    const char abc[] = "abc";
    const char16_t src[] = u"hello";
    CHECK(str_copy(abc, abc + 4, dst, dst + sizeof dst, -1) == 3 && strcmp(dst, "abc") == 0);
    CHECK(str_copy(abc, abc + 4, dst, dst + 3, -1) == 0 && dst[0] == '\0');
    CHECK(wcs_length(src, src + 6) == 5 && wcs_size(src, src + 6) == 12);
    CHECK(wcs_copy_new(src, src + 6, &w, 4) == 4 && w != NULL && w[3] == u'l' && w[4] == 0);
    free(w);
}

static int quiet(const char *fmt, ...) {
    (void)fmt;
    return 0;
}

static void check_utf8_and_streams(void) {
    const char euro[] = "\xE2\x82\xAC";
    const char overlong[] = "\xC1\x81";
    char16_t wc = 0;
    FILE *f = tmpfile();
    char back[8] = {0};
    CHECK(utf8towc(euro, euro + 3, &wc) == 3 && wc == 0x20AC);
    CHECK(utf8towc(euro, euro + 2, &wc) == 0);
    errno = 0;
    CHECK(utf8towc(overlong, overlong + 2, &wc) == -1 && errno == EILSEQ);
    CHECK(f != NULL);
    if (f != NULL) {
        CHECK(_fputws(u"caf\u00E9", f) == 0);
        msgno_hdlr = quiet;
        CHECK(_fputws(u"\u20AC", f) == -1 && errno == EILSEQ);
        msgno_hdlr = msgno_hdlr_stderr;
        rewind(f);
        CHECK(fread(back, 1, sizeof back - 1, f) == 4 && strcmp(back, "caf\xE9") == 0);
        fclose(f);
    }
}

static void check_whole_strings(void) {
    const char16_t lone[] = {0xD800, 0};
    size_t n = 0;
    char16_t *w = utf8_to_wcs_new("Cr\xC3\xA8me \xF0\x9F\x98\x80", 11, &n);
    char *s = NULL;
    CHECK(w != NULL && n == 8 && w[2] == 0xE8 && w[6] == 0xD83D && w[7] == 0xDE00 && w[8] == 0);
    if (w != NULL) {
        s = wcs_to_utf8_new(w, n, &n);
        CHECK(s != NULL && n == 11 && strcmp(s, "Cr\xC3\xA8me \xF0\x9F\x98\x80") == 0);
    }
    free(s);
    free(w);
    w = utf8_units_to_wcs_new(u"Cr\u00C3\u00A8me", 6, &n);
    CHECK(w != NULL && n == 5 && w[2] == 0xE8);
    free(w);
    msgno_hdlr = quiet;
    errno = 0;
    CHECK(utf8_to_wcs_new("ab\xC3", 3, NULL) == NULL && errno == EILSEQ);
    errno = 0;
    CHECK(wcs_to_utf8_new(lone, 1, NULL) == NULL && errno == EILSEQ);
    msgno_hdlr = msgno_hdlr_stderr;
}

int main(void) {
    check_platform_names();
    check_library_names();
    check_strings();
    check_utf8_and_streams();
    check_whole_strings();
    return CHECK_DONE("text");
}
