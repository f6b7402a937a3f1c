// Delivery of the application's image windows.
#pragma once

// 1, or 0 after a refused request; parameter: 1 for the first window read of a document, 3 after one.
int deliverClientWindows(int lengthMM, int& parameter);
