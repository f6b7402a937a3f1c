/*
 * Calls methods and properties of Dispatch objects and turns their HResult failures into thrown
 * Errors, and does the reverse for objects that serve such calls. On the calling side, the
 * overloads that take a name look up its id first and then use the id overloads, which end in
 * invoke. On the serving side, MemberTable finds and checks a member, and guardInvoke runs the
 * body so that no exception leaves it.
 */
#include "com/invoke.h"

#include "plat/msgbox.h"

#include <new>
#include <strings.h>

namespace com {

Variant invoke(Dispatch* object, DispId id, unsigned kind, std::vector<Variant> args) {
    if (!object) raise(kErrObjectNotSet);
    Variant result;
    ErrorInfo info;
    HResult hr = object->invoke(id, kind, args, &result, &info);
    if (succeeded(hr)) return result;
    // raise throws, so the cases need no break. Only kException takes its number and texts from
    // info; the other codes choose the error by themselves.
    switch (hr) {
    case kException:
        throw Error(info.number, info.description, info.source);
    case kMemberNotFound:
    case kUnknownName:
        raise(kErrNoSuchMember);
    case kBadParamCount:
        raise(kErrWrongArguments);
    case kTypeMismatch:
        raise(kErrTypeMismatch);
    case kOutOfMemory:
        raise(7);
    default:
        raise(errorNumberOf(hr), "Automation error");
    }
}

Variant call(Dispatch* object, DispId id, std::vector<Variant> args) {
    // Asking for both kinds lets one call reach a method or a readable property, since
    // MemberTable::check accepts a member that shares any bit.
    return invoke(object, id, kMethod | kGet, std::move(args));
}

void put(Dispatch* object, DispId id, Variant value) {
    invoke(object, id, kPut, {std::move(value)});
}

DispId idOfName(Dispatch* object, std::string_view name) {
    if (!object) raise(kErrObjectNotSet);
    DispId id = 0;
    HResult hr = object->idOfName(name, &id);
    if (failed(hr)) raise(kErrNoSuchMember);
    return id;
}

Variant invoke(Dispatch* object, std::string_view name, unsigned kind, std::vector<Variant> args) {
    return invoke(object, idOfName(object, name), kind, std::move(args));
}

Variant call(Dispatch* object, std::string_view name, std::vector<Variant> args) {
    return call(object, idOfName(object, name), std::move(args));
}

void put(Dispatch* object, std::string_view name, Variant value) {
    put(object, idOfName(object, name), std::move(value));
}

HResult MemberTable::idOfName(std::string_view name, DispId* id) const {
    if (!id) return kPointer;
    for (const Member& m : members_)
        if (m.name.size() == name.size() && strncasecmp(m.name.data(), name.data(), name.size()) == 0) {
            *id = m.id;
            return kOk;
        }
    return kUnknownName;
}

HResult MemberTable::check(DispId id, unsigned kind, size_t argc, const Member** member) const {
    for (const Member& m : members_) {
        if (m.id != id) continue;
        // The first member with the id decides, so a property that can be both read and written
        // must be one entry with both kinds.
        if ((m.kinds & kind) == 0) return kMemberNotFound;
        bool putting = (kind & kPut) && (m.kinds & kPut);
        if (putting ? argc != 1 : argc < m.minArgs || argc > m.maxArgs) return kBadParamCount;
        *member = &m;
        return kOk;
    }
    return kMemberNotFound;
}

HResult guardInvoke(ErrorInfo* error, const std::function<void()>& body) noexcept {
    try {
        body();
        return kOk;
    } catch (const Error& e) {
        if (error) {
            // Copying the texts can throw too. In this noexcept function that would end the
            // process, so the details are given up and kException is still returned.
            try {
                *error = ErrorInfo{e.number(), e.source(), e.description()};
            } catch (...) {
            }
        }
        return kException;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        plat::trace("E\tinvoke\tan unexpected exception ended a call");
        return kUnexpected;
    }
}

} // namespace com
