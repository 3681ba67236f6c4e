// LumaviewDemoDlg.h: the main dialog.
#pragma once

#include "CLumaviewctrl1.h"

// CLumaviewDemoDlg: the player control, the stream URL field and the play and stop buttons.
// The dialog keeps no playing state: play and stop go to the control whenever pressed.
class CLumaviewDemoDlg : public CDialog {
 public:
  explicit CLumaviewDemoDlg(CWnd* pParent = nullptr);

#ifdef AFX_DESIGN_TIME
  enum { IDD = IDD_LUMAVIEWDEMO_DIALOG };
#endif

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  HICON m_hIcon;

  BOOL OnInitDialog() override;
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  DECLARE_MESSAGE_MAP()

 public:
  CLumaviewctrl1 m_player;
  CString m_strUrl;

  afx_msg void OnBnClickedPlay();
  afx_msg void OnBnClickedStop();
};
