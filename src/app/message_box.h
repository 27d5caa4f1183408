#pragma once
// Every question and notice of the program goes through ShowMessageBox, so
// tests can answer it instead of a person (a modal box would block them).

#include <QMessageBox>
#include <QString>
#include <functional>

namespace loopsmith {

struct TMessageBoxRequest {
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Title;
    QString Text;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// When set, it answers every box in place of the modal dialog.
using TMessageBoxHook = std::function<QMessageBox::StandardButton(const TMessageBoxRequest& request)>;
TMessageBoxHook& MessageBoxHook();

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const TMessageBoxRequest& request);

// A yes/no question with the question icon; true on Yes.
bool AskYesNo(QWidget* parent, const QString& title, const QString& text);

}  // namespace loopsmith
