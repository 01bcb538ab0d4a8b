// kitbag for C++: the whole C library with owning handles, ranges, views and
// exceptions (or results, without exceptions), in inline code over the C
// calls. Header-only; C++17 and later. See docs/cpp.md.
//
//   kitbag/cpp/core.hpp        kitbag::error, kitbag::result, report capture
//   kitbag/cpp/containers.hpp  list, stack, hash_map, varray, pool
//   kitbag/cpp/text.hpp        bounded copies, UTF-8 and UTF-16, width, hex dumps
//   kitbag/cpp/properties.hpp  kitbag::properties
//   kitbag/cpp/csv.hpp         kitbag::csv::reader
//   kitbag/cpp/xml.hpp         kitbag::xml::document and node
//   kitbag/cpp/eval.hpp        kitbag::evaluator
#ifndef KITBAG_KITBAG_HPP
#define KITBAG_KITBAG_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "kitbag/kitbag.hpp needs C++17 or later; C programs include kitbag/kitbag.h"
#endif

#include <kitbag/cpp/core.hpp>
#include <kitbag/cpp/containers.hpp>
#include <kitbag/cpp/text.hpp>
#include <kitbag/cpp/properties.hpp>
#include <kitbag/cpp/csv.hpp>
#include <kitbag/cpp/xml.hpp>
#include <kitbag/cpp/eval.hpp>

#endif // KITBAG_KITBAG_HPP
