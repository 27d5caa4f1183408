// Playback inside the window: every checked entry rendered as the export
// renders it, then shown in a loop in place of the preview.

#include <QCheckBox>
#include <QFrame>

#include "app/jobs/render_job.h"
#include "app/message_box.h"
#include "app/main_window.h"
#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/spin_edit.h"
#include "chrome/bitmap_button.h"
#include "i18n/language.h"

namespace loopsmith {

int PlaybackDelayMs(int delayMs) {
    if (delayMs <= 0) return 0;
    // round(delay / 1.2) = round(5 * delay / 6), exact in integers.
    const int64_t numerator = int64_t{delayMs} * 5;
    const int64_t q = numerator / 6;
    const int64_t twiceRest = 2 * (numerator % 6);
    const int64_t rounded = twiceRest > 6 || (twiceRest == 6 && (q & 1)) ? q + 1 : q;
    return static_cast<int>(rounded);
}

QRect PlaceDemoViewRect(QSize panel, int W, int H) {
    const int PW = panel.width(), PH = panel.height();
    const int left = W < PW ? (PW - W) / 2 : 0;
    const int width = W < PW ? W : PW;
    const int top = H > PH ? 0 : (PH - H) / 2;
    const int height = H > PH ? PH : H;
    return QRect(left, top, width, height);
}

void TFrmLoopsmith::PlaceDemoView() {
    const TExportSettings s = CurrentSettings();
    const QRect place = PlaceDemoViewRect(PanelBk->contentsRect().size(), s.Width, s.Height);
    DemoView->setGeometry(place);
    DemoView->SetCellSize(place.width() - 1, place.height() - 1);
}

void TFrmLoopsmith::BtnPlayClick() {
    if (IsPlaying()) stopPlayback();
    else startPlayback();
}

void TFrmLoopsmith::startPlayback() {
    if (m_busy != TBusyKind::None || FirstCheckedIndex() < 0) return;
    const TExportSettings settings = CurrentSettings();
    std::vector<TFrameListEntry> checked;
    for (TFrameListEntry& entry : FrameList())
        if (entry.Rec.Checked) checked.push_back(std::move(entry));

    setBusy(TBusyKind::Rendering);
    PlaceDemoView();
    DemoView->Clear();
    DemoView->show();
    PreviewView->hide();
    PanelState->SetTotal(static_cast<int>(checked.size()));
    PanelState->SetCompleted(0);
    PanelState->show();
    PanelState->raise();

    const int delay = PlaybackDelayMs(settings.DelayMs);
    m_playList = checked;
    m_renderJob = std::make_unique<TRenderJob>(std::move(checked), settings);
    TRenderJob* job = m_renderJob.get();
    connect(job, &TRenderJob::FrameRendered, this,
            [this, delay](int, const QImage& image) { DemoView->AppendFrame(image, delay); });
    connect(job, &TRenderJob::Progress, this, [this](int done, int) { PanelState->SetCompleted(done); });
    connect(job, &TRenderJob::Finished, this, &TFrmLoopsmith::playbackFinished);
    job->Start();
}

void TFrmLoopsmith::playbackFinished(bool cancelled, int failures) {
    std::unique_ptr<TRenderJob> job = std::move(m_renderJob);
    const QString why = failures > 0 ? playbackFailure(*job) : QString();
    job.release()->deleteLater();
    PanelState->hide();
    // Nothing to play (cancelled, or no frame could be rendered): back to
    // the stopped state with the preview as it was.
    if (cancelled || DemoView->FrameCount() == 0) {
        DemoView->Clear();
        DemoView->hide();
        PreviewView->show();
        setBusy(TBusyKind::None);
        if (!cancelled && failures > 0)
            ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"), Msg("MS_Play_1").arg(why), QMessageBox::Ok});
        return;
    }
    DemoView->SetLooping(true);
    DemoView->SetEnlargeSmall(false);
    DemoView->SetVisibleFrame(0);
    DemoView->SetPlaying(true);
    SetPlayButtonState(0);
    BtnPlay->SetTag(1);
    setBusy(TBusyKind::None);
    if (failures > 0)
        ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"), Msg("MS_Play_2").arg(failures).arg(why),
                              QMessageBox::Ok});
}

// The first entry that could not be played, and why.
QString TFrmLoopsmith::playbackFailure(const TRenderJob& job) const {
    const int k = job.FirstFailure();
    QString name;
    if (k >= 0 && static_cast<size_t>(k) < m_playList.size())
        name = QString::fromStdString(m_playList[static_cast<size_t>(k)].Caption) + QStringLiteral(": ");
    return QStringLiteral("\n\n") + name + ReadStatusMessage(job.FirstReason());
}

void TFrmLoopsmith::stopPlayback() {
    PreviewView->show();
    DemoView->hide();
    DemoView->SetPlaying(false);
    DemoView->Clear();
    SetPlayButtonState(1);
    BtnPlay->SetTag(0);
    updateActions();
}

void TFrmLoopsmith::SetPlayButtonState(int state) {
    BtnPlay->setText(Msg(state != 0 ? "MS_Btn_Play" : "MS_Btn_Stop"));
    BtnPlay->ExchangePictures(m_playAltUp, m_playAltHot);
}

}  // namespace loopsmith
