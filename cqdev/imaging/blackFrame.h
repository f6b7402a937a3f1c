// The black frame around a picture cut to the document's size.
#pragma once
#include "sideRecord.h"

// Paints the frame of the record's main descriptor (frame width F) into its placement buffer, in the
// picture of placed width W by output height H (rows bottom-up): every pixel closer than F to an edge
// becomes 0. A frame wider than half the picture blackens it whole. 1; -1 (nothing painted) without a
// record or buffer, or when W x H exceeds the buffer.
int blackenFrame(SideRecord* record);
