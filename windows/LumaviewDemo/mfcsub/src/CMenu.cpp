#include "mfcsub/CMenu.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id_new_item, LPCTSTR new_item) {
  return ::AppendMenuW(m_hMenu, flags, id_new_item, new_item);
}
