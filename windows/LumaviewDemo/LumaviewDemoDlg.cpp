// LumaviewDemoDlg.cpp: implementation of the main dialog.
#include "pch.h"

#include "LumaviewDemoDlg.h"

#include "AboutDlg.h"
#include "LumaviewDemo.h"

// The camera whose stream the URL field offers at start, and its RTSP port and stream path.
static const TCHAR kCameraAddress[] = _T("192.168.1.100");
static const TCHAR kRtspPort[] = _T("8557");
static const TCHAR kStreamPath[] = _T("/h264");

// System command ids must keep the low four bits clear and stay below the system's own.
static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX, "IDM_ABOUTBOX must be a system command");
static_assert(IDM_ABOUTBOX < 0xF000, "IDM_ABOUTBOX must be below the system commands");

CLumaviewDemoDlg::CLumaviewDemoDlg(CWnd* pParent /*=nullptr*/)
    : CDialog(IDD_LUMAVIEWDEMO_DIALOG, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CLumaviewDemoDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LUMAVIEWCTRL1, m_player);
  DDX_Text(pDX, IDC_EDIT_URL, m_strUrl);
}

BEGIN_MESSAGE_MAP(CLumaviewDemoDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_BN_CLICKED(IDC_BTN_PLAY, &CLumaviewDemoDlg::OnBnClickedPlay)
  ON_BN_CLICKED(IDC_BTN_STOP, &CLumaviewDemoDlg::OnBnClickedStop)
END_MESSAGE_MAP()

BOOL CLumaviewDemoDlg::OnInitDialog() {
  // Creates the player control from the dialog template.
  CDialog::OnInitDialog();

  // Add "About..." to the system menu.
  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu != nullptr) {
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  // The application icon for the title bar and the task bar.
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  // Offer the camera's stream; it starts only when the play button is pressed.
  m_strUrl = CString(_T("rtsp://")) + kCameraAddress + _T(":") + kRtspPort + kStreamPath;
  UpdateData(FALSE);

  return TRUE;  // focus to the first control
}

void CLumaviewDemoDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

// Draws the icon when the dialog is minimised; the framework draws everything else.
void CLumaviewDemoDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);

    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    // Centre the icon in the client area.
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;

    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

// The cursor shown while the user drags the minimised window.
HCURSOR CLumaviewDemoDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CLumaviewDemoDlg::OnBnClickedPlay() {
  UpdateData(TRUE);
  m_player.Play(m_strUrl);
}

void CLumaviewDemoDlg::OnBnClickedStop() { m_player.Stop(); }
