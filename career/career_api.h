// The career and paint kit's public face: what other folders may use.
#pragma once

#include "career/paintjob.h"
#include "career/tga.h"
