// Which vector registers the hot loops (transpose, shading) use.
#pragma once

// 256-bit registers: the processor has them and no test has turned them off.
bool wideVectorsUsable();
// Test seam: false keeps the hot loops to 128-bit registers; true lets them use the processor's widest.
void allowWideVectors(bool allow);
