// MFC core classes, as far as the MFC subset provides them (see mfcsub/AfxCore.h).
#pragma once

#define __AFXWIN_H__

#include "mfcsub/AfxCore.h"
#include "mfcsub/CCmdTarget.h"
#include "mfcsub/CDC.h"
#include "mfcsub/CDataExchange.h"
#include "mfcsub/CDialog.h"
#include "mfcsub/CMenu.h"
#include "mfcsub/CObject.h"
#include "mfcsub/CPaintDC.h"
#include "mfcsub/CRect.h"
#include "mfcsub/CString.h"
#include "mfcsub/CWinApp.h"
#include "mfcsub/CWnd.h"
