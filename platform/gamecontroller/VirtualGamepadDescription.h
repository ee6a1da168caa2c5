#pragma once
// What SDL needs to attach a virtual gamepad with every standard axis and
// button; callers add ids, user data and a rumble callback as they need.
#include "SDLLibrary.h"

inline SDL_VirtualJoystickDesc virtualGamepadDescription(const char* name)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name; // SDL copies it
    return desc;
}
