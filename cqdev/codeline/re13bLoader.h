// The outside E13B re-decoder, loaded by name when a read mode needs it.
#pragma once

using ReInitFn = int (*)(void);
using ReDecodeFn = int (*)(const unsigned char* image, int width, int height, char* out, int size);

// Loads the re-decoder once and binds its entry points; true when both are there.
bool loadRE13B();
ReInitFn re13bInit();
ReDecodeFn re13bDecode();
