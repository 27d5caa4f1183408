#include "app/add_image_dialog.h"

#include <QApplication>

namespace loopsmith {

TFrmAddImage::TFrmAddImage(TThumbStrip& mainStrip, QWidget* parent) : QDialog(parent), m_mainStrip(mainStrip) {}

TFrmAddImage::~TFrmAddImage() = default;

int TFrmAddImage::AddModeFor(int) const { return kAddCancelled; }

void TFrmAddImage::FillInsertPicker() {}

void TFrmAddImage::RadioButton2Click() {}

void TFrmAddImage::createControls() {}

void TFrmAddImage::FormCreate() {}

int ShowAddModeDialog(TThumbStrip& mainStrip, QWidget* parent) {
    QApplication::processEvents();
    TFrmAddImage dialog(mainStrip, parent);
    return dialog.AddModeFor(dialog.exec());
}

}  // namespace loopsmith
