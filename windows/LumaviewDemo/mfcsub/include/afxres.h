// Resource-script definitions of MFC programs: the Windows resource constants and IDC_STATIC.
#pragma once

#include <winresrc.h>

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
