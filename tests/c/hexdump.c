/* Hex dumps and the escaped rendering from C. */
#include <kitbag/kitbag.h>

#include <string.h>

#include "check.h"

/* Checks a dump into a buffer, the escaped rendering of a string, and a dump to a stream that
   cannot be written. */
int main(void) {
    static const unsigned char bytes[] = {0x48, 0x69, 0x21, 0x0a};
    char buf[128];
    int n = shexdump(bytes, sizeof bytes, 8, buf, buf + sizeof buf);
    CHECK(n == (int)strlen(buf));
    /* Four of the eight columns are empty: 12 blanks in the hex part, 4 in the text. */
    CHECK(strcmp(buf, "00000:  48 69 21 0a" "            " "  |Hi!.    |\n") == 0);
    CHECK(strcmp(mbstoax("a\tb", 3, -1), "a09b") == 0);
    CHECK(mbstoax(NULL, 3, -1) == NULL);
    {
        FILE *full = fopen("/dev/full", "w");
        CHECK(full != NULL);
        if (full != NULL) {
            /* Output this short fits the stream's buffer, so the error shows only if it is flushed
               before the call returns. */
            CHECK(hexdump(full, bytes, sizeof bytes, 8) == -1);
            fclose(full);
        }
    }
    return CHECK_DONE("hexdump");
}
