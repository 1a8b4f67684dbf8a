// The parts that fill the world (movable track objects, car objects,
// effects and effect events), installed by the game's wiring once at start.
#pragma once

// Installs the world's parts: the car objects, their effects and the
// track's.
void WorldPartsRegister();
