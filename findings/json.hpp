// The findings as JSON: each with its kind, its parameters and its words.
#ifndef ROMSIG_FINDINGS_JSON_HPP
#define ROMSIG_FINDINGS_JSON_HPP

#include <string_view>
#include <vector>

#include "findings/findings.hpp"
#include "findings/words.hpp"
#include "report/json.hpp"

namespace romsig {

// {"kind", "k", "n", "fill", "words"}: the parameters the kind takes, and
// `words` as the tool says it there.
void json_misread(JsonWriter& w, const Misread& m, std::string_view words);

// The field `key`: that object where `present`, else null.
void json_misread_field(JsonWriter& w, const char* key, bool present, const Misread& m, const std::string& words);

// {"kind", "line", "other" (pairs), "level" (stuck), "words"}.
void json_line_fault(JsonWriter& w, const LineFault& f);

// {"kind", its parameters, "words"}, addresses as wide as `size` bytes need.
void json_observation(JsonWriter& w, const Observation& o, std::uint64_t size);

// The lines a tool prints, each {"role", "text"}, in order.
void json_printed_lines(JsonWriter& w, const std::vector<PrintedLine>& lines);

} // namespace romsig

#endif
