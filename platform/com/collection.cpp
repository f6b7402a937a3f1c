/*
 * Keeps an ordered list of variants, each with an optional key, for C++ callers and for late-bound
 * calls alike. Positions count from 1; keys are found by a linear search that ignores case. invoke
 * checks a call against the member table and then runs the same methods that C++ callers use, so
 * both raise the same errors.
 */
#include "com/collection.h"

#include <strings.h>

namespace com {
namespace {

// invoke reads args[0] without a size check of its own and relies on the argument counts given
// here.
const Member kMembers[] = {
    {Collection::kItem, "Item", kMethod | kGet, 1, 1},
    {Collection::kAdd, "Add", kMethod, 1, 2},
    {Collection::kCount, "Count", kMethod | kGet, 0, 0},
    {Collection::kRemove, "Remove", kMethod, 1, 1},
};

bool sameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

ComPtr<Collection> Collection::create() {
    return ComPtr<Collection>(new Collection);
}

std::optional<size_t> Collection::find(std::string_view key) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].key && sameKey(*items_[i].key, key)) return i;
    return std::nullopt;
}

void Collection::add(Variant item, std::optional<std::string_view> key) {
    // Tested before anything changes, so a refused key leaves the list as it was.
    if (key && find(*key)) raise(kErrDuplicateKey);
    // A by-reference argument is stored by its value, not as a reference.
    Entry e{item.isByRef() ? Variant(item.value()) : std::move(item), std::nullopt};
    if (key) e.key = std::string(*key);
    items_.push_back(std::move(e));
}

const Variant& Collection::item(int32_t index) const {
    if (index < 1 || index > count()) raise(kErrSubscript);
    return items_[size_t(index - 1)].value;
}

const Variant& Collection::item(std::string_view key) const {
    std::optional<size_t> at = find(key);
    if (!at) raise(kErrInvalidCall);
    return items_[*at].value;
}

size_t Collection::positionOf(const Variant& k) const {
    // Only a string is taken as a key: "2" looks for the key "2", not for the second item. Other
    // types are converted to a position.
    if (k.type() == VarType::String) {
        std::optional<size_t> at = find(k.toString());
        if (!at) raise(kErrInvalidCall);
        return *at;
    }
    int32_t index = k.toLong();
    if (index < 1 || index > count()) raise(kErrSubscript);
    return size_t(index - 1);
}

const Variant& Collection::lookup(const Variant& k) const {
    return items_[positionOf(k)].value;
}

void Collection::remove(const Variant& k) {
    // Later entries move up, so their positions drop by one while their keys stay.
    items_.erase(items_.begin() + long(positionOf(k)));
}

bool Collection::contains(std::string_view key) const {
    return find(key).has_value();
}

std::vector<std::string> Collection::keys() const {
    std::vector<std::string> out;
    // An item without a key gives an empty string, which keeps the result in step with the
    // positions.
    for (const Entry& e : items_)
        out.push_back(e.key.value_or(""));
    return out;
}

HResult Collection::idOfName(std::string_view name, DispId* id) {
    return MemberTable(kMembers).idOfName(name, id);
}

HResult Collection::invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                           ErrorInfo* error) {
    const Member* m = nullptr;
    if (HResult hr = MemberTable(kMembers).check(id, kind, args.size(), &m); failed(hr)) return hr;
    // Removing an item can release the last outside reference to this collection; the hold keeps
    // it alive until the call ends.
    ComPtr<Collection> hold(this);
    return guardInvoke(error, [&] {
        Variant r;
        switch (id) {
        case kItem:
            r = lookup(args[0].value());
            break;
        case kAdd:
            // An Empty second argument counts as no key.
            if (args.size() > 1 && !args[1].isEmpty())
                add(args[0].value(), args[1].toString());
            else
                add(args[0].value());
            break;
        case kCount:
            r = count();
            break;
        case kRemove:
            remove(args[0].value());
            break;
        }
        if (result) *result = std::move(r);
    });
}

} // namespace com
