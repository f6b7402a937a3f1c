// The per-document buffer register: buffers derived while a document is processed are registered
// under its number and freed together when the document is done.
#pragma once
#include <cstdint>

// The entry index. The register grows as needed, so a registered buffer is always freed with its document.
int docBufferAdd(void* buffer, uint32_t document);
int docBufferMarkReleased(void* buffer, uint32_t document);
void docBufferFreeAll(uint32_t document);
int docBufferCount();
