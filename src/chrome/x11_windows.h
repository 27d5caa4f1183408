#pragma once
// The few X11 questions Qt leaves open: whether a compositing manager runs,
// and stacking one top-level window directly below another. Both answer
// "no" and do nothing off X11 or where xcb is not linked.

class QWidget;

namespace loopsmith {

// True when the platform is xcb and some client owns the default screen's
// _NET_WM_CM_S<n> selection.
bool X11CompositingManagerRunning();

// Puts `window` directly below `sibling`, when both are shown top-level
// windows that are children of the root (no reparenting window manager; one
// that reparents keeps its own stacking order).
void X11StackBelow(QWidget& window, QWidget& sibling);

}  // namespace loopsmith
