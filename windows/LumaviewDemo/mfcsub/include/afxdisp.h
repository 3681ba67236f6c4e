// MFC automation: the subset's dispatch support (CWnd::InvokeHelper, VTS_ types) is in the core.
#pragma once

#include <afxwin.h>
