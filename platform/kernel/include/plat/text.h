// How the libraries hand texts to one another: UTF-8, where a byte that is not part of a valid UTF-8
// sequence (a text in an older single-byte code page) stands for the Latin-1 character of its number.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// The character that starts at text[at], read as above; at moves past it (at least one byte). at must be
// below text.size().
char32_t nextCharacter(std::string_view text, size_t& at);
// Appends the character in UTF-8.
void appendUtf8(std::string& out, char32_t character);

} // namespace plat
