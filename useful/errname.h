// Names of platform error codes. The platform's codes are errno values; the
// functions themselves are declared with the log (useful/log.h).
#pragma once

#include "useful/log.h"
