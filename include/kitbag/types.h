/* kitbag: types and macros shared by every public header.
 *
 * Failures. A call that can fail returns -1 (or null) and sets errno;
 * unless its header says otherwise it also makes one report through
 * msgno_hdlr (kitbag/msgno.h). The comment of each such call lists its
 * errno values in one shape, an indented entry for each cause, as in
 *   EINVAL, src is null;
 *   ENOMEM, the copy cannot be allocated. */
#ifndef KITBAG_TYPES_H
#define KITBAG_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KB_BEGIN_DECLS extern "C" {
#define KB_END_DECLS }
#else
/* The library's wide character is char16_t: one unsigned 16-bit unit, not
 * wchar_t, which is 32 bits on Linux. Write literals as u"..." in C and
 * C++; on Windows, where wchar_t is the same 16-bit unit, L"..." serves
 * too (see the README). */
#include <uchar.h>
#define KB_BEGIN_DECLS
#define KB_END_DECLS
#endif

/* KB_API marks a name that the shared library exports; everything else in
 * the library is hidden. A Windows program imports the names from
 * kitbag.dll; one that links a static kitbag defines KITBAG_STATIC. */
#if defined(_WIN32)
#if defined(KITBAG_BUILDING)
#define KB_API __declspec(dllexport)
#elif defined(KITBAG_STATIC)
#define KB_API
#else
#define KB_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KB_API __attribute__((visibility("default")))
#else
#define KB_API
#endif

/* Format checking for the printf-like calls. On MinGW the library formats
 * with its C99 printf (%zu, %lld), whatever msvcrt's own knows. */
#if defined(__MINGW32__)
#define KB_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define KB_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KB_PRINTF(fmt, args)
#endif

KB_BEGIN_DECLS

/* The position of a walk over a container. The caller owns the record; a
 * container's *_iterate call resets the words it uses and each *_next call
 * advances them. A walk is undefined across changes to the container. */
typedef struct iter_state {
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
} iter_state;

/* Releases one element; containers call it once per element on clear and
 * delete. free() fits. The result, if any, is ignored. */
typedef void (*dispose_fn)(void *data);

/* Orders two elements: negative, zero or positive as the first sorts
 * before, equal to or after the second. */
typedef int (*compar_fn)(const void *a, const void *b);

KB_END_DECLS

#endif /* KITBAG_TYPES_H */
