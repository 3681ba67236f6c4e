// AboutDlg.h: the About box, opened from the main dialog's system menu.
#pragma once

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();

#ifdef AFX_DESIGN_TIME
  enum { IDD = IDD_ABOUTBOX };
#endif
};
