#pragma once

#include <string_view>

// How deeply JSON text nests, looked at before any tree is built. Parsing, copying or encoding
// a tree recurses (or keeps a stack) per level: a document or a request body of a few hundred
// thousand brackets must be refused from its bytes alone.
namespace JsonNesting {

// Objects and arrays inside one another, the outermost value counting as one level: far beyond
// any document the program writes or any request it takes, far below what recursing costs.
inline constexpr int maxDepth = 512;

// Whether `text` nests no deeper than `bound`, looked at without building anything and without
// recursion; text that is no JSON at all passes (the parser refuses it).
bool withinBound(std::string_view text, int bound = maxDepth);

} // namespace JsonNesting
