/* CSV: read the rows of a file (or of a text in memory) and print their
 * elements. Usage: csv [FILE] */
#include <kitbag/kitbag.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

enum { MAX_ELEMENTS = 32 };

static void print_row(int number, char **row) {
    printf("row %d:", number);
    for (int i = 0; i < MAX_ELEMENTS && row[i] != NULL; ++i) {
        printf(" [%s]", row[i]);
    }
    printf("\n");
}

int main(int argc, char **argv) {
    char buf[4096];            /* the element texts, each NUL-terminated */
    char *row[MAX_ELEMENTS];   /* where each element starts; unused slots null */
    int n;
    int number = 0;

    if (argc > 1) {
        FILE *f = fopen(argv[1], "rb");
        if (f == NULL) {
            perror(argv[1]);
            return 1;
        }
        /* 1: trim the white space around unquoted elements. */
        while ((n = csv_row_fread(f, buf, sizeof buf, row, MAX_ELEMENTS, ',', 1)) > 0) {
            print_row(++number, row);
        }
        fclose(f);
        if (n < 0) { /* reported through msgno_hdlr already */
            fprintf(stderr, "%s: row %d is malformed (%s)\n", argv[1], number + 1,
                    strerror(errno));
            return 1;
        }
        return 0;
    }

    /* In memory: advance by what each call consumed until it returns 0. */
    const char *text = "id;label\n1;\"semi;colon\"\n2;\"say \"\"hi\"\"\"\n";
    size_t len = strlen(text);
    while ((n = csv_row_parse_str(text, len, buf, sizeof buf, row, MAX_ELEMENTS, ';', 0)) > 0) {
        print_row(++number, row);
        text += n;
        len -= (size_t)n;
    }
    return n < 0;
}
