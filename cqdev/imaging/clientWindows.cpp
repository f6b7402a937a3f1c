#include "clientWindows.h"

int deliverClientWindows(int, int&) { return 1; }
