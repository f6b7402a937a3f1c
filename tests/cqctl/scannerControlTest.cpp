// The stand-in of the outside scanner control, as the component binds to it: by identifier, and
// through its events.
#include "com/registry.h"
#include "componentFixture.h"

#include <gtest/gtest.h>

using namespace cqctltest;
namespace member = cqteller::dispid;

namespace {

class ScannerControl : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        cqs = com::createObject(cqteller::kProgId);
        ASSERT_TRUE(cqs);
    }
    void TearDown() override {
        // The control is let go before the base fixture takes down what it was created with.
        cqs.reset();
        ComponentTest::TearDown();
    }
    com::ComPtr<com::Dispatch> cqs;
};

} // namespace

// Each row checks two things against the literal number: what the control answers for the name,
// and what the header's constant says. Comparing only control and header would let both change
// together unnoticed, although hosts that carry the old number would no longer reach the member.
TEST_F(ScannerControl, AnswersToTheIdentifiersItsHostsBindTo) {
    struct Row {
        const char* name;
        com::DispId published; // the identifier the control's hosts were built against
        com::DispId header;
    };
    const Row rows[] = {
        {"SetLogDirectory", 1610809389, member::SetLogDirectory},
        {"InitReader", 1610809357, member::InitReader},
        {"ResetReader", 1610809380, member::ResetReader},
        {"WorkMode", 1745027074, member::WorkMode},
        {"SetImageDirectory", 1610809369, member::SetImageDirectory},
        {"SetBrightnessContrast", 1610809381, member::SetBrightnessContrast},
        {"SetImageFormat", 1610809370, member::SetImageFormat},
        {"SetBinarization", 1610809373, member::SetBinarization},
        {"SetCompression", 1610809374, member::SetCompression},
        {"SetScanArea", 1610809371, member::SetScanArea},
        {"OptionPartA", 1073938436, member::OptionPartA},
        {"OptionPartB", 1073938437, member::OptionPartB},
        {"OptionPartC", 1073938438, member::OptionPartC},
        {"OptionTotal", 1745027084, member::OptionTotal},
        {"SetPrintText", 1610809375, member::SetPrintText},
        {"DocThickness", 1745027076, member::DocThickness},
        {"SetImageName", 1610809372, member::SetImageName},
        {"StopReading", 1610809378, member::StopReading},
        {"FinishDocument", 1610809358, member::FinishDocument},
        {"ClearTrack", 1610809379, member::ClearTrack},
        {"StartReading", 1610809383, member::StartReading},
        {"ReadingEnabled", 1073938432, member::ReadingEnabled},
        {"ReaderActive", 1073938434, member::ReaderActive},
        {"ReaderModel", 1745027082, member::ReaderModel},
        {"ReaderInfo", 1745027083, member::ReaderInfo},
    };
    for (const Row& r : rows) {
        // Reset for each row, so a lookup that leaves it untouched fails as 0 instead of passing
        // on the previous row's value.
        com::DispId id = 0;
        EXPECT_EQ(cqs->idOfName(r.name, &id), com::kOk) << r.name;
        EXPECT_EQ(id, r.published) << r.name;
        EXPECT_EQ(r.header, r.published) << r.name;
    }
}

TEST_F(ScannerControl, KeepsWhatItIsToldAndRefusesWhatItDoesNotOffer) {
    com::put(cqs.get(), member::DocThickness, int16_t(12));
    com::put(cqs.get(), member::ReadingEnabled, false);
    EXPECT_EQ(com::call(cqs.get(), member::DocThickness).toInteger(), 12);
    EXPECT_FALSE(com::call(cqs.get(), member::ReadingEnabled).toBool());
    // The answer is changed after the control was created and still shows, so the model is taken
    // from the answers when it is asked for.
    kesmar().answers().readerModel = "Lyrax 300";
    EXPECT_EQ(com::call(cqs.get(), member::ReaderModel).toString(), "Lyrax 300");

    // Two kinds of refusal: a known member called with the wrong number of arguments, and a member
    // that does not exist in the form asked for. Assigning to the method StopReading or to
    // ReaderModel counts as the second kind, just like the unknown identifier 12345.
    const std::pair<std::function<void()>, int32_t> wrong[] = {
        {[&] { com::call(cqs.get(), member::InitReader); }, com::kErrWrongArguments},
        {[&] {
             com::call(cqs.get(), member::SetScanArea, {int16_t(1), int16_t(2), int16_t(3)});
         },
         com::kErrWrongArguments},
        {[&] { com::call(cqs.get(), member::ReaderActive, {int16_t(1)}); }, com::kErrWrongArguments},
        {[&] { com::put(cqs.get(), member::StopReading, int16_t(1)); }, com::kErrNoSuchMember},
        {[&] { com::put(cqs.get(), member::ReaderModel, "x"); }, com::kErrNoSuchMember},
        {[&] { com::call(cqs.get(), 12345); }, com::kErrNoSuchMember},
    };
    for (size_t i = 0; i < std::size(wrong); ++i)
        EXPECT_EQ(errorOf(wrong[i].first), wrong[i].second) << "case " << i;
    // The five are the two puts and three reads at the top of the test; the six refused calls add
    // nothing.
    std::vector<std::string> calls = kesmar().newest()->calls();
    EXPECT_EQ(calls.size(), 5u) << "a refused call is not recorded as made";
}

TEST_F(ScannerControl, RaisesItsEventsInOrderWithTheirArguments) {
    std::vector<std::string> heard;
    // Writes each event as its id and arguments, marking a Long with & and quoting other types, so
    // the type is checked along with the value: readerError(1024) becomes "2 &1024", where a
    // string would give "2 \"1024\"".
    auto sink =
        com::EventSink::create(cqteller::kEventsIid, [&](com::DispId id, std::span<com::Variant> args) {
            std::string line = std::to_string(id);
            for (const com::Variant& a : args)
                line += a.type() == com::VarType::Long ? " &" + a.toString() : " \"" + a.toString() + "\"";
            heard.push_back(line);
        });
    // Declared after heard and the sink, so it is destroyed before them if the ASSERT below leaves
    // the test early.
    com::Connection c;
    ASSERT_EQ(com::Connection::open(cqs.get(), cqteller::kEventsIid, sink.get(), c), com::kOk);
    cqteller::ControlHandle* h = kesmar().newest();
    h->codeLineRead("+1#0049+");
    h->readerError(1024);
    h->documentComplete();
    h->readerOff();
    h->readerOn();
    c.close();
    // Raised after the connection is closed, so it must not be heard: the expected list ends with
    // one "5", not two.
    h->readerOn();
    EXPECT_EQ(heard, (std::vector<std::string>{"1 \"+1#0049+\"", "2 &1024", "3", "4", "5"}));
}
