/* kitbag cfg: a property store of "name = value" lines loaded from files,
 * wide strings, the environment or a CGI query string.
 *
 * The store keeps every loaded line as text, comment and blank lines
 * included, in load order; each load appends, and cfg_set and cfg_remove
 * change or remove one line and keep all the others. A line is one of:
 *   blank:    white space only, or nothing;
 *   comment:  optional white space, then '#' or '!', then anything;
 *   property: optional white space, a name (up to the next '=' or white
 *             space; its first character may be '='), optional white
 *             space, '=', then the value (the rest of the line).
 * Every line is checked before it is stored, and a line of any other shape
 * makes the whole load fail. The first property line with the name wins.
 * The first lookup builds an index of the names (16 to 32 bytes a name),
 * which every later load keeps up to date, so a lookup costs the same in a
 * store of any size; without memory for the index, lookups walk the lines
 * instead, with the same results. White space is tab, LF, VT, FF, CR and
 * space; names are compared unit by unit, case included.
 *
 * Failures set errno, report through msgno_hdlr (kitbag/msgno.h) and return
 * -1 (or null). A store is for one thread at a time: lookups and walks
 * write into it. */
#ifndef KITBAG_CFG_H
#define KITBAG_CFG_H

#include <stdio.h>

#include <kitbag/types.h>

KB_BEGIN_DECLS

typedef struct cfg cfg;

/* ---- Creation and loading ------------------------------------------------ */

/* A new empty store; release it with cfg_del. Returns null with errno:
 *   the allocator's errno (ENOMEM): reported; when the line list is what
 *   failed, the list's report comes first and the store repeats the code
 *   in a line of its own. */
KB_API cfg *cfg_new(void);

/* Releases the store and every line in it. Does nothing for null. */
KB_API void cfg_del(cfg *store);

/* Appends the lines of the file at path. Bytes are taken one for one as
 * 16-bit units (0x80 to 0xFF are not decoded); a line may be of any length,
 * so every file that cfg_store writes loads back; a carriage return before
 * the line feed stays in the line, and a final line without a line feed
 * counts. The file is closed before the call returns. Returns 0, or -1
 * with errno:
 *   EINVAL  null store or path: reported; the store is unchanged;
 *   fopen's errno  the file cannot be opened: reported with the path;
 *           unchanged;
 *   the read's errno, or ENOMEM (reported) when a long line finds no room:
 *           that line is not stored, the lines before it are kept;
 *   EINVAL  a line of the wrong shape or holding a NUL byte, or the errno
 *           of a line that cannot be stored: reported with the path and
 *           line number; the store is CLEARED, lines of earlier loads
 *           included. */
KB_API int cfg_load(cfg *store, const char *path);

/* Appends the lines of the wide text src, cut at line feeds (a final line
 * feed makes no empty last line); a line may be of any length. src_end
 * bounds the text: its NUL must lie below src_end. Returns 0, or -1 with
 * errno:
 *   EINVAL  null store, src or src_end: reported; unchanged;
 *   EINVAL  no NUL lies below src_end: reported; the line that reaches
 *           src_end is not stored, the lines before it are kept;
 *   the allocator's errno  a line cannot be copied: reported; lines kept;
 *   EINVAL  a line of the wrong shape, or the errno of a line that cannot
 *           be stored: reported with the line number; CLEARED. */
KB_API int cfg_load_str(cfg *store, const char16_t *src, const char16_t *src_end);

/* Appends every entry of the process environment as a line; an entry may
 * be of any length. Returns 0, or -1 with errno:
 *   EINVAL  null store: reported; unchanged;
 *   the allocator's errno  an entry cannot be copied: reported; lines kept;
 *   EINVAL  an entry of the wrong shape, or the errno of an entry that
 *           cannot be stored: reported with the entry; CLEARED. */
KB_API int cfg_load_env(cfg *store);

/* Appends the name=value pairs of a CGI query string ("a=1&b=2") as lines,
 * exactly as they stand: nothing is percent-decoded and '+' stays '+'. A
 * trailing name without '=' is dropped. Returns 0, or -1 with errno, always
 * keeping the pairs stored before the failure:
 *   EINVAL  null store or query: reported;
 *   EINVAL  a pair that starts with '&', '=' or an unprintable unit, a name
 *           followed by '&', or a second '=' in a value: reported with the
 *           rest of the query from that unit on;
 *   EINVAL  a pair of the wrong shape; E2BIG, a pair of 8192 units or more;
 *           or the errno of a pair that cannot be stored: reported, then
 *           the pair text (the first 8191 units of a long one). */
KB_API int cfg_load_cgi_query_string(cfg *store, const char16_t *query);

/* ---- Lookups ----------------------------------------------------------------- */

/* Copies the value of the first property line called name into dst, which
 * holds dst_units units: the value with the white space at both ends
 * dropped, NUL-terminated. When no line has that name, def (if not null) is
 * copied instead and the rest of dst filled with NULs. The first lookup on
 * a store may allocate its name index; when it cannot, the lookup walks
 * the lines and fails for none of this. Returns 0, or -1 with dst
 * unchanged and errno:
 *   EINVAL  null store, dst or name, or an empty name: reported;
 *   ERANGE  the value (or def) does not fit dst_units with its NUL:
 *           reported; a later line of the same name is not tried;
 *   EFAULT  no line has that name and def is null: reported with the
 *           name. */
KB_API int cfg_get_str(cfg *store, char16_t *dst, int dst_units, const char16_t *def,
                       const char16_t *name);

/* The value of name converted as a 32-bit long, base 0 (0x.. hexadecimal,
 * 0.. octal, decimal; leading white space and a sign taken, conversion
 * stops at the first unit that does not fit; an empty value gives 0). When
 * the lookup fails for any reason (a missing name, a value of 16 units or
 * more, a null store or an empty name), the lookup reports it all the same,
 * def is stored and 0 returned. Returns -1 with *dst unchanged and errno:
 *   EINVAL  null dst: reported;
 *   ERANGE  the value is out of the 32-bit range: reported (the exact
 *           limits, -2147483648 and 2147483647, are values like any
 *           other). */
KB_API int cfg_get_long(cfg *store, int32_t *dst, int32_t def, const char16_t *name);

/* As cfg_get_long, stored as an int; an out-of-range value adds an empty
 * report line. */
KB_API int cfg_get_int(cfg *store, int *dst, int def, const char16_t *name);

/* As cfg_get_int; the low 16 bits are stored, with no range test (70000
 * gives 4464). */
KB_API int cfg_get_short(cfg *store, int16_t *dst, int16_t def, const char16_t *name);

/* The cfg_get_* lookups with the name formatted from a wide printf format
 * (%ls takes a char16_t string, %lc a char16_t unit, %s and %c bytes) and
 * its arguments; the other arguments and results are those of the lookup.
 * Returns 0, or -1 with errno:
 *   E2BIG   the name does not fit 128 units with its NUL: reported;
 *   EINVAL  the format is bad: reported;
 *   the lookup's errno  the lookup failed: its report, then an empty
 *           line. */
KB_API int cfg_vget_str(cfg *store, char16_t *dst, int dst_units, const char16_t *def,
                        const char16_t *format, ...);
KB_API int cfg_vget_long(cfg *store, int32_t *dst, int32_t def, const char16_t *format, ...);
KB_API int cfg_vget_int(cfg *store, int *dst, int def, const char16_t *format, ...);
KB_API int cfg_vget_short(cfg *store, int16_t *dst, int16_t def, const char16_t *format, ...);

/* ---- Changing the store ---------------------------------------------------- */

/* Gives name the value value: the first property line called name (found
 * as the lookups find it) gets value in place of its own, keeping its name,
 * the spacing around its '=' and before the value, and any white space
 * after the old value (the carriage return of a CRLF line); when no line
 * has that name, the line "name=value" is appended. Every other line stays
 * as it was, in its place, and so do later lines of the same name (which
 * lookups do not see). The value may be empty; units above 0xFF are kept,
 * as a load keeps them (cfg_write cannot write them). Returns 0, or -1
 * with errno and the store unchanged:
 *   EINVAL  null store, name or value: reported;
 *   EINVAL  a name that no line can have as a whole: empty, beginning
 *           with '#', '!' or white space, or holding white space or an '='
 *           after its first unit: reported with the name;
 *   EINVAL  a value that a lookup would not give back as it is: holding a
 *           line feed, or beginning or ending with white space: reported
 *           with the value;
 *   the allocator's errno (ENOMEM)  no memory for the new line: reported;
 *   ERANGE  a new line would pass the store's 2147483647 lines: reported,
 *           then an empty line. */
KB_API int cfg_set(cfg *store, const char16_t *name, const char16_t *value);

/* Removes the first property line called name (found as the lookups find
 * it); every other line stays, in order, and a later line of the same name
 * becomes the one lookups find. Needs no memory. Returns 1 when a line was
 * removed, 0 when no line has that name (not a failure: nothing is
 * reported), or -1 with errno and the store unchanged:
 *   EINVAL  null store or name: reported;
 *   EINVAL  a name that no line can have as a whole (as for cfg_set):
 *           reported with the name. */
KB_API int cfg_remove(cfg *store, const char16_t *name);

/* ---- Walking the names ------------------------------------------------------ */

/* Starts a walk over the property names. Does nothing, and reports
 * nothing, for a null store or iter. */
KB_API void cfg_iterate(cfg *store, iter_state *iter);

/* The name of the next property line (comment and blank lines skipped),
 * once per line, in load order, duplicates included; a name may be of any
 * length. The name lives in the store and stays valid until the next
 * cfg_next on it. Reports nothing. Returns null:
 *   at the end of the walk, or for a null store or iter;
 *   with errno ENOMEM when there is no memory to hold the name: the walk
 *   stays at that line, so a later call gives it (a caller that must tell
 *   this from the end sets errno to 0 first). */
KB_API const char16_t *cfg_next(cfg *store, iter_state *iter);

/* ---- Output ----------------------------------------------------------------- */

/* Writes every stored line, in load order, each unit as one byte and each
 * line ended by a line feed, then flushes the stream, so that 0 means the
 * bytes reached the stream's file. Returns 0, or -1 with errno:
 *   EINVAL  null store or stream: reported; nothing written;
 *   EILSEQ  a unit above 0xFF: reported, then an empty line; the lines
 *           before it and the part of its line before the unit are
 *           written;
 *   the errno of a write or of the flush (EIO when it left none; a full
 *           disk may show only at the flush): reported (inside a line,
 *           then an empty line); what came before has been written. */
KB_API int cfg_write(cfg *store, FILE *stream);

/* Writes the lines to the file at path (created or truncated) and closes
 * it. Returns 0, or -1 with errno:
 *   EINVAL  null store or path: reported; no file opened;
 *   fopen's errno  the file cannot be opened: reported with the path;
 *   cfg_write's errno  a line cannot be written: as cfg_write reports;
 *   the close's errno  the close fails (a full disk may show only then):
 *           reported with the path. */
KB_API int cfg_store(cfg *store, const char *path);

KB_END_DECLS

#endif /* KITBAG_CFG_H */
