// CDataExchange and the DDX_ functions: copy between dialog items and member variables in
// DoDataExchange, towards the members when saving (UpdateData(TRUE)), towards the items
// otherwise.
#pragma once

#include "mfcsub/CString.h"

class CWnd;

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg_wnd, BOOL save_and_validate)
      : m_bSaveAndValidate(save_and_validate), m_pDlgWnd(dlg_wnd) {}

  // The handle of dialog item `id`; nullptr (and a trace) when there is none.
  HWND PrepareCtrl(int id) const;

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Binds `control` to dialog item `id` the first time; a hosted ActiveX control item also binds
// the object to its control site so that InvokeHelper reaches the control. Unlike MFC the
// window is attached, not subclassed: the subset never routes a bound item's messages.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Copies the text of dialog item `id` to `value` or back.
void DDX_Text(CDataExchange* dx, int id, CString& value);
