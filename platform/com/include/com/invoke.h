// Calling late-bound members, and the pieces that objects implement their dispatch with.
#pragma once
#include "com/variant.h"

#include <functional>
#include <vector>

namespace com {

// A call of a member by identifier. A failure of the callee is raised here as an Error: its own number
// and description, 438 for a member it lacks, 450 for a wrong number of arguments, 13 for a mismatch.
Variant invoke(Dispatch* object, DispId id, unsigned kind, std::vector<Variant> args = {});
// A method or a property read (both kinds, as a caller that wants a result asks).
Variant call(Dispatch* object, DispId id, std::vector<Variant> args = {});
void put(Dispatch* object, DispId id, Variant value);

// The same by the member's name, in any case: Error 438 when the object has no member of that name.
DispId idOfName(Dispatch* object, std::string_view name);
Variant invoke(Dispatch* object, std::string_view name, unsigned kind, std::vector<Variant> args = {});
Variant call(Dispatch* object, std::string_view name, std::vector<Variant> args = {});
void put(Dispatch* object, std::string_view name, Variant value);

// A member in an object's table.
struct Member {
    DispId id;
    std::string_view name;
    unsigned kinds; // InvokeKind bits
    uint8_t minArgs = 0;
    uint8_t maxArgs = 0; // of a method or a read; a put takes one argument
};

class MemberTable {
  public:
    explicit MemberTable(std::span<const Member> members) : members_(members) {}
    HResult idOfName(std::string_view name, DispId* id) const;
    // The member when the kind and the number of arguments suit it; else the failure to answer.
    HResult check(DispId id, unsigned kind, size_t argc, const Member** member) const;

  private:
    std::span<const Member> members_;
};

// Runs the body of an invoke: an Error becomes kException with *error filled, a failed allocation
// kOutOfMemory, anything else kUnexpected. Nothing escapes.
HResult guardInvoke(ErrorInfo* error, const std::function<void()>& body) noexcept;

} // namespace com
