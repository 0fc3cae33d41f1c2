#include "hardware/driver/signalpath/tests/SignalPathFixture.h"
