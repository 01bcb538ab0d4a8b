/* Text: bounded copies, UTF-8 into 16-bit units, display columns and a hex
 * dump. */
#include <kitbag/kitbag.h>

#include <stdio.h>
#include <stdlib.h>

int main(void) {
    /* A copy never runs past dst_end and is never cut short: when the
     * string does not fit, the destination holds the empty string. */
    char small[4];
    const char word[] = "kitbag";
    int n = str_copy(word, word + sizeof word, small, small + sizeof small, -1);
    printf("copy into 4 bytes: %d \"%s\"\n", n, small);
    n = str_copy(word, word + sizeof word, small, small + sizeof small, 3);
    printf("with a limit of 3: %d \"%s\"\n", n, small);

    /* UTF-8 decoded one character at a time into the library's char16_t. */
    const char utf8[] = "cr\xC3\xA8me \xE2\x82\xAC";
    const char *p = utf8;
    const char *end = utf8 + sizeof utf8 - 1;
    char16_t wide[16];
    size_t units = 0;
    while (p < end && units < 15) {
        int used = utf8towc(p, end, &wide[units]);
        if (used <= 0) {
            return 1;
        }
        p += used;
        ++units;
    }
    wide[units] = 0;
    printf("%zu bytes of UTF-8 are %zu units; the last is U+%04X\n", sizeof utf8 - 1, units,
           (unsigned)wide[units - 1]);

    /* A wide copy in a new allocation, which the caller frees. */
    char16_t *copy = NULL;
    if (wcs_copy_new(wide, wide + units + 1, &copy, 5) < 0 || copy == NULL) {
        return 1;
    }
    printf("the first five units:");
    for (const char16_t *u = copy; *u != 0; ++u) {
        printf(" U+%04X", (unsigned)*u);
    }
    printf("\n");
    free(copy);

    /* A wide string written to a byte stream: each unit below 256 becomes
     * that byte (a unit above fails with EILSEQ). */
    _fputws(u"wide text, written as bytes\n", stdout);

    /* Columns: the width of a string and where a cut at 5 columns falls. */
    const char line[] = "columns, not bytes";
    printf("width %d; cut at 5 columns: \"%.*s\"\n", mbswidth(line, (uint32_t)-1, -1),
           (int)(mbssub(line, (uint32_t)-1, 5) - line), line);

    /* The hex dump of a few bytes, 8 a line. */
    hexdump(stdout, "Hi!\n\x01\x02", 6, 8);
    return 0;
}
