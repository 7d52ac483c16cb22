#include "report/columns.hpp"

namespace romsig {

namespace {

// How good a place to break after the space at `k` is: 0 none, then
// better the higher; one inside parentheses below any outside.
int break_rank(std::string_view s, std::size_t k, int depth) {
    if (s[k] != ' ' || k == 0 || s[k - 1] == ' ') return 0;
    const char before = s[k - 1];
    const bool aside = k + 1 < s.size() && s[k + 1] == '(';
    const int rank = before == ';' ? 4 : before == ':' || aside ? 3 : before == ',' ? 2 : 1;
    return depth > 0 ? rank : rank + 4;
}

} // namespace

std::vector<std::string> wrap_line(std::string_view line, std::size_t indent, std::size_t columns) {
    std::vector<std::string> lines;
    std::string current(line);
    const std::string pad(indent, ' ');
    // A break must leave some words on the line, not only its indent.
    const std::size_t least = indent + 8;
    while (current.size() > columns) {
        std::size_t best = 0;
        int best_rank = 0, depth = 0;
        for (std::size_t k = 0; k < current.size(); ++k) {
            const char c = current[k];
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
            if (k > columns) break;
            if (k < least) continue;
            const int rank = break_rank(current, k, depth);
            if (rank > 0 && rank >= best_rank) {
                best = k;
                best_rank = rank;
            }
        }
        if (best == 0) break;
        lines.push_back(current.substr(0, best));
        current = pad + current.substr(best + 1);
    }
    lines.push_back(current);
    return lines;
}

std::size_t second_column(std::string_view line) {
    const std::size_t word = line.find_first_not_of(' ');
    if (word == std::string_view::npos) return 0;
    const std::size_t gap = line.find("  ", word);
    if (gap == std::string_view::npos) return 0;
    const std::size_t next = line.find_first_not_of(' ', gap);
    return next == std::string_view::npos ? 0 : next;
}

std::string wrapped(std::string_view line, std::size_t indent, std::size_t columns) {
    std::string text;
    for (const std::string& l : wrap_line(line, indent, columns)) text += (text.empty() ? "" : "\n") + l;
    return text;
}

std::string wrapped_past_indent(std::string_view line, std::size_t past, std::size_t columns) {
    const std::size_t lead = line.find_first_not_of(' ');
    return wrapped(line, (lead == std::string_view::npos ? 0 : lead) + past, columns);
}

} // namespace romsig
