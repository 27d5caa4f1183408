#pragma once
// The borderless windows' frame: their rounded shape and the band by which
// the user drags them.

#include <QRegion>
#include <QSize>

class QWidget;

namespace loopsmith {

// The shape of a window of `size`: the rectangle from (1, 1) to the right and
// bottom edges with corners rounded by a 9 x 9 ellipse. The top row and the
// left column lie outside it.
QRegion RoundedWindowRegion(QSize size);

// Cuts the window to RoundedWindowRegion of its current size.
void ApplyWindowShape(QWidget& window);

// A press of any mouse button on `band` lets the user drag its window: the
// window system moves it where it can, else the band follows the mouse
// itself until the button is released.
void InstallMoveBand(QWidget& band);

}  // namespace loopsmith
