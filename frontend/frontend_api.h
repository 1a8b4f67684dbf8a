// The front end's public face: the main menu, the single-race menu with its
// choosers and race setup panel, the high-score board, the single-race flow
// and the pre-race and post-race screens.
#pragma once

#include "frontend/board.h"
#include "frontend/carview.h"
#include "frontend/frontend_services.h"
#include "frontend/garage.h"
#include "frontend/options.h"
#include "frontend/suspension_tune.h"
#include "frontend/menus.h"
#include "frontend/opponent.h"
#include "frontend/raceflow.h"
#include "frontend/racesetup_panel.h"
#include "frontend/trackchooser.h"
