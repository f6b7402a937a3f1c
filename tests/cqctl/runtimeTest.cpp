// The component runtime: variants, strings, collections, late-bound failures, events and the store.
#include "com/collection.h"
#include "com/events.h"
#include "com/registry.h"
#include "componentFixture.h"
#include "plat/module.h"

#include <gtest/gtest.h>

using namespace com;
using cqctltest::ComponentTest;

using cqctltest::errorOf;

// Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values outside -32768 to
// 32767 fail with 6, text that is no number with 13 and null with 94, while an empty variant
// counts as 0 and true as -1.
TEST(Variant, ConvertsAsTheLanguageDoes) {
    struct Case {
        Variant value;
        int32_t integer; // or the error number when `fails`
        bool fails;
    };
    const Case cases[] = {
        {Variant(2.5), 2, false},
        {Variant(3.5), 4, false},
        {Variant(-2.5), -2, false},
        {Variant(" 12 "), 12, false},
        {Variant("12abc"), 13, true},
        {Variant(40000.0), 6, true},
        {Variant(int32_t(-32768)), -32768, false},
        {Variant(int32_t(32768)), 6, true},
        {Variant(true), -1, false},
        {Variant(), 0, false},
        {Variant::null(), 94, true},
        {Variant("True"), -1, false},
    };
    for (const Case& c : cases) {
        if (c.fails)
            EXPECT_EQ(errorOf([&] { c.value.toInteger(); }), c.integer) << c.value.toString();
        else
            EXPECT_EQ(c.value.toInteger(), c.integer);
    }
    EXPECT_EQ(Variant(123.45).toString(), "123.45");
    EXPECT_EQ(Variant(12345.0).toString(), "12345");
    EXPECT_EQ(Variant(1e20).toString(), "1E+20");
    EXPECT_EQ(Variant(false).toString(), "False");
    // Dates count days from 30/12/1899, so 36525 is the day before 1 January 2000.
    EXPECT_EQ(Variant::date(36525).toString(), "31/12/1999");
    EXPECT_EQ(errorOf([] { Variant(int16_t(1)).toObject(); }), kErrTypeMismatch);
}

// A by-reference variant hands out its target: writing through a copy of the reference changes the
// caller's variable, and type() reports the type of the value referred to.
TEST(Variant, ByReferenceWritesTheCallersValue) {
    Variant mine(int16_t(5));
    Variant ref = Variant::byRef(mine);
    Variant copy = ref; // a copy still refers to the same variant
    copy.target() = int16_t(9);
    EXPECT_EQ(mine.toInteger(), 9);
    EXPECT_TRUE(ref.isByRef());
    EXPECT_EQ(ref.type(), VarType::Integer);
}

TEST(Bstr, KeepsTextThroughUtf16) {
    std::string spanish = "Configuración ¿Está? ñ €";
    Bstr b(spanish);
    EXPECT_EQ(b.utf8(), spanish);
    // Length counts UTF-16 units, not bytes: the same text takes 30 bytes in UTF-8, because four
    // of its characters need two and the euro sign three.
    EXPECT_EQ(b.length(), 24u);
    // Bytes of a single-byte code page read as the characters of the same numbers.
    EXPECT_EQ(Bstr("\xE9t\xE9").utf8(), "été");
    EXPECT_TRUE(Bstr("").empty());
    // A zero character is part of the text and does not end it.
    EXPECT_EQ(Bstr(std::string(1, '\0') + "x").length(), 2u);
}

TEST(Collection, IsOrderedCountsFromOneAndMatchesKeysInAnyCase) {
    auto c = Collection::create();
    c->add(Variant("uno"), "NumDoc");
    c->add(Variant(int16_t(2)));
    c->add(Variant(3.5), "Importe");
    EXPECT_EQ(c->count(), 3);
    EXPECT_EQ(c->item(1).toString(), "uno");
    EXPECT_EQ(c->item("numdoc").toString(), "uno");
    EXPECT_EQ(c->lookup(Variant("IMPORTE")).toDouble(), 3.5);
    // A numeric variant is looked up as a position, a text variant as a key.
    EXPECT_EQ(c->lookup(Variant(int16_t(2))).toInteger(), 2);
    // An item added without a key still takes its place in the list, with an empty name.
    EXPECT_EQ((std::vector<std::string>{"NumDoc", "", "Importe"}), c->keys());

    EXPECT_EQ(errorOf([&] { c->add(Variant(1.0), "NUMDOC"); }), kErrDuplicateKey);
    // The two kinds of miss have different errors: an unknown key is an invalid call, a position
    // outside 1 to count() a bad subscript.
    EXPECT_EQ(errorOf([&] { c->item("Cuenta"); }), kErrInvalidCall);
    EXPECT_EQ(errorOf([&] { c->item(0); }), kErrSubscript);
    EXPECT_EQ(errorOf([&] { c->item(4); }), kErrSubscript);
    EXPECT_FALSE(c->contains("Cuenta"));
    EXPECT_EQ(c->count(), 3) << "a failed add adds nothing";

    // Late-bound callers reach the same items.
    EXPECT_EQ(call(c.get(), Collection::kItem, {Variant("importe")}).toDouble(), 3.5);
    EXPECT_EQ(call(c.get(), Collection::kCount).toLong(), 3);
    // Removing the first item moves the others down, so position 1 then holds the number 2.
    call(c.get(), Collection::kRemove, {Variant("NumDoc")});
    call(c.get(), Collection::kAdd, {Variant("x"), Variant("Cuenta")});
    EXPECT_EQ(c->item(1).toInteger(), 2);
    EXPECT_EQ(c->item("Cuenta").toString(), "x");
    EXPECT_EQ(errorOf([&] { call(c.get(), Collection::kItem, {Variant("nada")}); }), kErrInvalidCall);
}

namespace {

// An object whose one member fails with an error of its own.
class Failing final : public Object<Dispatch, ConnectionPointContainer> {
  public:
    Failing() : events(*static_cast<Dispatch*>(this), kEvents) {}
    static constexpr Guid kEvents{
        0x10fd6c1a, 0x6151, 0x41e9, {0x96, 0xca, 0xfd, 0x68, 0x1f, 0x7d, 0x75, 0x61}};
    // Must be public: the events test fires it directly and reads its sink count.
    EventPoint events;
    static constexpr Member kMembers[] = {{1, "Fail", kMethod, 1, 1}};
    HResult idOfName(std::string_view name, DispId* id) override { return MemberTable(kMembers).idOfName(name, id); }
    HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant*, ErrorInfo* error) override {
        const Member* m = nullptr;
        // Wrong ids, kinds and argument counts are turned away here, which is why args[0] below
        // can be read without a check.
        if (HResult hr = MemberTable(kMembers).check(id, kind, args.size(), &m); failed(hr)) return hr;
        // guardInvoke turns the raised error into a result code and fills in error, so no
        // exception leaves invoke; call() raises it again on the caller's side.
        return guardInvoke(error, [&] { com::raise(1234, "no paper: " + args[0].toString()); });
    }
    HResult findConnectionPoint(const Guid& iid, ConnectionPoint** out) override {
        return events.find(iid, out);
    }
};

} // namespace

// Errors should reach a late-bound caller with the callee's own number and text. Failures of the
// call itself have numbers of their own: an unknown id or name, or a put on a method, is no such
// member, a missing argument is wrong arguments, and a null object is not set.
TEST(LateBinding, TheCalleesFailureArrivesAsAnError) {
    auto f = make<Failing>();
    try {
        call(f.get(), 1, {Variant("A")});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 1234);
        EXPECT_EQ(e.description(), "no paper: A");
    }
    EXPECT_EQ(errorOf([&] { call(f.get(), 2); }), kErrNoSuchMember);
    // By name, in any case, the same member and the same failure.
    EXPECT_EQ(idOfName(f.get(), "fAIL"), 1);
    EXPECT_EQ(errorOf([&] { call(f.get(), "FAIL", {Variant("B")}); }), 1234);
    EXPECT_EQ(errorOf([&] { invoke(f.get(), "Nada", kMethod); }), kErrNoSuchMember);
    EXPECT_EQ(errorOf([&] { call(f.get(), 1); }), kErrWrongArguments);
    EXPECT_EQ(errorOf([&] { put(f.get(), 1, Variant(1)); }), kErrNoSuchMember);
    EXPECT_EQ(errorOf([] { call(nullptr, 1); }), kErrObjectNotSet);
    // A language error number survives the trip into a result code and back.
    EXPECT_EQ(errorNumberOf(hresultOf(457)), 457);
}

TEST(Events, ReachTheSinksInOrderAndASinkMayLeaveDuringOne) {
    auto source = make<Failing>();
    std::vector<std::string> heard;
    // Declared ahead of the first sink because its handler closes this connection while the event
    // is being delivered.
    Connection second;
    auto first = EventSink::create(Failing::kEvents, [&](DispId id, std::span<Variant> args) {
        heard.push_back("first " + std::to_string(id) + " " + args[0].toString());
        second.close();
        com::raise(5); // a failing sink does not keep the event from the others
    });
    auto secondSink =
        EventSink::create(Failing::kEvents, [&](DispId, std::span<Variant>) { heard.push_back("second"); });
    auto third =
        EventSink::create(Failing::kEvents, [&](DispId id, std::span<Variant>) { heard.push_back("third"); });
    Connection a, c;
    ASSERT_EQ(Connection::open(static_cast<Dispatch*>(source.get()), Failing::kEvents, first.get(), a), kOk);
    ASSERT_EQ(
        Connection::open(static_cast<Dispatch*>(source.get()), Failing::kEvents, secondSink.get(), second),
        kOk);
    ASSERT_EQ(Connection::open(static_cast<Dispatch*>(source.get()), Failing::kEvents, third.get(), c), kOk);
    // The first sink disconnects the second and then fails. The second hears nothing although it
    // was connected when the event began, and the third is still reached.
    source->events.fire(7, {Variant("x")});
    EXPECT_EQ((std::vector<std::string>{"first 7 x", "third"}), heard);
    EXPECT_EQ(source->events.sinkCount(), 2u);

    // The source offers a connection point for kEvents alone, so asking for another interface is
    // refused.
    Connection none;
    EXPECT_EQ(Connection::open(static_cast<Dispatch*>(source.get()), Dispatch::iid, first.get(), none),
              kNoInterface);
}

TEST_F(ComponentTest, TheStoreCreatesByProgIdAndForgetsAfterUnregistering) {
    void* raw = nullptr;
    ASSERT_EQ(createInstance(cqteller::kProgId, Dispatch::iid, &raw), kOk);
    // The temporary takes over the reference returned in raw and releases it at the end of the
    // statement.
    ComPtr<Dispatch>::adopt(raw);
    ASSERT_EQ(createInstance(toString(cqteller::kRecordingClassId), Dispatch::iid, &raw), kOk);
    ComPtr<Dispatch>::adopt(raw);
    EXPECT_EQ(registry::serverOf(cqteller::kRecordingClassId), plat::ownFolder() + "libcqteller.so");
    EXPECT_EQ(createInstance("NADA.NADA", Dispatch::iid, &raw), kClassNotRegistered);

    // A library registered by a bare name would be looked for in the current folder: refused.
    ASSERT_TRUE(registry::registerClass(cqteller::kRecordingClassId, cqteller::kProgId, "x", "libcqteller.so"));
    // The class is registered this time but its library is refused, hence a different error from
    // the unknown name above; raw comes back null.
    EXPECT_EQ(createInstance(cqteller::kProgId, Dispatch::iid, &raw), kClassNotAvailable);
    EXPECT_EQ(raw, nullptr);

    // Unregistering also removes the bare-name entry made above, so the answer changes from not
    // available to not registered.
    ASSERT_EQ(cqctltest::callEntry(cqctltest::tellerLibrary(), "DllUnregisterServer"), kOk);
    EXPECT_EQ(createInstance(cqteller::kProgId, Dispatch::iid, &raw), kClassNotRegistered);
    // createObject reports the same failure as a raised error instead of a result code.
    EXPECT_EQ(errorOf([] { createObject(cqteller::kProgId); }), kErrCannotCreate);
}
