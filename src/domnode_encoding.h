// Internal: the document encodings that expat does not know itself, read
// through the C library's iconv.
#ifndef KITBAG_SRC_DOMNODE_ENCODING_H
#define KITBAG_SRC_DOMNODE_ENCODING_H

#include <expat.h>

#include "domnode_internal.h"

namespace kb::dom {

// Lets parser read a document whose declaration names an encoding that
// iconv knows and that expat can take: a single-byte one that keeps the
// ASCII characters of markup, or a multi-byte one whose sequence lengths
// are fixed by their first byte (Shift_JIS, EUC-JP, GBK, Big5, ...). A
// name iconv does not know fails the parse as before ("unknown encoding");
// a known one that cannot be described so fails it the same way, after a
// report that says why. Running out of memory records ENOMEM in c, as the
// other handlers do. Nothing outlives the parser.
void install_unknown_encodings(XML_Parser parser, ReadCtx *c);

} // namespace kb::dom

#endif
