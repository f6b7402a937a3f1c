// Finding simulated scanners as the libraries do: through the setup library stand-in, with bystander
// devices, folder variants and several scanners on one root.
#include "plat/module.h"
#include "plat/usb/deviceLayout.h"
#include "setupapi/setupApi.h"
#include "simFixture.h"

#include <cstring>

namespace usb = plat::usb;

namespace {

// Finds the simulated scanner through the setupapi module, loaded at run time. SetUp starts the
// base fixture first, then resolves the entry points that the two listing helpers call through.
// Both helpers open a device set, enumerate by index until the call fails, and destroy the set, so
// a listing reflects the simulator's state at that moment. The tests change that state with
// bystanders, a departure from the bus, restarts with other settings or a second simulator on the
// same root, then compare the new listing, mostly with its order.
class DetectionTest : public cqtest::SimFixture {
  protected:
    void SetUp() override {
        cqtest::SimFixture::SetUp();
        module = plat::loadModule("setupapi");
        // A fatal failure in SetUp makes googletest skip the test body, so no test calls through
        // pointers that were left unset.
        ASSERT_NE(module, nullptr) << plat::lastModuleError();
        getClassDevs =
            reinterpret_cast<SetupDiGetClassDevsA_fn>(plat::moduleSymbol(module, "SetupDiGetClassDevsA"));
        destroy = reinterpret_cast<SetupDiDestroyDeviceInfoList_fn>(
            plat::moduleSymbol(module, "SetupDiDestroyDeviceInfoList"));
        enumInfo =
            reinterpret_cast<SetupDiEnumDeviceInfo_fn>(plat::moduleSymbol(module, "SetupDiEnumDeviceInfo"));
        property = reinterpret_cast<SetupDiGetDeviceRegistryPropertyA_fn>(
            plat::moduleSymbol(module, "SetupDiGetDeviceRegistryPropertyA"));
        enumInterfaces = reinterpret_cast<SetupDiEnumDeviceInterfaces_fn>(
            plat::moduleSymbol(module, "SetupDiEnumDeviceInterfaces"));
        detail = reinterpret_cast<SetupDiGetDeviceInterfaceDetailA_fn>(
            plat::moduleSymbol(module, "SetupDiGetDeviceInterfaceDetailA"));
    }
    void TearDown() override {
        plat::freeModule(module);
        cqtest::SimFixture::TearDown();
    }
    // The first hardware id of every present device.
    std::vector<std::string> firstIds() {
        std::vector<std::string> ids;
        SetupDeviceSet set =
            getClassDevs(nullptr, nullptr, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_ALLCLASSES);
        for (uint32_t i = 0;; ++i) {
            SetupDeviceInfo info{};
            // As in the Windows SetupAPI, the caller states the structure's size before the call;
            // it has to be set again for each fresh structure.
            info.size = sizeof info;
            if (!enumInfo(set, i, &info)) break;
            uint8_t buffer[512];
            uint32_t needed = 0;
            // A hardware id property is a run of zero-terminated strings. Building the std::string
            // from the buffer stops at the first terminator, so a device with two ids contributes
            // the first one. A device whose property cannot be read is left out.
            if (property(set, &info, SETUP_SPDRP_HARDWAREID, nullptr, buffer, sizeof buffer, &needed))
                ids.push_back(reinterpret_cast<char*>(buffer));
        }
        destroy(set);
        return ids;
    }
    std::vector<std::string> interfaces() {
        const SetupGuid guid = SETUP_BULK_INTERFACE_CLASS;
        std::vector<std::string> paths;
        SetupDeviceSet set =
            getClassDevs(&guid, nullptr, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_DEVICEINTERFACE);
        for (uint32_t i = 0;; ++i) {
            SetupInterfaceData data{};
            data.size = sizeof data;
            if (!enumInterfaces(set, nullptr, &guid, i, &data)) break;
            char buffer[600];
            // The detail structure ends in a path of variable length, so it is laid over a larger
            // raw buffer that must hold the size field, the path and its terminator.
            auto* d = reinterpret_cast<SetupInterfaceDetail*>(buffer);
            // This is the size of the fixed structure, not of the buffer; the buffer's 600 bytes
            // are passed separately in the call below.
            d->size = SETUP_DETAIL_SIZE_WORD;
            if (detail(set, &data, d, sizeof buffer, nullptr, nullptr)) paths.push_back(d->devicePath);
        }
        destroy(set);
        return paths;
    }
    void* module = nullptr;
    SetupDiGetClassDevsA_fn getClassDevs;
    SetupDiDestroyDeviceInfoList_fn destroy;
    SetupDiEnumDeviceInfo_fn enumInfo;
    SetupDiGetDeviceRegistryPropertyA_fn property;
    SetupDiEnumDeviceInterfaces_fn enumInterfaces;
    SetupDiGetDeviceInterfaceDetailA_fn detail;
};

TEST_F(DetectionTest, TheScannerAmongBystanders) {
    sim().addBystander({"USB\\VID_1111&PID_2222&REV_0001", "USB\\VID_1111&PID_2222"});
    sim().addBystander({"USB\\VID_0BAD"}); // twelve characters
    sim().addBystander({"HID\\VID_3333&PID_0001"});
    // Bystanders come first, in the order they were added, and the scanner last. The first
    // bystander has two ids but appears once.
    EXPECT_EQ(firstIds(),
              (std::vector<std::string>{"USB\\VID_1111&PID_2222&REV_0001", "USB\\VID_0BAD",
                                        "HID\\VID_3333&PID_0001", "USB\\VID_4C59&PID_0001&REV_0100"}));
    EXPECT_EQ(interfaces(), (std::vector<std::string>{interfacePath()}));
    sim().leaveBus(-1);
    // Four devices less the scanner leaves the three bystanders.
    EXPECT_EQ(firstIds().size(), 3u) << "an absent scanner is no present device";
    EXPECT_TRUE(interfaces().empty());
}

TEST_F(DetectionTest, FolderVariants) {
    struct Case {
        const char* config;
        const char* folder;
        bool hasInterface;
    } cases[] = {
        {"[Transport]\nPid=0002\n", "usb#vid_4c59&pid_0002#SIM0001#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}",
         true},
        {"[Transport]\nPathStyle=nopid\n", "usb#vid_4c59#SIM0001#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}",
         true},
        {"[Transport]\nPathStyle=novid\n",
         "usb#dev_4c59&pid_0001#SIM0001#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}", true},
        {"[Transport]\nVid=1a2b\nSerial=B2\n",
         "usb#vid_1a2b&pid_0001#B2#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}", true},
        {"[Transport]\nInterface=0\n", "usb#vid_4c59&pid_0001#SIM0001", false},
    };
    for (const auto& c : cases) {
        cqsim::SimConfig config;
        config.configText = c.config;
        // Restarting per case gives the simulator the new settings; keys a case does not name fall
        // back to vid 4c59, pid 0001 and serial SIM0001.
        restart(config);
        std::string folder = root() + "/" + c.folder;
        EXPECT_EQ(interfacePath(), folder) << c.config;
        // With Interface=0 the folder lacks the class GUID suffix and no interface is listed, yet
        // the device itself is still counted below.
        EXPECT_EQ(interfaces(),
                  c.hasInterface ? std::vector<std::string>{folder} : std::vector<std::string>{})
            << c.config;
        EXPECT_EQ(firstIds().size(), 1u) << c.config;
    }
}

TEST_F(DetectionTest, SeveralScannersAreSeveralSimulators) {
    cqsim::SimConfig config;
    config.root = root();
    config.configText = "[Transport]\nSerial=SIM0002\n";
    cqsim::Simulator second(config);
    ASSERT_EQ(second.start(), cqsim::StartResult::Ok);
    // The serial sets the two folders apart on the shared root; the fixture's scanner is listed
    // first.
    EXPECT_EQ(interfaces(), (std::vector<std::string>{interfacePath(), second.interfacePath()}));
    cqsim::SimConfig again;
    again.root = root();
    // No serial is given here, so this one would claim the same folder as the fixture's simulator.
    cqsim::Simulator same(again);
    EXPECT_EQ(same.start(), cqsim::StartResult::RootBusy) << "one scanner, one simulator";
    second.stop();
    EXPECT_EQ(interfaces().size(), 1u);
}

} // namespace
