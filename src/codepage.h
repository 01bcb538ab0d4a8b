// Internal: iconv for the XML reader's document encodings. Linux has the C
// library's own; Windows has no iconv, and gets here the part that the
// reader uses, over the system's code pages: conversion to "UTF-32LE"
// from an encoding named in a table of code pages, one sequence of one or
// two bytes at a time, with iconv's errors (EINVAL for a name it does not
// know or a sequence cut short, EILSEQ for bytes that stand for nothing,
// E2BIG for a full output). Code pages hold no shift state, so the calls
// that reset or flush a descriptor have nothing to do.
#ifndef KITBAG_SRC_CODEPAGE_H
#define KITBAG_SRC_CODEPAGE_H

#ifndef _WIN32

#include <iconv.h>

#else

#include <cstddef>

namespace kb {

struct CodepageConverter;
using iconv_t = CodepageConverter *;

iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left);
int iconv_close(iconv_t cd);

// The code page that an encoding name stands for, 0 when the table has
// none. Case, '-', '_' and '.' do not count ("ISO-8859-2" is "iso8859_2").
unsigned codepage_of(const char *name);

} // namespace kb

#endif

#endif
