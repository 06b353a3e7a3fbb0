#pragma once

#include <string_view>

namespace utils
{
/*  Guards for the framework's JSON and XML parsers, which recurse once per level of nesting
    and so end the program on a stack overflow when given text nested deep enough. Text that
    could take them past a limit is refused before they run. Each guard is one pass over the
    bytes, stops early once past the limit, and never allocates. */

/** True when JSON text nests arrays and objects deeper than `limit`.

    Counted as the framework's parser reads it: brackets inside strings do not count, and a
    string opens with '"' or with '\'' (that parser takes both as values; counting only '"'
    would let `['"', [[[...` through), closes with the same quote, and a backslash escapes the
    next byte. Where the parser would stop at an error, what follows cannot nest it deeper, so
    counting on is only ever stricter. */
bool jsonNestsDeeperThan (std::string_view text, int limit) noexcept;

/** True when XML text could nest elements deeper than `limit`.

    An upper bound rather than a parse: every '<' that can open an element (not "</", "<!" or
    "<?") counts, closed or not, so the parser cannot descend further than that count whatever
    the markup. This needs no second XML grammar kept in step with the framework's, at the
    price of refusing documents with more elements than `limit`; settings files hold a handful.
    A document type declaration is refused outright: its entities can expand into elements
    (even into themselves) without end. */
bool xmlMayNestDeeperThan (std::string_view text, int limit) noexcept;
} // namespace utils
