// LumaviewDemo.h: main header file of the LumaviewDemo application.
#pragma once

#ifndef __AFXWIN_H__
#error "include 'pch.h' before this file"
#endif

#include "Resource.h"

// CLumaviewDemoApp: runs the main dialog once, modally, and ends with it.
class CLumaviewDemoApp : public CWinApp {
 public:
  CLumaviewDemoApp();

  BOOL InitInstance() override;
};

extern CLumaviewDemoApp theApp;
