// Common ground of the MFC subset: the Win32 headers it stands on, the afx_msg marker and the
// global functions MFC programs call. The subset is Unicode only, like the demo.
#pragma once

#ifndef UNICODE
#error "The MFC subset is Unicode only: define UNICODE and _UNICODE"
#endif

#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <tchar.h>

// Marks message handlers in class declarations; expands to nothing, as in MFC.
#define afx_msg

class CWinApp;

// The one application object (the global CWinApp-derived instance).
CWinApp* AfxGetApp();

// The module the program was started from, and the module its resources are loaded from
// (both the executable here: the subset has no resource-only DLLs).
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// Lets dialogs host ActiveX controls. Initialises OLE for the calling thread; the program
// entry point uninitialises it after the application has ended.
void AfxEnableControlContainer();

// Writes one diagnostic line to the debugger output (OutputDebugString), the subset's
// stand-in for MFC's TRACE, and to standard error when the process has one (as under Wine).
// `hr` is appended in hexadecimal when not S_OK.
void AfxTraceFailure(LPCWSTR what, HRESULT hr = S_OK);
