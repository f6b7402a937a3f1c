// The keyed collection of the language: items in the order added, counted from 1, each with an optional
// text key that matches without regard to case. Late-bound callers reach it through Item (the default
// member), Add, Count and Remove.
#pragma once
#include "com/invoke.h"

#include <optional>
#include <vector>

namespace com {

class Collection final : public Object<Dispatch> {
  public:
    enum : DispId { kItem = kDispIdValue, kAdd = 1, kCount = 2, kRemove = 3 };

    static ComPtr<Collection> create();

    // Error 457 for a key the collection has already.
    void add(Variant item, std::optional<std::string_view> key = std::nullopt);
    // Error 9 for an index outside 1 to count(); Error 5 for a key it lacks.
    const Variant& item(int32_t index) const;
    const Variant& item(std::string_view key) const;
    const Variant& item(const char* key) const { return item(std::string_view(key)); }
    const Variant& item(const std::string& key) const { return item(std::string_view(key)); }
    // By a position or a key, as a late-bound caller gives it.
    const Variant& lookup(const Variant& indexOrKey) const;
    void remove(const Variant& indexOrKey);
    bool contains(std::string_view key) const;
    int32_t count() const { return int32_t(items_.size()); }
    // The keys in order, empty for items added without one.
    std::vector<std::string> keys() const;

    HResult idOfName(std::string_view name, DispId* id) override;
    HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                   ErrorInfo* error) override;

  private:
    Collection() = default;
    struct Entry {
        Variant value;
        std::optional<std::string> key;
    };
    size_t positionOf(const Variant& indexOrKey) const;
    std::optional<size_t> find(std::string_view key) const;
    std::vector<Entry> items_;
};

} // namespace com
