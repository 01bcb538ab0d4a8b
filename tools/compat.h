/* kitbag tool: what it takes from POSIX, with a Windows form of each, so
 * that the commands run the same on both. */
#ifndef KITBAG_TOOLS_COMPAT_H
#define KITBAG_TOOLS_COMPAT_H

#include <stdio.h>
#include <sys/types.h>

/* At the start of main. On Windows: argv becomes the command line's words
 * in UTF-8 (as a Linux shell hands them), whatever the ANSI code page, and
 * the standard streams read and write bytes as they are (binary mode, no
 * CR added before LF nor 0x1A taken for the end). Elsewhere: nothing. */
void compat_start(int *argc, char ***argv);

/* fopen of a path in UTF-8. A directory fails with EISDIR, as Linux says it
 * (Windows says EACCES). */
FILE *compat_fopen(const char *path, const char *mode);

#ifdef _WIN32
/* POSIX getline: the next line with its LF, NUL-terminated, in *line
 * (grown with realloc as needed); its length, or -1 at the end of the
 * input (errno untouched) or on an error (errno set). */
ssize_t getline(char **line, size_t *cap, FILE *f);
#endif

#endif
