// The string splitter. The exported mparse keeps one shared token array, as its callers expect;
// the library's own readers use splitTokens, which shares nothing.
#pragma once
#include <vector>

#include "cqheap.h"

// Splits text in place at the separator characters; the tokens point into text.
int splitTokens(char* text, const char* separators, bool singleSeparator, std::vector<char*>& tokens);
bool mparseSingleSepMode();
// The next mparse starts a new token array; the current one belongs to the caller that asked for it.
void mparseForget();
