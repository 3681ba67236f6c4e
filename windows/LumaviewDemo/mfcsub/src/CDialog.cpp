#include "mfcsub/CDialog.h"

#include "mfcsub/COleControlContainer.h"
#include "mfcsub/CWinApp.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// The child at `position` in the z-order (0 = top), or nullptr.
HWND ChildAt(HWND parent, size_t position) {
  HWND child = ::GetWindow(parent, GW_CHILD);
  for (size_t i = 0; child && i < position; ++i) child = ::GetWindow(child, GW_HWNDNEXT);
  return child;
}

}  // namespace

CDialog::CDialog(UINT id_template, CWnd* parent)
    : m_nIDTemplate(id_template), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
  if (!m_template.Load(AfxGetResourceHandle(), m_nIDTemplate)) return -1;
  HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
  CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
  if (!owner && main && main != this) owner = main->GetSafeHwnd();
  return ::DialogBoxIndirectParamW(AfxGetInstanceHandle(), m_template.Get(), owner,
                                   &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  // Everything after WM_INITDIALOG reaches the object through the subclassed window
  // procedure; returning FALSE here leaves the rest to the dialog manager.
  if (message != WM_INITDIALOG) return FALSE;
  auto* dialog = reinterpret_cast<CDialog*>(lParam);
  dialog->SubclassAttach(hwnd);
  return dialog->OnInitDialog();
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::OnInitDialog() {
  if (!CreateDlgControls()) {
    AfxTraceFailure(L"dialog initialisation failed: an ActiveX control could not be created");
    EndDialog(-1);
    return FALSE;
  }
  UpdateData(FALSE);
  return TRUE;
}

BOOL CDialog::CreateDlgControls() {
  const auto& items = m_template.ControlItems();
  if (items.empty()) return TRUE;
  if (!m_pCtrlCont) m_pCtrlCont.reset(new COleControlContainer(this));
  for (const DialogTemplate::ControlItem& item : items) {
    RECT rect = item.dlu_rect;
    ::MapDialogRect(m_hWnd, &rect);
    // Keep the template's z-order, which is also the tab order. (HWND_TOP is a null handle.)
    HWND insert_after = HWND_TOP;
    if (item.index > 0) {
      insert_after = ChildAt(m_hWnd, item.index - 1);
      if (!insert_after) insert_after = HWND_BOTTOM;
    }
    if (!m_pCtrlCont->CreateSite(item.clsid, rect, item.id, item.style, item.state, insert_after)) {
      return FALSE;
    }
  }
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
