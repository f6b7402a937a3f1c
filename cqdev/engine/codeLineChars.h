// Small code-line helpers.
#pragma once

// Removes every occurrence of c from text, in place.
void strRemoveChar(char* text, char c);
// The character that replaces unreadable code-line characters.
char rejectCharacter();
