// MFC extensions: nothing beyond the core is used by the demo.
#pragma once

#include <afxwin.h>
