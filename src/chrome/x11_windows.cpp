#include "chrome/x11_windows.h"

#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb) && defined(LOOPSMITH_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#endif

namespace loopsmith {

#if QT_CONFIG(xcb) && defined(LOOPSMITH_HAVE_XCB)

namespace {

// xcb replies are malloc'ed.
struct TFreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeReply>;

xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The screen named by DISPLAY, as the connection Qt opened uses it.
int defaultScreenNumber() {
    char* host = nullptr;
    int display = 0, screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    return screen;
}

// The parent and the root of a window; none when the window is gone.
struct TTreePlace {
    xcb_window_t parent = XCB_NONE;
    xcb_window_t root = XCB_NONE;
};

TTreePlace treePlace(xcb_connection_t* c, xcb_window_t window) {
    TReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!reply) return {};
    return {reply->parent, reply->root};
}

}  // namespace

bool X11CompositingManagerRunning() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(defaultScreenNumber());
    TReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    // Only-if-exists: no atom means no manager has ever claimed it.
    if (!atom || atom->atom == XCB_NONE) return false;
    TReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void X11StackBelow(QWidget& window, QWidget& sibling) {
    xcb_connection_t* c = connection();
    if (!c || !window.isVisible() || !sibling.isVisible()) return;
    const auto lower = static_cast<xcb_window_t>(window.winId());
    const auto upper = static_cast<xcb_window_t>(sibling.winId());
    const TTreePlace lowerPlace = treePlace(c, lower), upperPlace = treePlace(c, upper);
    // Restacking against a window that is not a sibling is an X error.
    if (lowerPlace.root == XCB_NONE || lowerPlace.parent != lowerPlace.root || upperPlace.parent != lowerPlace.root)
        return;
    const uint32_t values[] = {upper, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, lower, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(c);
}

#else

bool X11CompositingManagerRunning() { return false; }

void X11StackBelow(QWidget&, QWidget&) {}

#endif

}  // namespace loopsmith
