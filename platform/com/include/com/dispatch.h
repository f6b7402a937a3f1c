// Late binding: an object's members called by dispatch identifier with their arguments as Variants.
#pragma once
#include "com/error.h"
#include "com/unknown.h"

#include <span>
#include <string_view>

namespace com {

class Variant;

using DispId = int32_t;
constexpr DispId kDispIdValue = 0; // the default member

enum InvokeKind : unsigned { kMethod = 1, kGet = 2, kPut = 4 };

struct Dispatch : Unknown {
    using Base = Unknown;
    static constexpr Guid iid{0xde2f90e0, 0x7e6b, 0x48bb, {0x99, 0xad, 0xe0, 0xbf, 0x2e, 0xb2, 0x0d, 0x6e}};
    // The identifier of a member named without regard to case.
    virtual HResult idOfName(std::string_view name, DispId* id) = 0;
    // Arguments stand in the member's order; a put takes the new value as its one argument. A by-reference
    // argument is a Variant that refers to the caller's. A failure of the member's own is kException with
    // *error filled.
    virtual HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                           ErrorInfo* error) = 0;
};

} // namespace com
