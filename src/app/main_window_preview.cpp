// The output settings and the live preview of the first checked entry.

#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/main_window.h"
#include "app/widgets/combo_box.h"
#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "formats/detect.h"
#include "quant/round_half_even.h"
#include "render/frame_render.h"

namespace loopsmith {

namespace {

int limitSide(double value) {
    if (!(value >= 1)) return 1;  // NaN too
    return value >= kMaxOutputSide ? kMaxOutputSide : static_cast<int>(value);
}

std::filesystem::path toPath(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

bool isSetByProgram(QObject* sender) { return sender && sender->property("tag").toInt() == -1; }

// Kinds whose files hold several images, each reachable by its index.
bool isMultiImageKind(TFileKind kind) {
    return kind == fkGIF || kind == fkTIFF || kind == fkICO || kind == fkDCX || kind == fkDICOM;
}

}  // namespace

int LockedHeight(int width, double lockRatio) {
    if (!(lockRatio > 0) || !std::isfinite(lockRatio)) return limitSide(width);
    return limitSide(RoundHalfEven(width / lockRatio));
}

int LockedWidth(int height, double lockRatio) {
    if (!(lockRatio > 0) || !std::isfinite(lockRatio)) return limitSide(height);
    return limitSide(RoundHalfEven(height * lockRatio));
}

TExportSettings TFrmLoopsmith::CurrentSettings() const {
    TExportSettings settings;
    settings.Width = SpinEditWidth->value();
    settings.Height = SpinEditHeight->value();
    settings.DelayMs = SpinEditDelayTime->value();
    settings.SizeMode = RadioGroupSize->ItemIndex();
    settings.RemoveAlpha = CheckBoxRemveAC->isChecked();
    settings.Encode.Quality = static_cast<TGifQuality>(std::clamp(ComboBoxQuality->currentIndex(), 0, 2));
    return settings;
}

// --- Settings ---

void TFrmLoopsmith::CheckBoxLockSClick() {
    if (CheckBoxLockS->isChecked())
        m_lockRatio = static_cast<double>(SpinEditWidth->value()) / SpinEditHeight->value();
}

void TFrmLoopsmith::SpinEditWidthChange(QObject* sender) {
    if (isSetByProgram(sender)) return;
    if (CheckBoxLockS->isChecked()) {
        SpinEditHeight->setTag(-1);
        SpinEditHeight->setValue(LockedHeight(SpinEditWidth->value(), m_lockRatio));
        SpinEditHeight->setTag(0);
    }
    if (SpinEditWidth->value() <= kMaxOutputSide) UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::SpinEditHeightChange(QObject* sender) {
    if (isSetByProgram(sender)) return;
    if (CheckBoxLockS->isChecked()) {
        SpinEditWidth->setTag(-1);
        SpinEditWidth->setValue(LockedWidth(SpinEditHeight->value(), m_lockRatio));
        SpinEditWidth->setTag(0);
    }
    if (SpinEditHeight->value() <= kMaxOutputSide) UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::RadioGroupSizeClick() {
    if (!isSetByProgram(RadioGroupSize)) UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::CheckBoxShowPrevClick() {
    if (!isSetByProgram(CheckBoxShowPrev)) UpdatePreview(CheckBoxShowPrev->isChecked());
}

// --- Preview ---

void TFrmLoopsmith::UpdatePreview(bool show) {
    // The playback view owns the area while frames are rendered or played.
    if (IsPlaying() || m_busy == TBusyKind::Rendering) {
        updateActions();
        return;
    }
    PreviewView->show();
    DemoView->hide();
    int f = FirstCheckedIndex();
    updateActions();
    if (!show) f = -1;
    if (f < 0) {
        m_previewSource.Clear();
        blankPreview();
        return;
    }
    const QString path = QString::fromStdString(m_strip.InfoText(f));
    const int32_t n = EntryRec(f).FrameIndex;
    const TExportSettings s = CurrentSettings();
    bool loadedNow = false;
    if (m_previewSource.SourceFile == path && m_previewSource.FrameIndex == n) {
        if (s.Width == m_previewSource.Width && s.Height == m_previewSource.Height &&
            s.SizeMode == m_previewSource.SizeMode && s.RemoveAlpha == m_previewSource.RemoveAlpha)
            return;
    } else {
        try {
            loadedNow = LoadSourceFrame(m_previewImage, toPath(m_strip.InfoText(f)), n).Ok;
            if (loadedNow) m_previewLoaded = m_previewImage.Bitmap();
        } catch (const std::exception&) {
            // A file gone since it was added: the view keeps what it held.
        }
    }
    m_previewSource = TLoadImageRec{path, n, s.Width, s.Height, s.SizeMode, s.RemoveAlpha};
    // The frame as loaded is kept here and scaled afresh on every change: a
    // new size or mode costs one copy and one resample, and no file read.
    // Snapshots of a full frame would cost a copy each.
    if (!loadedNow) m_previewImage.Bitmap() = m_previewLoaded;
    TImageProc& proc = m_previewImage.Proc();
    proc.ClearSnapshots();
    proc.AutoSnapshot = false;
    ApplySizeMode(m_previewImage, s.Width, s.Height, s.SizeMode, s.RemoveAlpha, false);
    proc.AutoSnapshot = true;
    showPreviewImage();
}

void TFrmLoopsmith::blankPreview() {
    m_previewImage.Bitmap() = TRaster();
    m_previewLoaded = TRaster();
    m_previewImage.Proc().ClearSnapshots();
    PreviewView->Blank();
}

void TFrmLoopsmith::showPreviewImage() { PreviewView->SetImage(m_previewImage.Bitmap()); }

// --- Size and delay from an entry's file ---

void TFrmLoopsmith::GetSizeFromEntry(int index) {
    if (index < 0 || index >= m_strip.ImageCount() || !listEditable()) return;
    TIOParams& params = m_workView.Params();
    params.ClearInfo();
    const std::filesystem::path path = toPath(m_strip.InfoText(index));
    const TFileKind kind = DetectFileKind(path, false);
    if (isMultiImageKind(kind)) params.SetImageIndex(EntryRec(index).FrameIndex);
    m_workView.IO().ParamsFromFile(path);
    if (params.FileKind == 0) return;

    SpinEditWidth->setTag(-1);
    SpinEditHeight->setTag(-1);
    SpinEditWidth->setValue(params.ImageWidth);
    SpinEditHeight->setValue(params.ImageHeight);
    SpinEditWidth->setTag(0);
    SpinEditHeight->setTag(0);
    if (kind == fkGIF && params.GifDelay > 0) SpinEditDelayTime->setValue(params.GifDelay * 10);
    CheckBoxLockSClick();
    SpinEditWidthChange(SpinEditWidth);
}

}  // namespace loopsmith
