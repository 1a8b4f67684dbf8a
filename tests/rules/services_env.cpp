// The referee tests' race world: the test doubles.
#include "test_services.h"

ZTEST_INSTALL_SERVICES(nullptr, nullptr);
