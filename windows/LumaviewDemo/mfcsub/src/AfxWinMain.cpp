// The program entry point of the subset: runs the application object.
#include "mfcsub/AfxWinMain.h"

#include "mfcsub/CWinApp.h"

int AfxWinMain(HINSTANCE instance) {
  CWinApp* app = AfxGetApp();
  if (!app) {
    AfxTraceFailure(L"no application object");
    return -1;
  }
  app->m_hInstance = instance;
  int code = app->InitInstance() ? app->Run() : app->ExitInstance();
  AfxOleTerm();
  return code;
}

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  return AfxWinMain(instance);
}
