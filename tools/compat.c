/* kitbag tool: the Windows forms behind compat.h. */
#include "compat.h"

#include <errno.h>
#include <stdlib.h>

#ifndef _WIN32

/* Gives the commands one set of calls on both platforms. Outside Windows the functions forward to
   the C library, hand back their argument or do nothing; the Windows half does the work through
   the wide-character API and supplies POSIX calls itself. There, wide turns UTF-8 paths, modes and
   names into UTF-16 before a call, and compat_start and compat_getenv convert results back.
   compat_start must run before argv or the standard streams are used. */
void compat_start(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
}

FILE *compat_fopen(const char *path, const char *mode) {
    return fopen(path, mode);
}

int compat_rename(const char *from, const char *to) {
    return rename(from, to);
}

int compat_write_errno(int err) {
    return err;
}

const char *compat_getenv(const char *name) {
    return getenv(name);
}

#else

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

/* path as UTF-16, in a block to free; null (errno EILSEQ or ENOMEM) when it
 * is not UTF-8 or memory runs out. */
static wchar_t *wide(const char *path) {
    /* The length -1 makes the count include the closing NUL, so the block of n units needs no
       extra room and the second call terminates it. */
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return NULL;
    }
    wchar_t *w = malloc((size_t)n * sizeof *w);
    if (w == NULL) {
        errno = ENOMEM;
        return NULL;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, w, n);
    return w;
}

void compat_start(int *argc, char ***argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int n = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &n);
    if (words == NULL) {
        return; /* the ANSI words stay */
    }
    /* One block for the vector and the words, kept to the end of main. */
    size_t bytes = ((size_t)n + 1) * sizeof(char *);
    /* The first pass only measures, each count including its NUL. With 8-byte pointers, the words
       'kitbag' and 'é' need 3 * 8 + 7 + 3 = 34 bytes. */
    for (int i = 0; i < n; ++i) {
        bytes += (size_t)WideCharToMultiByte(CP_UTF8, 0, words[i], -1, NULL, 0, NULL, NULL);
    }
    char **v = malloc(bytes);
    if (v == NULL) {
        LocalFree(words);
        return;
    }
    /* The text starts right after the n + 1 pointers, the last of which is the null that ends
       argv. */
    char *at = (char *)(v + n + 1);
    char *end = (char *)v + bytes;
    for (int i = 0; i < n; ++i) {
        v[i] = at;
        at += WideCharToMultiByte(CP_UTF8, 0, words[i], -1, at, (int)(end - at), NULL, NULL);
    }
    v[n] = NULL;
    LocalFree(words);
    *argc = n;
    *argv = v;
}

FILE *compat_fopen(const char *path, const char *mode) {
    wchar_t *wpath = wide(path);
    wchar_t *wmode = wpath != NULL ? wide(mode) : NULL;
    FILE *f = wmode != NULL ? _wfopen(wpath, wmode) : NULL;
    /* A failed conversion leaves EILSEQ or ENOMEM in errno, so _wstat is reached only with a
       converted path. */
    if (f == NULL && errno == EACCES) {
        struct _stat st;
        if (_wstat(wpath, &st) == 0 && (st.st_mode & _S_IFDIR) != 0) {
            errno = EISDIR;
        }
    }
    /* The frees may change errno, and the caller needs the reason the open failed. */
    int keep = errno;
    free(wmode);
    free(wpath);
    errno = keep;
    return f;
}

const char *compat_getenv(const char *name) {
    static char *value = NULL; /* the last value given */
    free(value);
    value = NULL;
    wchar_t *wname = wide(name);
    const wchar_t *w = wname != NULL ? _wgetenv(wname) : NULL;
    free(wname);
    /* Null stands for an unset variable and for a name that could not be converted alike. */
    if (w == NULL) {
        return NULL;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    value = n > 0 ? malloc((size_t)n) : NULL;
    if (value == NULL) {
        return NULL;
    }
    WideCharToMultiByte(CP_UTF8, 0, w, -1, value, n, NULL, NULL);
    return value;
}

int compat_write_errno(int err) {
    /* A write to a pipe fails so only when its reader has gone. */
    if (err == EINVAL && GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE) {
        return EPIPE;
    }
    return err;
}

int compat_rename(const char *from, const char *to) {
    wchar_t *wfrom = wide(from);
    wchar_t *wto = wfrom != NULL ? wide(to) : NULL;
    int rc = -1;
    if (wto != NULL) {
        /* Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a
           copy. */
        if (MoveFileExW(wfrom, wto, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            rc = 0;
        } else {
            DWORD e = GetLastError();
            /* MoveFileExW reports through GetLastError, not errno, so its code is translated here;
               a sharing violation, for one, becomes EIO. */
            errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
                    : e == ERROR_ACCESS_DENIED                            ? EACCES
                                                                          : EIO;
        }
    }
    int keep = errno;
    free(wto);
    free(wfrom);
    errno = keep;
    return rc;
}

int fchown(int fd, unsigned uid, unsigned gid) {
    (void)fd;
    (void)uid;
    (void)gid;
    return 0;
}

int fchmod(int fd, unsigned mode) {
    (void)fd;
    (void)mode;
    return 0;
}

int fsync(int fd) {
    return _commit(fd);
}

char *realpath(const char *path, char *resolved) {
    /* With a null resolved, _fullpath allocates the block and ignores the size. It works on the
       path's text, so a file that does not exist is no failure here. */
    char *full = _fullpath(resolved, path, resolved != NULL ? _MAX_PATH : 0);
    if (full == NULL && errno == 0) {
        errno = ENOENT;
    }
    /* With '/' between its names, as the tool splits paths. */
    for (char *p = full; p != NULL && *p != '\0'; ++p) {
        if (*p == '\\') {
            *p = '/';
        }
    }
    return full;
}

ssize_t getline(char **line, size_t *cap, FILE *f) {
    if (line == NULL || cap == NULL || f == NULL) {
        errno = EINVAL;
        return -1;
    }
    size_t len = 0;
    for (;;) {
        /* Keeps room for one more byte and the NUL: with a capacity of 128, the block grows to 256
           once len is 127. It also ensures a block exists before the end of input writes its NUL. */
        if (*line == NULL || len + 2 > *cap) {
            size_t bigger = *cap < 64 ? 128 : *cap * 2;
            /* Doubling that wraps round gives a size no larger than the old one, and is treated as
               out of memory. */
            char *p = bigger > *cap ? realloc(*line, bigger) : NULL;
            if (p == NULL) {
                errno = ENOMEM;
                return -1;
            }
            *line = p;
            *cap = bigger;
        }
        int c = getc(f);
        if (c == EOF) {
            /* A last line without LF is still returned, while a read error gives -1 even after
               some bytes. */
            if (len == 0 || ferror(f)) {
                (*line)[len] = '\0';
                return -1;
            }
            break;
        }
        (*line)[len++] = (char)c;
        if (c == '\n') {
            break;
        }
    }
    (*line)[len] = '\0';
    return (ssize_t)len;
}

#endif
