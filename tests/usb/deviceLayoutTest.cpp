/*
 * Checks the helpers that name and describe USB devices as folders: interface folder names, files
 * of hardware ids and the choice of the root folder. Names and id files are built by one helper
 * and checked against fixed text or the matching reader, while the root is tried by blanking one
 * setting after another.
 */
#include "plat/usb/deviceLayout.h"
#include "plat/settings.h"
#include "tempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace usb = plat::usb;

TEST(InterfaceFolderName, CarriesTheIdsTheHostParses) {
    struct Case {
        usb::PathStyle style;
        const char* name;
    } cases[] = {
        {usb::PathStyle::Normal, "usb#vid_4c59&pid_0001#SIM0001#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}"},
        {usb::PathStyle::NoPid, "usb#vid_4c59#SIM0001#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}"},
        {usb::PathStyle::NoVid, "usb#dev_4c59&pid_0001#SIM0001#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}"},
    };
    for (const auto& c : cases) {
        std::string name = usb::interfaceFolderName("4c59", "0001", "SIM0001", c.style);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(usb::isInterfaceFolderName(name));
    }
    // The class id matches in upper case too, and the text before its # need not look like a USB
    // name. A name without the class id fails, and so does the class id alone.
    EXPECT_TRUE(usb::isInterfaceFolderName("x#{00873FDF-61A8-11D1-AA5E-00C04FB1728B}"));
    EXPECT_FALSE(usb::isInterfaceFolderName("usb#vid_4c59&pid_0001#SIM0001"));
    EXPECT_FALSE(usb::isInterfaceFolderName("{00873fdf-61a8-11d1-aa5e-00c04fb1728b}"));
}

TEST(HardwareIds, MostSpecificFirstAndReadBackWhateverTheLineEnds) {
    EXPECT_EQ(usb::scannerHardwareIds("4c59", "0001"),
              (std::vector<std::string>{"USB\\VID_4C59&PID_0001&REV_0100", "USB\\VID_4C59&PID_0001"}));
    cqtest::TempDir dir;
    // Indents, carriage returns and the empty line are dropped, so three lines give two ids.
    dir.write("ids", "  USB\\VID_1234&PID_0002\r\n\r\n\tUSB\\VID_1234\r\n");
    EXPECT_EQ(usb::readHardwareIds(dir.file("ids")),
              (std::vector<std::string>{"USB\\VID_1234&PID_0002", "USB\\VID_1234"}));
    EXPECT_TRUE(usb::readHardwareIds(dir.file("missing")).empty());
    ASSERT_TRUE(usb::writeHardwareIds(dir.file("out"), {"A", "B"}));
    EXPECT_EQ(dir.read("out"), "A\nB\n");
}

TEST(DeviceRoot, SettingThenRuntimeFolderThenTemporaryFolder) {
    // Trailing slashes are trimmed, however many there are.
    plat::setSetting("CQ_DEVICE_ROOT", "/some/root//");
    EXPECT_EQ(usb::deviceRoot(), "/some/root");
    // An empty setting counts as none, so the choice moves on to the runtime folder, and below
    // from that to a folder in /tmp that carries the user's number.
    plat::setSetting("CQ_DEVICE_ROOT", "");
    plat::setSetting("XDG_RUNTIME_DIR", "/run/user/77");
    EXPECT_EQ(usb::deviceRoot(), "/run/user/77/cqusb");
    plat::setSetting("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(usb::deviceRoot(), "/tmp/cqusb-" + std::to_string(getuid()));
    plat::setSetting("CQ_DEVICE_ROOT", nullptr);
    plat::setSetting("XDG_RUNTIME_DIR", nullptr);
}
