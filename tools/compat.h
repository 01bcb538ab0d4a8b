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

/* getenv of a UTF-8 name, its value in UTF-8. On Windows the value stays
 * valid until the next call. */
const char *compat_getenv(const char *name);

/* The errno of a failed write to standard output, as Linux gives it:
 * msvcrt says EINVAL for a pipe whose reader has gone, which is EPIPE. */
int compat_write_errno(int err);

/* rename, which on Windows too replaces an existing target. */
int compat_rename(const char *from, const char *to);

#ifdef _WIN32
/* Windows files have neither POSIX owners nor modes: these two succeed and
 * change nothing. fsync commits the file's buffers to the disk; realpath
 * gives the absolute path, with '/' between its names (in a block to
 * free). */
int fchown(int fd, unsigned uid, unsigned gid);
int fchmod(int fd, unsigned mode);
int fsync(int fd);
char *realpath(const char *path, char *resolved);

/* POSIX getline: the next line with its LF, NUL-terminated, in *line
 * (grown with realloc as needed); its length, or -1 at the end of the
 * input (errno untouched) or on an error (errno set). */
ssize_t getline(char **line, size_t *cap, FILE *f);
#endif

#endif
