// CMenu: wraps a menu handle it does not own (the subset only edits the system menu).
#pragma once

#include "mfcsub/CObject.h"

class CMenu : public CObject {
 public:
  CMenu() = default;

  void Attach(HMENU menu) { m_hMenu = menu; }

  // Appends an item; `flags` are the MF_ flags of AppendMenuW. (windows.h renames this member
  // AppendMenuW, consistently for callers.)
  BOOL AppendMenu(UINT flags, UINT_PTR id_new_item = 0, LPCTSTR new_item = nullptr);

  HMENU m_hMenu = nullptr;
};
