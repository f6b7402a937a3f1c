#include "toneTables.h"

void buildToneTables() {}
