// The lowest layer of the device link: the bulk driver's handles, timed transfers and the two named
// semaphores that serialise the scanner's use by every thread and process.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace plat {
class NamedSemaphore;
}

// INI [USB] USBDBG bits: 1 driver lines, 2 protocol lines, 4 firmware lines.
extern std::atomic<int> usbTraceMask;
extern std::atomic<int> usbProductId; // INI [USB] ID: the product id an interface path must carry

// One line when level AND the trace mask is non-zero, or level is -1 (failures: always written).
void usbTrace(int level, const char* text);
// The same with a formatted line.
void usbTraceInt(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Mode 0 chooses the flavour (NT 4.0 or interface) and loads the setup library; other modes report it.
int USB_DriverMode(int mode);
int DriverOpenUsb();
int DriverCloseUsb();
int DriverWrite(const uint8_t* buffer, uint32_t length);
// count: in the bytes wanted, out the bytes read.
int DriverReadFifo(uint8_t* buffer, uint32_t* count);
int DriverReadDma(uint8_t* buffer, uint32_t* count);
int DriverStatusIoctl(char* text256);
int DriverGetDriverStatusIOctl(char* text256);
// Reads the ids out of an interface path: the 4 characters after "#vid_" (vendor, 5 bytes with the end)
// and the decimal number in the 4 characters after "&pid_".
int ParseVidPid(char* vendor5, int* product, const std::string& path);
std::string usbDevicePath();

int CreateSema();
int ResetSema();
int USBLockProt();
// Releases the protocol semaphore when this thread took it; in any other thread it releases nothing and
// writes an error line.
int ResetSemaProt();
// Whether the calling thread holds the protocol semaphore.
bool protocolLockHeld();
// For its lifetime, exchanges that follow each other (a block loop) keep the semaphores' kernel locks from
// one to the next while no other process waits for them; none is kept once it ends. Nothing that waits
// for anything but the scanner may run inside it.
class BackToBackExchanges {
  public:
    BackToBackExchanges();
    ~BackToBackExchanges();
    BackToBackExchanges(const BackToBackExchanges&) = delete;
    BackToBackExchanges& operator=(const BackToBackExchanges&) = delete;

  private:
    plat::NamedSemaphore* semaphore_;
};
int USB_SetReopen(int value);
int USB_SetReopenDelay(int ms);
int usbReopenDelay();
extern std::atomic<int> transferErrorFlag;
extern std::atomic<int> reopenFlag;

int DriverCloseAll();
int DriverFreeSetupApi();

// Test seam: forget the flavour, the setup library and every handle, as at load.
void usbDriverResetForTest();
