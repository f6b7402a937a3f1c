#include "protocol/frameDecoder.h"
#include <gtest/gtest.h>
TEST(FrameDecoder, Placeholder) {}
