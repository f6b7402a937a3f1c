// cqInit: detection of the scanner, binding of its device library and its initialisation.
#pragma once

namespace cqapi {

// Back to the state of a freshly loaded front library, the bound libraries freed. For tests.
void frontReset();

} // namespace cqapi
