#pragma once
// The chrome both dialogs share. UI thread only.

class QLabel;
class QWidget;

namespace loopsmith {

class TBmpButton;

// In the order a dialog's creation needs it: the close button's images, the
// background painted to the dialog's size into `background`, the rounded
// shape, dragging by `moveBand`, and the shadow. A missing skin file leaves
// its part unpainted; the main window has already told the user.
void SetUpDialogChrome(QWidget& dialog, TBmpButton& closeButton, QLabel& background, QWidget& moveBand);

// Places the dialog in the middle of the primary screen's free area.
void CentreOnScreen(QWidget& dialog);

}  // namespace loopsmith
