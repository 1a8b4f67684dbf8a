// The AI tests run with the test doubles of the services above the physics.
#include "test_services.h"

ZTEST_INSTALL_SERVICES(nullptr, nullptr);
