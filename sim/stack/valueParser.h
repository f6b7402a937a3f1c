// The value rules of the simulator's INI files (configuration and document stack).
//
// Numbers are decimal or 0x hex, with an optional sign and an optional unit suffix (ms, mm or %);
// fractions are allowed where a length is meant. Booleans are 0 or 1. A text may come in one pair of
// quotes (so blanks at its ends survive) and carries the escapes \\, \" and \xHH.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cqsim {

std::optional<int64_t> parseInteger(std::string_view text);
std::optional<double> parseReal(std::string_view text);
std::optional<bool> parseBool(std::string_view text);
// Removes one pair of surrounding quotes and decodes the escapes; nothing when an escape is broken.
std::optional<std::string> parseText(std::string_view text);
// Splits at sep, trimming each part; empty parts are kept.
std::vector<std::string> splitTrimmed(std::string_view text, char sep);
std::string trimmed(std::string_view text);
bool sameNoCase(std::string_view a, std::string_view b);
std::string lowerCase(std::string_view text);

} // namespace cqsim
