/*
 * Connects event sources with sinks and delivers events. Connection::open asks the source for its
 * connection point container, finds the point for the event interface and advises the sink there,
 * keeping the cookie it gets. fire then invokes the advised sinks in order, and an EventSink
 * passes the call to its handler. Closing a Connection, or assigning another to it, unadvises with
 * that cookie.
 */
#include "com/events.h"

#include "plat/msgbox.h"

namespace com {

HResult EventPoint::find(const Guid& eventIid, ConnectionPoint** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (!(eventIid == eventIid_)) return kNoConnection;
    // The pointer handed out carries a reference that the receiver must release; Connection::open
    // adopts it.
    addRef();
    *out = this;
    return kOk;
}

HResult EventPoint::queryInterface(const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (iid == Unknown::iid)
        *out = static_cast<Unknown*>(this);
    else if (iid == ConnectionPoint::iid)
        *out = static_cast<ConnectionPoint*>(this);
    else
        return kNoInterface;
    addRef();
    return kOk;
}

HResult EventPoint::advise(Unknown* sink, uint32_t* cookie) {
    if (!sink || !cookie) return kPointer;
    *cookie = 0;
    void* raw = nullptr;
    // A sink that does not know the event interface can still connect through plain Dispatch.
    // Either pointer is used as a Dispatch afterwards, so a sink must answer the event interface
    // with its Dispatch part, as EventSink does.
    if (failed(sink->queryInterface(eventIid_, &raw)) && failed(sink->queryInterface(Dispatch::iid, &raw)))
        return kCannotConnect;
    try {
        sinks_.push_back(Sink{nextCookie_, ComPtr<Dispatch>::adopt(raw)});
    } catch (...) {
        static_cast<Dispatch*>(raw)->release();
        return kOutOfMemory;
    }
    *cookie = nextCookie_++;
    return kOk;
}

HResult EventPoint::unadvise(uint32_t cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
        if (it->cookie == cookie) {
            ComPtr<Dispatch> gone = std::move(it->sink); // released after the list is consistent
            sinks_.erase(it);
            return kOk;
        }
    return kNoConnection;
}

void EventPoint::fire(DispId id, const std::vector<Variant>& args) {
    // A sink may drop the last reference to the owner during the event.
    ComPtr<Unknown> hold(&owner_);
    // Sinks may advise or unadvise while the event runs, which would upset a loop over sinks_
    // itself. A sink added meanwhile waits for the next event.
    std::vector<Sink> now = sinks_;
    for (const Sink& s : now) {
        bool stillAdvised = false;
        for (const Sink& t : sinks_)
            stillAdvised = stillAdvised || t.cookie == s.cookie;
        // If the first of three sinks unadvises the third, only the second is still called.
        if (!stillAdvised) continue;
        // A fresh copy for each sink, so one that overwrites an argument does not change what the
        // next receives.
        std::vector<Variant> a = args;
        ErrorInfo info;
        HResult hr = s.sink->invoke(id, kMethod, a, nullptr, &info);
        // A failure is traced and goes no further: the remaining sinks are still called and the
        // code that fires sees nothing.
        if (failed(hr)) {
            std::string line = "W\tfire\tevent " + std::to_string(id) +
                               " failed in a sink: " + std::to_string(hr == kException ? info.number : hr) +
                               " " + info.description;
            plat::trace(line.c_str());
        }
    }
}

ComPtr<EventSink> EventSink::create(const Guid& eventIid, Handler handler) {
    return ComPtr<EventSink>(new EventSink(eventIid, std::move(handler)));
}

HResult EventSink::queryInterface(const Guid& iid, void** out) {
    if (out && iid == eventIid_) {
        *out = static_cast<Dispatch*>(this);
        addRef();
        return kOk;
    }
    return Object::queryInterface(iid, out);
}

HResult EventSink::idOfName(std::string_view, DispId*) {
    return kUnknownName;
}

HResult EventSink::invoke(DispId id, unsigned, std::span<Variant> args, Variant* result, ErrorInfo* error) {
    if (result) *result = Variant();
    if (!handler_) return kOk;
    // The handler may also release the last reference to this sink.
    ComPtr<EventSink> hold(this);
    Handler h = handler_; // the handler may detach the sink
    return guardInvoke(error, [&] { h(id, args); });
}

HResult Connection::open(Unknown* source, const Guid& eventIid, Unknown* sink, Connection& out) {
    // The old connection ends before the arguments are checked, so a failed open leaves out
    // unconnected.
    out.close();
    if (!source || !sink) return kPointer;
    void* raw = nullptr;
    if (HResult hr = source->queryInterface(ConnectionPointContainer::iid, &raw); failed(hr)) return hr;
    auto container = ComPtr<ConnectionPointContainer>::adopt(raw);
    ConnectionPoint* point = nullptr;
    // Whatever the container answered, the caller sees kNoInterface.
    if (HResult hr = container->findConnectionPoint(eventIid, &point); failed(hr)) return kNoInterface;
    out.point_ = ComPtr<ConnectionPoint>::adopt(point);
    if (HResult hr = out.point_->advise(sink, &out.cookie_); failed(hr)) {
        out.point_.reset();
        return hr;
    }
    return kOk;
}

Connection& Connection::operator=(Connection&& o) noexcept {
    // Without this test a self-assignment would close the connection it should keep.
    if (this != &o) {
        close();
        point_ = std::move(o.point_);
        cookie_ = o.cookie_;
    }
    return *this;
}

void Connection::close() {
    // A second close finds no point and does nothing.
    if (point_) point_->unadvise(cookie_);
    point_.reset();
    cookie_ = 0;
}

} // namespace com
