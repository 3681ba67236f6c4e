#pragma once

#ifndef VC_EXTRALEAN
#define VC_EXTRALEAN  // exclude rarely-used material from the Windows headers
#endif

#include "targetver.h"

#define _ATL_CSTRING_EXPLICIT_CONSTRUCTORS  // some CString constructors are explicit

#include <afxwin.h>   // MFC core and standard components
#include <afxext.h>   // MFC extensions
#include <afxdisp.h>  // MFC automation classes
#include <afxcmn.h>   // MFC support for Windows common controls
