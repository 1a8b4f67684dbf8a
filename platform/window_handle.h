// The game window's handle as the layers above the platform hold it: they
// pass it on and never look inside.
#pragma once

struct SDL_Window;
using PlatWindow = SDL_Window;
