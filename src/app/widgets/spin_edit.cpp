/*
 * Only constructs the spin box; its tag starts at zero.
 */
#include "app/widgets/spin_edit.h"

namespace loopsmith {

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {}

}  // namespace loopsmith
