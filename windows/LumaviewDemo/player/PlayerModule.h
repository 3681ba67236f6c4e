// The stand-in player control's in-process server: its class id, module handle and the count
// of live objects and server locks that decides DllCanUnloadNow.
#pragma once

#include <windows.h>

// {3EE661B2-44FF-467B-AF23-5660B42C8675}: the stand-in's own class id. It is also the demo's
// default LUMAVIEW_CLSID, so the demo hosts the stand-in unless built for another control.
extern const CLSID CLSID_LumaviewStandInPlayer;
#define LUMAVIEW_STAND_IN_CLSID_TEXT L"{3EE661B2-44FF-467B-AF23-5660B42C8675}"

HMODULE PlayerModuleHandle();
void PlayerModuleAddRef();
void PlayerModuleRelease();
