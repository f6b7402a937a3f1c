// The entries of the device library's API that the front library binds, by identifier.
#pragma once
#include "deviceApi.h"

namespace cqapi {

// Values follow the list's order from 0, so an id doubles as the index into tables built from the
// same list; count, coming last, equals the number of entries.
enum class EntryId : int {
#define CQ_ENTRY_ID(marks, result, name, parameters, arguments) name,
    CQ_DEVICE_API(CQ_ENTRY_ID)
#undef CQ_ENTRY_ID
        count
};

constexpr int kEntryCount = static_cast<int>(EntryId::count);

// The type and the names of one entry.
template <EntryId> struct Entry;
// The parameters are named entryMarks and entryName because marks and name would also be replaced
// inside the struct. For cqInit, the adjacent literals join into "CC cqInit" and "EC cqInit".
#define CQ_ENTRY_TRAITS(entryMarks, result, entryName, parameters, arguments)                                \
    template <> struct Entry<EntryId::entryName> {                                                           \
        using Fn = result(*) parameters;                                                                     \
        using Result = result;                                                                               \
        static constexpr const char* name = #entryName;                                                      \
        static constexpr const char* entryLine = "CC " #entryName;                                           \
        static constexpr const char* endLine = "EC " #entryName;                                             \
        static constexpr int marks = entryMarks;                                                             \
    };
CQ_DEVICE_API(CQ_ENTRY_TRAITS)
#undef CQ_ENTRY_TRAITS

struct EntryInfo {
    const char* name;
    int marks;
};
// The id must be below count, as it is used as an index unchecked.
const EntryInfo& entryInfo(EntryId id);

} // namespace cqapi
