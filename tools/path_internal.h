// The tool's path canonicalisation (kitbag path), on the text alone, never
// touching a file system. It is the tool's own: the library neither exports
// nor uses it.
#ifndef KITBAG_TOOLS_PATH_INTERNAL_H
#define KITBAG_TOOLS_PATH_INTERNAL_H

namespace kb {

// Copies the path in [src, src_end) (NUL-terminated below src_end) into
// [dst, dst_end) and terminates it, collapsing repeated separators, dropping
// "." components and removing each ".." with the component before it. sep
// is the separator byte. A ".." that has nothing to remove stays at the top
// of a relative path ("../x", "../../a") and goes at the root of an absolute
// one ("/../a" is "/a"); a path that reduces to nothing is "." (as is an
// empty one). A trailing separator stays ("a/b/.." is "a/").
//
// Returns the length written without the NUL; -1 with errno ERANGE and one
// report when the source has no NUL before src_end or the destination runs
// out (dst then holds a partial, unterminated result; the room needed is
// that of the longest text held on the way, a "." or ".." included before
// it is removed, and at least 2 bytes); -1 with errno EINVAL and a report
// when src or dst is null.
int canonical_path(const char *src, const char *src_end, char *dst, char *dst_end, int sep);

} // namespace kb

#endif
