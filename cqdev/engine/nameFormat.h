// The one checked formatter for name patterns and the endorsement text: literal text, at most one
// integer conversion (d, i, u, x, X or o, with flags and a width) and "%%". Never a printf format.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

bool nameFormatValid(const char* pattern);
// Formats value into dest (size bytes with the end); false, with dest empty, when the pattern is
// refused or the result does not fit.
bool nameFormat(char* dest, size_t size, const char* pattern, long value);
std::optional<std::string> nameFormat(const char* pattern, long value);
