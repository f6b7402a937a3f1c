// Into the loader and back to the application: the device acknowledges, leaves the bus, and comes back
// as the other program. The waits test for its return with fresh handles and then wait for it to be ready.
#pragma once

// 1 the device is back in its loader and ready; -1 the command failed or the device is not ready.
int progProgCmdUSB();
// 1 the device is back; 0 it did not come back; -1 the command failed.
int progRunApplUSB();
