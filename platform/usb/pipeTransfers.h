// Transfers of the interface flavour: the pipes of an interface folder and its driver status request.
#pragma once
#include "handleTable.h"

namespace plat::usb::detail {

Transfer pipeWrite(Channel& c, const void* data, uint32_t length, int64_t timeoutMs);
Transfer pipeRead(Channel& c, void* buffer, uint32_t length, int64_t timeoutMs);
Transfer deviceStatus(Channel& c, const void* request, void* answer, int64_t timeoutMs);

} // namespace plat::usb::detail
