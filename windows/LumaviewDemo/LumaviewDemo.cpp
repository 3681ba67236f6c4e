// LumaviewDemo.cpp: defines the class behaviours of the application.
#include "pch.h"

#include "LumaviewDemo.h"

#include "LumaviewDemoDlg.h"

CLumaviewDemoApp::CLumaviewDemoApp() {}

// The one CLumaviewDemoApp object.
CLumaviewDemoApp theApp;

BOOL CLumaviewDemoApp::InitInstance() {
  // Visual styles (the version 6 common controls bound by the manifest) need the common
  // control classes registered before any window uses them.
  INITCOMMONCONTROLSEX init_ctrls;
  init_ctrls.dwSize = sizeof(init_ctrls);
  init_ctrls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&init_ctrls);

  CWinApp::InitInstance();

  // The main dialog hosts the RTSP player ActiveX control.
  AfxEnableControlContainer();

  // The application keeps no settings; the key only names where they would go.
  SetRegistryKey(_T("应用程序向导生成的本地应用程序"));

  CLumaviewDemoDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // The dialog has closed: end the application instead of starting its message loop.
  return FALSE;
}
