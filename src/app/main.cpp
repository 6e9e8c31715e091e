// Mosaica's entry: SDL calls these four callbacks on the main thread.
#define SDL_MAIN_USE_CALLBACKS 1
#include <SDL3/SDL_main.h>

#include "app/app.h"

SDL_AppResult SDL_AppInit(void** appstate, int, char**) { return AppInitCallback(appstate); }
SDL_AppResult SDL_AppEvent(void* appstate, SDL_Event* event) { return AppEventCallback(appstate, event); }
SDL_AppResult SDL_AppIterate(void* appstate) { return AppIterateCallback(appstate); }
void SDL_AppQuit(void* appstate, SDL_AppResult) { AppQuitCallback(appstate); }
