// CWinApp: the application object. The program defines exactly one global instance; the
// entry point of the subset (wWinMain) runs its InitInstance, then its message loop (Run) when
// InitInstance returned TRUE, or ExitInstance when it returned FALSE.
#pragma once

#include "mfcsub/CCmdTarget.h"
#include "mfcsub/CString.h"

class CWnd;

class CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)

 public:
  explicit CWinApp(LPCTSTR app_name = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  // Pumps messages until WM_QUIT, then returns ExitInstance().
  virtual int Run();
  // The process exit code.
  virtual int ExitInstance();

  // Icon resource `id` of the resource module. (windows.h renames this member LoadIconW.)
  HICON LoadIcon(UINT id) const;

  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance;
  LPCTSTR m_pszAppName;
  // Registry key set by SetRegistryKey, or nullptr. The subset never reads or writes
  // profile settings.
  LPCTSTR m_pszRegistryKey = nullptr;

 protected:
  void SetRegistryKey(LPCTSTR key);

 private:
  CString app_name_;
  CString registry_key_;
  int exit_code_ = 0;
};
