#include "mfcsub/CWinApp.h"

#include <vector>

namespace {

CWinApp* g_app = nullptr;

// The executable's name without directory and extension, MFC's default application name.
CString ModuleBaseName() {
  std::vector<wchar_t> path(MAX_PATH + 1, L'\0');
  ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  const wchar_t* name = path.data();
  for (const wchar_t* p = path.data(); *p; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  std::vector<wchar_t> base(name, name + wcslen(name) + 1);
  for (wchar_t* p = base.data() + wcslen(base.data()); p > base.data(); --p) {
    if (*p == L'.') {
      *p = L'\0';
      break;
    }
  }
  return CString(base.data());
}

}  // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetInstanceHandle() {
  return g_app ? g_app->m_hInstance : ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

CWinApp::CWinApp(LPCTSTR app_name)
    : m_hInstance(::GetModuleHandleW(nullptr)),
      app_name_(app_name ? CString(app_name) : ModuleBaseName()) {
  m_pszAppName = app_name_;
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  MSG msg;
  BOOL got;
  while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  exit_code_ = got == 0 ? static_cast<int>(msg.wParam) : -1;
  return ExitInstance();
}

int CWinApp::ExitInstance() { return exit_code_; }

HICON CWinApp::LoadIcon(UINT id) const {
  return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
}

void CWinApp::SetRegistryKey(LPCTSTR key) {
  registry_key_ = key;
  m_pszRegistryKey = registry_key_;
}
