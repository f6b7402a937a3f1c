// Internal view of the main log.
#pragma once

namespace cqapi::lf {

// Whether a line of this level would pass the main log's filter (cheap, no lock).
bool passes(int level);
// The version the next opening banner shows; LFOpenEx sets it as well.
void setVersion(float version);

} // namespace cqapi::lf
