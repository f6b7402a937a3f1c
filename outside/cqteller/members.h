// The members of the scanner control, as both controls of the library answer them.
#pragma once
#include "com/invoke.h"

#include <span>
#include <string>

namespace cqteller {

std::span<const com::Member> members();
inline com::MemberTable memberTable() {
    return com::MemberTable(members());
}
std::string memberName(com::DispId id);

} // namespace cqteller
