/*
 * Routes every message box through one process-wide hook that answers in place of the modal
 * QMessageBox once set; AskYesNo is built on ShowMessageBox.
 */
#include "app/message_box.h"

namespace loopsmith {

TMessageBoxHook& MessageBoxHook() {
    static TMessageBoxHook hook;
    return hook;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const TMessageBoxRequest& request) {
    // An empty std::function tests false, so the real dialog runs until a hook is assigned.
    if (MessageBoxHook()) return MessageBoxHook()(request);
    QMessageBox box(request.Icon, request.Title, request.Text, request.Buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& text) {
    const TMessageBoxRequest request{QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No};
    return ShowMessageBox(parent, request) == QMessageBox::Yes;
}

}  // namespace loopsmith
