/*
 * Scans the text once with a single depth counter and no recursion, skipping everything inside
 * strings (including escaped quotes), so brackets in string values never count.
 */
#include "common/JsonNesting.h"

namespace JsonNesting {

bool withinBound(std::string_view text, int bound)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // The level is counted before the test, so bound 2 allows "[[1]]" but refuses
            // "[[[1]]]" at its third bracket (depth 3 > 2).
            if (++depth > bound)
                return false;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace JsonNesting
