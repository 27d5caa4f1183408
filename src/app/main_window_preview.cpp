// The output settings and the live preview of the first checked entry.

#include <QCheckBox>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "app/jobs/preview_job.h"
#include "app/jobs/read_job.h"
#include "app/main_window.h"
#include "app/widgets/combo_box.h"
#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "formats/detect.h"
#include "frames/file_info.h"
#include "i18n/language.h"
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
    settings.Encode.Loop = SpinEditLoop->value();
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
    const bool sameFrame = m_previewSource.SourceFile == path && m_previewSource.FrameIndex == n;
    if (sameFrame && s.Width == m_previewSource.Width && s.Height == m_previewSource.Height &&
        s.SizeMode == m_previewSource.SizeMode && s.RemoveAlpha == m_previewSource.RemoveAlpha)
        return;
    m_previewSource = TLoadImageRec{path, n, s.Width, s.Height, s.SizeMode, s.RemoveAlpha};
    if (!sameFrame) requestPreviewFrame(path, n);
    // A frame on its way is scaled by the settings in force when it arrives.
    else if (!previewFrameAwaited()) scalePreview();
}

// Reading a frame (a video's above all) can take longer than the window may
// stand still, so it happens on a worker; until the frame arrives the view
// keeps what it shows.
void TFrmLoopsmith::requestPreviewFrame(const QString& path, int32_t frameIndex) {
    ++m_previewGeneration;
    if (m_previewJob) m_previewQueued = TPreviewRequest{path, frameIndex};
    else startPreviewJob(path, frameIndex);
}

void TFrmLoopsmith::startPreviewJob(const QString& path, int32_t frameIndex) {
    m_previewJob = std::make_unique<TPreviewJob>(toPath(path.toStdString()), frameIndex, m_previewGeneration);
    connect(m_previewJob.get(), &TPreviewJob::Finished, this, &TFrmLoopsmith::previewFrameLoaded);
    m_previewJob->Start();
}

bool TFrmLoopsmith::previewFrameAwaited() const {
    return m_previewQueued || (m_previewJob && m_previewJob->Generation() == m_previewGeneration);
}

void TFrmLoopsmith::previewFrameLoaded() {
    // The job is still delivering this very signal.
    TPreviewJob* job = m_previewJob.release();
    job->deleteLater();
    if (job->Generation() == m_previewGeneration) {
        // A file gone since it was added: the view keeps what it held of
        // that very frame, scaled by the new settings; another entry's
        // picture it drops. The reason shows on the preview.
        PreviewView->setToolTip(job->Ok() ? QString() : ReadStatusMessage(job->Status()));
        const bool sameFrame = job->FileName() == m_previewShownFile && job->FrameIndex() == m_previewShownFrame;
        if (!job->Ok() && !sameFrame) {
            m_previewImage.Bitmap() = TRaster();
            m_previewLoaded = TRaster();
            m_previewShownFile.clear();
            PreviewView->Blank();
        } else if (job->Ok()) {
            m_previewShownFile = job->FileName();
            m_previewShownFrame = job->FrameIndex();
            // Copied in the order a read on this thread left them: the view's
            // copy, freed by the first scaling, leaves the room each later
            // re-scale copies the frame into. Taken over from the worker,
            // the frame made every re-scale fault in fresh memory, several
            // times slower for a 1920 x 1080 frame.
            m_previewImage.Bitmap() = job->Frame();
            m_previewLoaded = m_previewImage.Bitmap();
            m_previewImage.Params() = job->Params();
            sizePreviewImage();
        } else {
            scalePreview();
        }
    }
    if (m_previewQueued) {
        const TPreviewRequest next = *std::exchange(m_previewQueued, std::nullopt);
        startPreviewJob(next.Path, next.FrameIndex);
    }
}

// The frame as loaded is kept apart and scaled afresh on every change: a
// new size or mode costs one copy and one resample, and no file read.
// Snapshots of a full frame would cost a copy each.
void TFrmLoopsmith::scalePreview() {
    m_previewImage.Bitmap() = m_previewLoaded;
    sizePreviewImage();
}

void TFrmLoopsmith::sizePreviewImage() {
    TImageProc& proc = m_previewImage.Proc();
    proc.ClearSnapshots();
    proc.AutoSnapshot = false;
    const TLoadImageRec& s = m_previewSource;
    ApplySizeMode(m_previewImage, s.Width, s.Height, s.SizeMode, s.RemoveAlpha, false);
    proc.AutoSnapshot = true;
    showPreviewImage();
}

void TFrmLoopsmith::blankPreview() {
    // A frame still being read belongs to what is no longer shown.
    ++m_previewGeneration;
    m_previewQueued.reset();
    m_previewImage.Bitmap() = TRaster();
    m_previewLoaded = TRaster();
    m_previewImage.Proc().ClearSnapshots();
    PreviewView->Blank();
}

void TFrmLoopsmith::showPreviewImage() { PreviewView->SetImage(m_previewImage.Bitmap()); }

// --- Size and delay from an entry's file ---

// The file is read on a worker; the settings change once the read is done.
void TFrmLoopsmith::GetSizeFromEntry(int index) {
    if (index < 0 || index >= m_strip.ImageCount() || !listEditable() || m_sizeJob) return;
    const std::filesystem::path path = toPath(m_strip.InfoText(index));
    const int32_t frameIndex = EntryRec(index).FrameIndex;
    auto found = std::make_shared<TFileFrameInfo>();
    startRead(
        m_sizeJob,
        [found, path, frameIndex](const std::atomic<bool>* cancel) {
            *found = ReadFileFrameInfo(path, frameIndex, cancel);
        },
        [this, found] { applyEntrySize(*found); });
}

void TFrmLoopsmith::applyEntrySize(const TFileFrameInfo& info) {
    // Other work may have taken the list since the command was given.
    if (!info.HasImage || !listEditable()) return;
    const TIOParams& params = info.Params;
    SpinEditWidth->setTag(-1);
    SpinEditHeight->setTag(-1);
    SpinEditWidth->setValue(params.ImageWidth);
    SpinEditHeight->setValue(params.ImageHeight);
    SpinEditWidth->setTag(0);
    SpinEditHeight->setTag(0);
    // A GIF frame brings its own delay and a video its frame duration, as
    // its entries show it; other pictures keep the setting.
    if (info.DelayMs.value_or(0) > 0) SpinEditDelayTime->setValue(*info.DelayMs);
    CheckBoxLockSClick();
    SpinEditWidthChange(SpinEditWidth);
}

}  // namespace loopsmith
