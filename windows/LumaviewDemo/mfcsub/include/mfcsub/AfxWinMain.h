// Internal to the subset: the entry point and the OLE state it ends.
#pragma once

#include "mfcsub/AfxCore.h"

// Runs the application object; returns the process exit code.
int AfxWinMain(HINSTANCE instance);

// Uninitialises OLE when AfxEnableControlContainer initialised it.
void AfxOleTerm();
