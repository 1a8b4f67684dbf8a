// The career and paint kit's public face: what other folders may use.
#pragma once

#include "career/paintjob.h"
#include "career/tga.h"
#include "career/career.h"
#include "career/careermenu.h"
#include "career/careerrun.h"
#include "career/careerscreens.h"
#include "career/shop.h"

// The rest of what other folders may use: headers that may themselves include
// this one, so they come after its own declarations.
#include "career/paintkit.h"
