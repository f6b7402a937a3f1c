// Events. An object that raises events offers one connection point per event interface; a client
// advises a sink there (a Dispatch object), and raising an event calls the sink's member of the event's
// identifier with the event's arguments.
#pragma once
#include "com/invoke.h"

#include <functional>
#include <vector>

namespace com {

struct ConnectionPoint : Unknown {
    using Base = Unknown;
    static constexpr Guid iid{0xadf4272d, 0x79d4, 0x4b3f, {0xac, 0xbb, 0x5c, 0xab, 0x9f, 0x06, 0x7e, 0x6b}};
    // kCannotConnect when the sink answers neither the event interface nor Dispatch.
    virtual HResult advise(Unknown* sink, uint32_t* cookie) = 0;
    virtual HResult unadvise(uint32_t cookie) = 0;
};

struct ConnectionPointContainer : Unknown {
    using Base = Unknown;
    static constexpr Guid iid{0x6ee2cb1a, 0x5646, 0x4714, {0xbf, 0x59, 0x50, 0xcb, 0x7c, 0x99, 0xcf, 0xf0}};
    virtual HResult findConnectionPoint(const Guid& eventIid, ConnectionPoint** out) = 0;
};

// The connection point of one event interface, a member of the object that raises the events; it counts
// its references on that object.
class EventPoint final : public ConnectionPoint {
  public:
    EventPoint(Unknown& owner, const Guid& eventIid) : owner_(owner), eventIid_(eventIid) {}
    EventPoint(const EventPoint&) = delete;
    EventPoint& operator=(const EventPoint&) = delete;
    ~EventPoint() = default;

    const Guid& eventIid() const { return eventIid_; }
    // The point itself when eventIid is its interface (for findConnectionPoint).
    HResult find(const Guid& eventIid, ConnectionPoint** out);

    HResult queryInterface(const Guid& iid, void** out) override;
    uint32_t addRef() override { return owner_.addRef(); }
    uint32_t release() override { return owner_.release(); }
    HResult advise(Unknown* sink, uint32_t* cookie) override;
    HResult unadvise(uint32_t cookie) override;

    // Calls member id of every sink, in the order they were advised. A sink that fails is traced and
    // passed over; a sink that unadvises during the event is not called afterwards.
    void fire(DispId id, const std::vector<Variant>& args);
    size_t sinkCount() const { return sinks_.size(); }
    void clear() { sinks_.clear(); }

  private:
    struct Sink {
        uint32_t cookie;
        ComPtr<Dispatch> sink;
    };
    Unknown& owner_;
    Guid eventIid_;
    std::vector<Sink> sinks_;
    uint32_t nextCookie_ = 1;
};

// A sink that hands every event to a function.
class EventSink final : public Object<Dispatch> {
  public:
    using Handler = std::function<void(DispId, std::span<Variant>)>;
    static ComPtr<EventSink> create(const Guid& eventIid, Handler handler);
    // Events arriving afterwards are passed over (the receiver has gone).
    void detach() { handler_ = nullptr; }

    HResult queryInterface(const Guid& iid, void** out) override;
    HResult idOfName(std::string_view name, DispId* id) override;
    HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                   ErrorInfo* error) override;

  private:
    EventSink(const Guid& eventIid, Handler handler) : eventIid_(eventIid), handler_(std::move(handler)) {}
    Guid eventIid_;
    Handler handler_;
};

// An advised sink, unadvised when the connection ends.
class Connection {
  public:
    Connection() = default;
    // kNoInterface when the source raises no events of that interface.
    static HResult open(Unknown* source, const Guid& eventIid, Unknown* sink, Connection& out);
    Connection(Connection&& o) noexcept : point_(std::move(o.point_)), cookie_(o.cookie_) {}
    Connection& operator=(Connection&& o) noexcept;
    ~Connection() { close(); }
    void close();
    explicit operator bool() const { return bool(point_); }

  private:
    ComPtr<ConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

} // namespace com
