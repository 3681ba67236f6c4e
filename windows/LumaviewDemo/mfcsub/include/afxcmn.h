// MFC support for the Windows common controls: the demo only initialises them.
#pragma once

#include <afxwin.h>
#include <commctrl.h>
