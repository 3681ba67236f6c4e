// CDialog: a modal dialog from a dialog resource. Its messages run through the message maps
// from WM_INITDIALOG on; ActiveX control items are created in OnInitDialog.
#pragma once

#include "mfcsub/CWnd.h"
#include "mfcsub/DialogTemplate.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  explicit CDialog(UINT id_template, CWnd* parent = nullptr);

  // Runs the dialog until EndDialog; returns its result, or -1 when it could not be created
  // (missing template, a control that cannot be created).
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  // Creates the ActiveX control items (ending the dialog with -1 and returning FALSE when one
  // fails), then fills the items from the members (UpdateData(FALSE)).
  virtual BOOL OnInitDialog();

 protected:
  // IDOK: UpdateData(TRUE), then EndDialog(IDOK). IDCANCEL: EndDialog(IDCANCEL).
  virtual void OnOK();
  virtual void OnCancel();

  DECLARE_MESSAGE_MAP()

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL CreateDlgControls();

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  DialogTemplate m_template;
};
