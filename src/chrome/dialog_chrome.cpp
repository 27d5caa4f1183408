/*
 * Gives a borderless dialog its look and behaviour in one call, in the order creation needs, and
 * places a dialog in the middle of the primary screen.
 */
#include "chrome/dialog_chrome.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "chrome/shadow_window.h"
#include "chrome/skin.h"
#include "chrome/window_frame.h"

namespace loopsmith {

void SetUpDialogChrome(QWidget& dialog, TBmpButton& closeButton, QLabel& background, QWidget& moveBand) {
    TSkinLoadReport report;
    // The close button gets no disabled bitmap, so it would be greyed from its normal look if it
    // were ever disabled.
    LoadButtonSkin(closeButton, QStringLiteral("SupBtn8"), false, report);
    QImage picture(dialog.width(), dialog.height(), QImage::Format_RGB32);
    // The report is local and discarded once the call returns, so missing files are not reported
    // again here.
    PaintDialogSkin(picture, dialog.width(), dialog.height(), report);
    background.setPixmap(QPixmap::fromImage(picture));
    ApplyWindowShape(dialog);
    InstallMoveBand(moveBand);
    // The shadow is attached last. Its outline is read from the dialog's mask whenever it renders.
    AttachWindowShadow(&dialog);
}

void CentreOnScreen(QWidget& dialog) {
    // With no primary screen the dialog is not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}

}  // namespace loopsmith
