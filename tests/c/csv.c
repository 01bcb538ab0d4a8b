/* CSV rows from C: a byte string walked row by row, a wide string and a
 * stream. */
#include <kitbag/kitbag.h>

#include <errno.h>
#include <string.h>

#include "check.h"

/* Parses rows into a caller's buffer, with an array of pointers to the fields, and checks the
   return value as the count of units consumed. Adding that count to the text pointer gives the
   start of the next row, and 0 means the input has ended. The byte, wide and stream readers are
   checked in this way, and one parsed row also goes through the writer. Calls that must fail run
   with msgno_hdlr set to quiet, and the handler is put back afterwards. */
static void check_str(void) {
    const char *text = "a, \"b,c\" ,d\n\"x\"\"y\"\n";
    size_t len = strlen(text);
    char buf[32];
    char *row[4];
    int n = csv_row_parse_str(text, len, buf, sizeof buf, row, 4, ',', 1);
    CHECK(n == 12);
    CHECK(strcmp(row[0], "a") == 0 && strcmp(row[1], "b,c") == 0 && strcmp(row[2], "d") == 0);
    CHECK(row[3] == NULL);
    text += n;
    len -= (size_t)n;
    n = csv_row_parse_str(text, len, buf, sizeof buf, row, 4, ',', 1);
    /* The doubled quote stands for one, so the seven bytes, newline included, give the
       three-character field x"y. */
    CHECK(n == 7 && strcmp(row[0], "x\"y") == 0 && row[1] == NULL);
    CHECK(csv_row_parse_str(text + n, len - (size_t)n, buf, sizeof buf, row, 4, ',', 1) == 0);
    CHECK(row[0] != NULL && row[0][0] == '\0');
}

static void check_wcs(void) {
    const char16_t text[] = u"k\t v\n";
    char16_t buf[8];
    char16_t *row[2];
    CHECK(csv_row_parse_wcs(text, 5, buf, 8, row, 2, u'\t', 0) == 5);
    CHECK(row[0][0] == u'k' && row[0][1] == 0);
    /* With the last argument 0 the space before v is kept, whereas check_str passes 1 and gets its
       fields without the outer spaces. */
    CHECK(row[1][0] == u' ' && row[1][1] == u'v' && row[1][2] == 0);
}

static int quiet(const char *fmt, ...) {
    (void)fmt;
    return 0;
}

static void check_stream(void) {
    FILE *f = tmpfile();
    char buf[8];
    char *row[2];
    CHECK(f != NULL);
    if (f == NULL) {
        return;
    }
    fputs("1,2,3\n4\n", f);
    /* A stream open for update must be repositioned between writing and reading. */
    rewind(f);
    /* Two pointers cannot hold three fields, so the call stops after "1,2," (4 bytes) and the next
       one goes on with "3". */
    CHECK(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0) == 4);
    CHECK(strcmp(row[1], "2") == 0);
    CHECK(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0) == 2);
    CHECK(strcmp(row[0], "3") == 0 && row[1] == NULL);
    CHECK(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0) == 2);
    CHECK(strcmp(row[0], "4") == 0);
    CHECK(csv_row_fread(f, buf, sizeof buf, row, 2, ',', 0) == 0);
    fclose(f);

    msgno_hdlr = quiet;
    CHECK(csv_row_fread(NULL, buf, sizeof buf, row, 2, ',', 0) == -1 && errno == EINVAL);
    /* Two characters and their NUL need three units, one more than the buffer size passed. */
    CHECK(csv_row_parse_str("ab", 2, buf, 2, row, 2, ',', 0) == -1 && errno == E2BIG);
    msgno_hdlr = msgno_hdlr_stderr;
}

/* A dialect from a designated initializer, and a row that a reader filled
 * handed to the writer as it is (char ** to char *const *, no cast). */
static void check_dialect_and_writer(void) {
    const csv_options tsv = {.sep = '\t', .flags = CSV_NO_QUOTE | CSV_SKIP_BOM};
    const char *text = "\xEF\xBB\xBFsay \"hi\"\tb\n";
    char buf[32];
    char *row[4];
    char out[32];
    /* The 14 bytes are 3 for the byte order mark, 8 for the first field, then the tab, b and the
       newline. */
    CHECK(csv_row_parse_str_opt(text, strlen(text), buf, sizeof buf, row, 4, &tsv) == 14);
    CHECK(strcmp(row[0], "say \"hi\"") == 0 && row[2] == NULL);
    CHECK(csv_row_write_str(out, sizeof out, row, 4, NULL) == 15);
    CHECK(strcmp(out, "\"say \"\"hi\"\"\",b\n") == 0);
    /* Without a buffer the writer only measures: 8 + 1 + 1 + 1 = 11, as this dialect adds no
       quotes. */
    CHECK(csv_row_write_str(NULL, 0, row, 4, &tsv) == 11);
}

int main(void) {
    check_str();
    check_dialect_and_writer();
    check_wcs();
    check_stream();
    return CHECK_DONE("csv");
}
