// OLE-style strings for the VB-flavoured callbacks: a 32-bit byte length stands just before the text,
// and the text ends with a zero that the length does not count.
#pragma once
#include <cstdint>

namespace plat {

using OleString = char*;

OleString oleStringAlloc(const char* text, uint32_t length);
OleString oleStringFromText(const char* text);
void oleStringFree(OleString s);
uint32_t oleStringLength(OleString s);

} // namespace plat
