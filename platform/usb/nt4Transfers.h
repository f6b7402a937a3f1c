// Transfers of the NT 4.0 flavour: one device socket, a pipe selected before each read.
#pragma once
#include "handleTable.h"

namespace plat::usb::detail {

Transfer nt4Write(Channel& c, const void* data, uint32_t length, int64_t timeoutMs);
Transfer nt4Read(Channel& c, void* buffer, uint32_t length, int64_t timeoutMs);
Transfer nt4SelectPipe(Channel& c, uint32_t index, int64_t timeoutMs);

} // namespace plat::usb::detail
