// The scanner control itself, without the component: its members over the front library, the device
// library and a simulated scanner, and its events on the client's thread.
#include "com/events.h"
#include "com/messageLoop.h"
#include "com/registry.h"
#include "componentFixture.h"
#include "cqteller/kesmar.h"
#include "frontLibraryFixture.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace kesmar = cqteller::dispid;
using com::Variant;

// The fixture puts a registered control in front of the simulated scanner and plays its host.
// SetUp registers the teller library in a registry file of its own, creates the control by its
// program id and subscribes a sink. The sink notes each event in heard and answers it: a code line
// gets image names and StopReading, a completed document gets FinishDocument. The tests therefore
// only set the reader up, run the loop through until() and look at heard and the image files.
class ControlOverFront : public cqtest::FrontLibraryFixture {
  protected:
    std::string stackText() override {
        return "[Device]\nPreset=micr\n[Defaults]\nFont=CMC7\n[Doc1]\nCodeLine=+0000001#0049+1234#5678901234-1234>\n";
    }
    void SetUp() override {
        FrontLibraryFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // control would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        ::setenv("CQ_COM_REGISTRY", dir().file("registry.ini").c_str(), 1);
        ASSERT_EQ(cqctltest::callEntry(cqctltest::tellerLibrary(), "DllRegisterServer"), com::kOk);
        control = com::createObject(cqteller::kProgId);
        sink = com::EventSink::create(cqteller::kEventsIid, [this](com::DispId id, std::span<Variant> args) {
            // An entry is the event's id plus its first argument if it has one, so ReaderOn is
            // noted as "5" and a code line as "1 +0000001#...".
            heard.push_back(std::to_string(id) + (args.empty() ? "" : " " + args[0].toString()));
            // Once a single event arrives on another thread the flag stays false, so one check at
            // the end covers every event heard.
            onThread = onThread && std::this_thread::get_id() == client;
            if (id == cqteller::event::CodeLineRead) {
                // The images of the document are named while the scan thread waits, then it goes on.
                com::call(control.get(), kesmar::SetImageName, {int16_t(1), "FRENTE"});
                com::call(control.get(), kesmar::SetImageName, {int16_t(4), "DORSO"});
                com::call(control.get(), kesmar::StopReading);
            }
            if (id == cqteller::event::DocumentComplete) com::call(control.get(), kesmar::FinishDocument);
        });
        ASSERT_EQ(com::Connection::open(control.get(), cqteller::kEventsIid, sink.get(), events), com::kOk);
    }
    void TearDown() override {
        // The subscription ends before the control is released, because the sink's handler uses
        // this fixture and its control pointer.
        events.close();
        control.reset();
        ::unsetenv("CQ_COM_REGISTRY");
        FrontLibraryFixture::TearDown();
    }
    // Waits for at least n events. The loop has to run here because the control's events are
    // delivered to the client's thread through it.
    bool until(size_t n) {
        return com::runMessageLoop([&] { return heard.size() >= n; }, 60000);
    }

    com::ComPtr<com::Dispatch> control;
    com::ComPtr<com::EventSink> sink;
    com::Connection events;
    std::vector<std::string> heard;
    std::thread::id client = std::this_thread::get_id();
    bool onThread = true;
};

TEST_F(ControlOverFront, ItsMembersReachTheScannerAndItsEventsComeInOrderOnTheClientsThread) {
    EXPECT_EQ(com::call(control.get(), kesmar::ReaderModel).toString(), "") << "no reader before InitReader";
    EXPECT_EQ(com::call(control.get(), kesmar::ResetReader, {int16_t(1)}).toInteger(), 0);
    // The folder is passed by reference, so it needs a named Variant that lives through the call.
    Variant folder(root());
    com::call(control.get(), kesmar::SetLogDirectory, {Variant::byRef(folder)});
    ASSERT_EQ(com::call(control.get(), kesmar::InitReader, {int16_t(-3)}).toInteger(), 1);
    EXPECT_NE(com::call(control.get(), kesmar::ReaderModel).toString().find("BRIVAN"), std::string::npos);
    EXPECT_TRUE(com::call(control.get(), kesmar::ReaderActive).toBool());
    EXPECT_GT(com::call(control.get(), kesmar::ReaderInfo).toInteger(), 0) << "the firmware's version";
    // The options of a magnetic reader with an endorser and no optical reading.
    EXPECT_EQ(com::call(control.get(), kesmar::OptionPartA).toInteger(), 1);
    EXPECT_EQ(com::call(control.get(), kesmar::OptionPartB).toInteger(), 2);
    EXPECT_EQ(com::call(control.get(), kesmar::OptionPartC).toInteger(), 0);
    // A first argument of 3 is refused as an invalid call, while 1 and 4, used below for the front
    // and the rear, are accepted.
    EXPECT_EQ(cqctltest::errorOf([&] {
                  com::call(control.get(), kesmar::SetImageFormat, {int16_t(3), int16_t(200), int16_t(2), int16_t(0)});
              }),
              com::kErrInvalidCall);
    EXPECT_EQ(cqctltest::errorOf([&] { com::put(control.get(), kesmar::DocThickness, int16_t(300)); }),
              com::kErrInvalidProperty);

    com::call(control.get(), kesmar::SetImageDirectory, {int16_t(15), root()});
    com::call(control.get(), kesmar::SetImageFormat, {int16_t(1), int16_t(200), int16_t(2), int16_t(0)});
    com::call(control.get(), kesmar::SetImageFormat, {int16_t(4), int16_t(100), int16_t(5), int16_t(0)});
    com::call(control.get(), kesmar::ResetReader, {int16_t(1)}); // reading starts when the client's loop runs
    // One document gives three events: 5, 1 and 3. It is an ASSERT because the lines below index
    // heard up to 2.
    ASSERT_TRUE(until(3)) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard[0], "5") << "ReaderOn first";
    EXPECT_EQ(heard[1], "1 +0000001#0049+1234#5678901234-1234>");
    EXPECT_EQ(heard[2], "3");
    EXPECT_TRUE(onThread);
    // The front in BMP at 200 dpi, the rear in JPEG at 100: half as many pixels across.
    EXPECT_EQ(cqtest::identify(root() + "/FRENTE.BMP", "%m"), "BMP3");
    EXPECT_EQ(cqtest::identify(root() + "/DORSO.JPG", "%m %x"), "JPEG 100");
    int front = std::atoi(cqtest::identify(root() + "/FRENTE.BMP", "%w").c_str());
    int rear = std::atoi(cqtest::identify(root() + "/DORSO.JPG", "%w").c_str());
    // Twice the resolution over the same width gives twice the pixels, give or take 8 for rounding
    // and cropping: a rear of 800 allows a front from 1592 to 1608.
    EXPECT_NEAR(front, 2 * rear, 8) << front << " " << rear;
}

TEST_F(ControlOverFront, TheScannerBelongsToOneControlAtATime) {
    ASSERT_EQ(com::call(control.get(), kesmar::InitReader, {int16_t(-3)}).toInteger(), 1);
    com::ComPtr<com::Dispatch> second = com::createObject(cqteller::kProgId);
    // The refusal is a return value of 0, not an error, and it leaves the second control inactive
    // but usable for a later try.
    EXPECT_EQ(com::call(second.get(), kesmar::InitReader, {int16_t(-3)}).toInteger(), 0);
    EXPECT_FALSE(com::call(second.get(), kesmar::ReaderActive).toBool());
    // Once the first lets go, the next one takes the scanner.
    events.close();
    // Releasing the control is what frees the scanner. TearDown later repeats both steps on the
    // closed connection and the empty pointer.
    control.reset();
    EXPECT_EQ(com::call(second.get(), kesmar::InitReader, {int16_t(-3)}).toInteger(), 1);
    EXPECT_TRUE(com::call(second.get(), kesmar::ReaderActive).toBool());
}

} // namespace
