// Internal: path canonicalisation on the text alone, never touching a file
// system. Not exported and not used inside the library; it is kept for
// applications built on the static archive and tested through it.
#ifndef KITBAG_SRC_PATH_INTERNAL_H
#define KITBAG_SRC_PATH_INTERNAL_H

namespace kb {

// Copies the path in [src, src_end) (NUL-terminated below src_end) into
// [dst, dst_end) and terminates it, collapsing repeated separators, dropping
// "." components and removing each ".." with the component before it. sep
// is the separator byte. A ".." at the top of a relative path is dropped and
// one at the root stays at the root. Returns the length written without the
// NUL; -1 with errno ERANGE and one report when the source has no NUL before
// src_end or the destination runs out (dst then holds a partial, unterminated
// result; the room needed is that of the longest text held on the way, a
// "." or ".." included before it is removed); -1 with errno EINVAL and a
// report when src or dst is null.
int canonical_path(const char *src, const char *src_end, char *dst, char *dst_end, int sep);

} // namespace kb

#endif
