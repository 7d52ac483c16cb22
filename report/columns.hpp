// Lines for people within a terminal's 80 columns: a line too wide goes on
// over lines indented by 5 or more and past the line it continues, where
// the hints under a line are indented by 4, so that a reader (or a test)
// can tell the two apart. It is broken where its words allow.
#ifndef ROMSIG_REPORT_COLUMNS_HPP
#define ROMSIG_REPORT_COLUMNS_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace romsig {

constexpr std::size_t terminal_columns = 80;

// `line` as lines of at most `columns`, each after the first indented by
// `indent` spaces. It breaks after "; ", then after ": " or before "(",
// then after ", ", then at any space, the latest of the first kind the line
// has, and inside parentheses only where outside gives none; a word wider
// than the room stays whole.
std::vector<std::string> wrap_line(std::string_view line, std::size_t indent,
                                   std::size_t columns = terminal_columns);

// Where a line's second column starts: the first character after the
// first run of two spaces or more that follows its first word; 0 if none.
std::size_t second_column(std::string_view line);

// The same lines joined by newlines, with none after the last.
std::string wrapped(std::string_view line, std::size_t indent, std::size_t columns = terminal_columns);

// The same, going on `past` columns further in than the line's own indent.
std::string wrapped_past_indent(std::string_view line, std::size_t past, std::size_t columns = terminal_columns);

} // namespace romsig

#endif
