#pragma once
// A fast reader of JSON input for the data tool's import: it hands the same events to a SAX
// handler as the JSON library's own parser does, reading the input in large blocks and texts a
// run of plain characters at a time, several times faster on large files. It takes exactly the
// JSON the library takes; at anything else it stops, and the caller lets the library's parser
// read the input again for the exact message.

#include <cstddef>
#include <istream>

#include <nlohmann/json.hpp>

namespace talvorin::veldata {

// Nesting deeper than this (lists in lists ...) is left to the library's parser.
constexpr std::size_t kFastJsonDepth = 64;

// Reads one JSON value, then only white space to the end of `in`, handing its events to
// `sax`: true when the whole input was read. False when it stopped at a fault of the JSON (or at
// nesting deeper than kFastJsonDepth): the events handed on until then are the first of those
// the library's parser hands on. What `sax` throws
// passes through; its return values are not looked at (ours always go on).
bool readJsonFast(std::istream& in, nlohmann::json_sax<nlohmann::ordered_json>& sax);

}  // namespace talvorin::veldata
