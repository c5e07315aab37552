/*
 * Keeps one shared ordering callback, empty until assigned through the returned reference.
 */
#include "shell/ListOrderingUnit.h"

namespace km {

// Constructed on first call, so it is ready however early registration runs.
TListOrderingDialog& ListOrderingDialog() {
  static TListOrderingDialog dialog;
  return dialog;
}

}  // namespace km
