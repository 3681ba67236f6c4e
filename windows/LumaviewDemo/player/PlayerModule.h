// The player control's in-process server: its class id, module handle and the count
// of live objects and server locks that decides DllCanUnloadNow.
#pragma once

#include <windows.h>

// {3EE661B2-44FF-467B-AF23-5660B42C8675}: the player control's class id. It is also the
// demo's default LUMAVIEW_CLSID, so the demo hosts this control unless built for another.
extern const CLSID CLSID_LumaviewPlayer;
#define LUMAVIEW_PLAYER_CLSID_TEXT L"{3EE661B2-44FF-467B-AF23-5660B42C8675}"

HMODULE PlayerModuleHandle();
void PlayerModuleAddRef();
void PlayerModuleRelease();
