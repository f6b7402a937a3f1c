// OLE-style strings for the VB-flavoured callbacks: UTF-16 text with a 32-bit byte length just before
// it and a terminating zero character that the length does not count.
#pragma once
#include <cstdint>
#include <string_view>

namespace plat {

using OleString = char16_t*;

OleString oleStringAlloc(const char16_t* text, uint32_t characters);
// Each byte becomes one character (Latin-1).
OleString oleStringFromBytes(std::string_view bytes);
void oleStringFree(OleString s);
uint32_t oleStringLength(OleString s); // characters

} // namespace plat
