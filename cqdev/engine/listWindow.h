// Texts for the application's list window, shown when no callback takes them.
#pragma once

// Shows one line in the list window when one is set (tellListWin); the display installs how.
void screenOutLine(const char* text);
using ListWindowWriter = void (*)(void* window, const char* text);
void setListWindowWriter(ListWindowWriter writer);

// The number of the latest scanned document, for the display's latest-document commands.
void setDisplayDocNumber(int document);
int displayDocNumber();
