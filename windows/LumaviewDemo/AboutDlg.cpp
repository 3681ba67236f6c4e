// AboutDlg.cpp: implementation of the About box.
#include "pch.h"

#include "AboutDlg.h"

#include "Resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
