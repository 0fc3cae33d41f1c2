#include "app/acquisition_ui/proxy/tests/ProxyFixture.h"
