// The setup library stand-in, loaded by name and called through the entry points as the libraries bind them.
#include "setupapi/setupApi.h"
#include "plat/module.h"
#include "plat/settings.h"
#include "plat/usb/deviceLayout.h"
#include "tempDir.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace usb = plat::usb;

namespace {

const SetupGuid kBulk = SETUP_BULK_INTERFACE_CLASS;

// Each test starts with an empty temporary folder as the device root, and every folder made in it
// stands for a device. The helpers below fill that root and walk it through the bound entry
// points, as a caller of the library would.
class SetupApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library keeps its own settings; the environment is what every module shares.
        ::setenv("CQ_DEVICE_ROOT", dir.path().c_str(), 1);
        module = plat::loadModule("setupapi.dll");
        ASSERT_NE(module, nullptr) << plat::lastModuleError();
        getClassDevs = bind<SetupDiGetClassDevsA_fn>("SetupDiGetClassDevsA");
        destroy = bind<SetupDiDestroyDeviceInfoList_fn>("SetupDiDestroyDeviceInfoList");
        enumInfo = bind<SetupDiEnumDeviceInfo_fn>("SetupDiEnumDeviceInfo");
        property = bind<SetupDiGetDeviceRegistryPropertyA_fn>("SetupDiGetDeviceRegistryPropertyA");
        enumInterfaces = bind<SetupDiEnumDeviceInterfaces_fn>("SetupDiEnumDeviceInterfaces");
        detail = bind<SetupDiGetDeviceInterfaceDetailA_fn>("SetupDiGetDeviceInterfaceDetailA");
        lastError = bind<SetupGetLastError_fn>("SetupGetLastError");
    }
    void TearDown() override {
        plat::freeModule(module);
        ::unsetenv("CQ_DEVICE_ROOT");
    }
    // F cannot be deduced from the name, so each caller states it. A missing entry point is
    // reported by name and binding goes on, so one run lists all that are missing.
    template <class F> F bind(const char* name) {
        auto f = reinterpret_cast<F>(plat::moduleSymbol(module, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // With no ids the HARDWAREIDS file is left out, which gives a device folder that is not
    // complete.
    void device(const std::string& name, const std::vector<std::string>& ids) {
        ::mkdir(dir.file(name).c_str(), 0755);
        if (!ids.empty()) {
            ASSERT_TRUE(usb::writeHardwareIds(dir.file(name) + "/HARDWAREIDS", ids));
        }
    }
    // Returns the folder's full path, which is also the device path the library is expected to
    // report for it.
    std::string scanner(const std::string& serial, const std::string& pid = "0001") {
        std::string name = usb::interfaceFolderName("4c59", pid, serial);
        device(name, usb::scannerHardwareIds("4c59", pid));
        return dir.file(name);
    }
    // Every interface path of the class, walked as the device link walks them.
    std::vector<std::string> interfacePaths(uint32_t* endError = nullptr) {
        std::vector<std::string> paths;
        SetupDeviceSet set =
            getClassDevs(&kBulk, nullptr, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_DEVICEINTERFACE);
        EXPECT_NE(set, SETUP_INVALID_SET);
        // There is no count to ask for: the index rises until the library refuses it.
        for (uint32_t i = 0;; ++i) {
            SetupInterfaceData data{};
            data.size = sizeof data;
            if (!enumInterfaces(set, nullptr, &kBulk, i, &data)) {
                // Read at once, before the destroy below can replace the last error.
                if (endError) *endError = lastError();
                break;
            }
            // The first call offers no buffer and must fail; it is made to learn the size needed,
            // which varies with the length of the path.
            uint32_t needed = 0;
            EXPECT_EQ(detail(set, &data, nullptr, 0, &needed, nullptr), 0);
            EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INSUFFICIENT_BUFFER));
            std::vector<char> buffer(needed);
            auto* d = reinterpret_cast<SetupInterfaceDetail*>(buffer.data());
            // The size word describes the fixed record, not the buffer, whose length is passed
            // separately as needed.
            d->size = SETUP_DETAIL_SIZE_WORD;
            EXPECT_EQ(detail(set, &data, d, needed, nullptr, nullptr), 1);
            paths.push_back(d->devicePath);
        }
        destroy(set);
        return paths;
    }
    // Every present device with its hardware ids, the property read by the grow-and-retry rule.
    std::vector<std::vector<std::string>> presentDevices(const char* enumerator = nullptr) {
        std::vector<std::vector<std::string>> devices;
        SetupDeviceSet set =
            getClassDevs(nullptr, enumerator, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_ALLCLASSES);
        EXPECT_NE(set, SETUP_INVALID_SET);
        for (uint32_t i = 0;; ++i) {
            SetupDeviceInfo info{};
            info.size = sizeof info;
            if (!enumInfo(set, i, &info)) {
                EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_NO_MORE_ITEMS));
                break;
            }
            uint32_t needed = 0, type = 0;
            std::vector<uint8_t> buffer;
            // The first pass offers no buffer, so it must be refused with the size needed. Each
            // refusal leads to a buffer of twice that size: if 40 bytes are needed, the next call
            // offers 80.
            while (!property(set, &info, SETUP_SPDRP_HARDWAREID, &type,
                             buffer.empty() ? nullptr : buffer.data(), uint32_t(buffer.size()), &needed)) {
                EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INSUFFICIENT_BUFFER));
                // With any other error the buffer would not help and the loop could go on for
                // ever, so the walk ends with the devices found so far.
                if (lastError() != SETUP_ERROR_INSUFFICIENT_BUFFER) return devices;
                buffer.assign(needed * 2, 0);
            }
            EXPECT_EQ(type, uint32_t(SETUP_REG_MULTI_SZ));
            std::vector<std::string> ids;
            // The ids lie one after another, each ended by a zero, and an empty string closes the
            // list. For "A", "B" the pointer steps 2 bytes twice and then meets the closing zero.
            for (const char* p = reinterpret_cast<const char*>(buffer.data()); *p; p += std::strlen(p) + 1)
                ids.push_back(p);
            devices.push_back(ids);
        }
        destroy(set);
        return devices;
    }

    cqtest::TempDir dir;
    void* module = nullptr;
    SetupDiGetClassDevsA_fn getClassDevs = nullptr;
    SetupDiDestroyDeviceInfoList_fn destroy = nullptr;
    SetupDiEnumDeviceInfo_fn enumInfo = nullptr;
    SetupDiGetDeviceRegistryPropertyA_fn property = nullptr;
    SetupDiEnumDeviceInterfaces_fn enumInterfaces = nullptr;
    SetupDiGetDeviceInterfaceDetailA_fn detail = nullptr;
    SetupGetLastError_fn lastError = nullptr;
};

TEST_F(SetupApiTest, NoInterfaceEndsTheWalkWithNoMoreItems) {
    uint32_t end = 0;
    EXPECT_TRUE(interfacePaths(&end).empty());
    EXPECT_EQ(end, uint32_t(SETUP_ERROR_NO_MORE_ITEMS));
    ::setenv("CQ_DEVICE_ROOT", dir.file("absent").c_str(), 1);
    // A root folder that does not exist gives the same result as an empty one: a valid set with
    // nothing in it, not an error when the set is made.
    EXPECT_TRUE(interfacePaths(&end).empty());
    EXPECT_EQ(end, uint32_t(SETUP_ERROR_NO_MORE_ITEMS));
}

TEST_F(SetupApiTest, InterfacesOfTheClassComeWithTheirPathsInNameOrder) {
    // The scanner that sorts second is made first, so the expected order a, b can only come from
    // the names, not from the order of creation.
    std::string b = scanner("SIM0002", "0002");
    std::string a = scanner("SIM0001");
    device("hid#vid_1111&pid_2222#x", {"HID\\VID_1111&PID_2222"});                    // present, no interface
    device("usb#vid_4c59&pid_0001#SIM0003", usb::scannerHardwareIds("4c59", "0001")); // hardware ids only
    device(usb::interfaceFolderName("4c59", "0001", "HALF"), {});                     // not complete yet
    // Of the five folders only two count: an interface needs both the class id at the end of its
    // name and a file of hardware ids.
    uint32_t end = 0;
    EXPECT_EQ(interfacePaths(&end), (std::vector<std::string>{a, b}));
    EXPECT_EQ(end, uint32_t(SETUP_ERROR_NO_MORE_ITEMS));
}

TEST_F(SetupApiTest, DetailRefusesBadSizeWordsAndSmallBuffers) {
    scanner("SIM0001");
    SetupDeviceSet set =
        getClassDevs(&kBulk, nullptr, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_DEVICEINTERFACE);
    SetupInterfaceData data{};
    data.size = 28 + 1; // not this platform's record
    EXPECT_EQ(enumInterfaces(set, nullptr, &kBulk, 0, &data), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_USER_BUFFER));
    data.size = sizeof data;
    ASSERT_EQ(enumInterfaces(set, nullptr, &kBulk, 0, &data), 1);
    uint32_t needed = 0;
    // Asks for the size only, so that the calls below can offer exactly enough or one byte less.
    EXPECT_EQ(detail(set, &data, nullptr, 0, &needed, nullptr), 0);
    std::vector<char> buffer(needed);
    auto* d = reinterpret_cast<SetupInterfaceDetail*>(buffer.data());
    // The buffer is large enough here, so the size word alone causes the refusal.
    d->size = 0;
    EXPECT_EQ(detail(set, &data, d, needed, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_USER_BUFFER));
    // The record's full size is accepted as a size word too: this call fails only for the missing
    // byte, and the last detail call succeeds with the same word.
    d->size = sizeof(SetupInterfaceDetail);
    EXPECT_EQ(detail(set, &data, d, needed - 1, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INSUFFICIENT_BUFFER));
    SetupDeviceInfo info{};
    info.size = sizeof info;
    // The optional last argument receives the device that owns the interface, and its class is the
    // interface's class.
    EXPECT_EQ(detail(set, &data, d, needed, nullptr, &info), 1);
    EXPECT_EQ(std::memcmp(&info.classGuid, &kBulk, sizeof kBulk), 0);
    EXPECT_EQ(destroy(set), 1);
}

TEST_F(SetupApiTest, PresentDevicesWithTheirHardwareIds) {
    scanner("SIM0001");
    device("bystander#001", {"USB\\VID_1111&PID_0005&REV_0001"});
    device("bystander#002", {"USB\\VID_1234"}); // exactly 12 characters
    device("pci#x", {"PCI\\VEN_8086&DEV_1234"});
    // The list follows the folder names: bystander#001, bystander#002, pci#x, then the scanner's
    // usb# folder, although the scanner was made first.
    auto all = presentDevices();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (std::vector<std::string>{"USB\\VID_1111&PID_0005&REV_0001"}));
    EXPECT_EQ(all[1], (std::vector<std::string>{"USB\\VID_1234"}));
    EXPECT_EQ(all[2], (std::vector<std::string>{"PCI\\VEN_8086&DEV_1234"}));
    EXPECT_EQ(all[3], usb::scannerHardwareIds("4c59", "0001"));
    // The filter goes by the hardware ids, not the folder names: both bystander folders count as
    // USB along with the scanner.
    EXPECT_EQ(presentDevices("USB").size(), 3u);
    EXPECT_EQ(presentDevices("PCI").size(), 1u);
}

TEST_F(SetupApiTest, ManyDevicesAreAllListed) {
    for (int i = 0; i < 25; ++i) {
        char name[32], id[40];
        // The zeros in front keep name order the same as number order; without them 10 would sort
        // before 2.
        std::snprintf(name, sizeof name, "bystander#%03d", i);
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_0001", 0x1000 + i);
        device(name, {id});
    }
    scanner("SIM0001");
    auto all = presentDevices();
    ASSERT_EQ(all.size(), 26u);
    // Index 24 is the last bystander: 0x1000 + 24 is 0x1018. The scanner's name sorts after all of
    // them and takes index 25.
    EXPECT_EQ(all[24][0], "USB\\VID_1018&PID_0001");
    EXPECT_EQ(all[25], usb::scannerHardwareIds("4c59", "0001"));
}

TEST_F(SetupApiTest, BadHandlesAndRecordsFailWithTheirErrors) {
    scanner("SIM0001");
    int notASet = 0;
    // The address of a local variable is not null, yet the library must tell that it never gave it
    // out as a set.
    EXPECT_EQ(destroy(&notASet), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_HANDLE));
    // With neither a class nor the all-classes flag nothing says which devices are meant, so no
    // set is made.
    EXPECT_EQ(getClassDevs(nullptr, nullptr, nullptr, SETUP_DIGCF_PRESENT), SETUP_INVALID_SET);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_PARAMETER));
    SetupDeviceSet set = getClassDevs(nullptr, nullptr, nullptr, SETUP_DIGCF_ALLCLASSES);
    SetupDeviceInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(enumInfo(set, 0, &info), 1);
    uint32_t needed = 0;
    // The device and the set are valid here; only the property asked for is one the library has no
    // data for.
    EXPECT_EQ(property(set, &info, 2, nullptr, nullptr, 0, &needed), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_DATA));
    SetupDeviceInfo forged = info;
    // Only the reserved field differs from the genuine record, so the refusal shows that the
    // library checks it before using the record.
    forged.reserved = 99;
    EXPECT_EQ(property(set, &forged, SETUP_SPDRP_HARDWAREID, nullptr, nullptr, 0, &needed), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(destroy(set), 1);
    // A set can be destroyed once; after that its handle is refused like one that never existed.
    EXPECT_EQ(destroy(set), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_INVALID_HANDLE));
}

TEST_F(SetupApiTest, ASetIsASnapshot) {
    SetupDeviceSet set =
        getClassDevs(&kBulk, nullptr, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_DEVICEINTERFACE);
    scanner("SIM0001"); // arrives after the set was made
    SetupInterfaceData data{};
    data.size = sizeof data;
    // The scanner's folder is complete by now, yet index 0 of the older set is still past its end.
    // A set made afterwards, as in the last check, lists the scanner.
    EXPECT_EQ(enumInterfaces(set, nullptr, &kBulk, 0, &data), 0);
    EXPECT_EQ(lastError(), uint32_t(SETUP_ERROR_NO_MORE_ITEMS));
    destroy(set);
    EXPECT_EQ(interfacePaths().size(), 1u);
}

} // namespace
