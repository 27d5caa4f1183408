// Playback inside the window: the checked entries rendered as the export
// renders them, on a worker a bounded stretch ahead of the frame on screen,
// shown in a loop in place of the preview from the first frame rendered.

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
    const int count = static_cast<int>(checked.size());

    setBusy(TBusyKind::Rendering);
    PlaceDemoView();
    DemoView->SetFrameCount(count);
    DemoView->SetLooping(true);
    DemoView->SetEnlargeSmall(false);
    DemoView->show();
    PreviewView->hide();
    PanelState->SetTotal(count);
    PanelState->SetCompleted(0);
    PanelState->show();
    PanelState->raise();

    m_playList = checked;
    m_playFailuresTold = false;
    m_renderJob = std::make_unique<TRenderJob>(std::move(checked), settings);
    TRenderJob* job = m_renderJob.get();
    job->SetFitInto(DemoView->CellSize());
    job->SetCacheLimits(PlaybackCache);
    connect(job, &TRenderJob::FrameRendered, this, [this](int k, const QImage& image, int delayMs) {
        DemoView->SetFrame(k, image, delayMs);
        if (!IsPlaying()) beginPlaying();
    });
    connect(job, &TRenderJob::FrameDropped, DemoView, &TPlaybackView::DropFrame);
    connect(job, &TRenderJob::FrameFailed, DemoView, &TPlaybackView::SkipFrame);
    connect(job, &TRenderJob::Progress, this, [this](int done, int) { PanelState->SetCompleted(done); });
    connect(job, &TRenderJob::AllTried, this, [this](int failures) {
        // With nothing played, the end of the job tells it.
        if (failures > 0 && IsPlaying() && m_renderJob) tellPlaybackFailures(*m_renderJob);
    });
    connect(job, &TRenderJob::Finished, this, &TFrmLoopsmith::playbackFinished);
    connect(DemoView, &TPlaybackView::frameShown, job, &TRenderJob::SetPlayHead);
    job->Start();
}

// The first frame has arrived: playing starts with it while the rest render.
void TFrmLoopsmith::beginPlaying() {
    PanelState->hide();
    DemoView->SetPlaying(true);
    SetPlayButtonState(0);
    BtnPlay->SetTag(1);
    setBusy(TBusyKind::None);
}

// The worker has ended. Playing goes on with the frames the view holds; with
// none (cancelled before the first, or nothing could be rendered), back to
// the stopped state with the preview as it was.
void TFrmLoopsmith::playbackFinished(bool cancelled, int failures) {
    std::unique_ptr<TRenderJob> job = std::move(m_renderJob);
    const QString why = failures > 0 ? playbackFailure(*job) : QString();
    job.release()->deleteLater();
    if (IsPlaying() && !cancelled) {
        DemoView->EndFrames();
        return;
    }
    if (IsPlaying()) {
        stopPlayback();
        return;
    }
    PanelState->hide();
    DemoView->Clear();
    DemoView->hide();
    PreviewView->show();
    setBusy(TBusyKind::None);
    if (!cancelled && failures > 0 && !m_playFailuresTold) {
        m_playFailuresTold = true;
        ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"), Msg("MS_Play_1").arg(why), QMessageBox::Ok});
    }
}

// Once per playback, when every entry has been tried or at Stop, whichever
// comes first: how many entries are left out, the first of them and why.
void TFrmLoopsmith::tellPlaybackFailures(const TRenderJob& job) {
    const int failures = job.Failures();
    if (m_playFailuresTold || failures == 0) return;
    m_playFailuresTold = true;
    ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"),
                          Msg("MS_Play_2").arg(failures).arg(playbackFailure(job)), QMessageBox::Ok});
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
    if (!m_renderJob) return;
    // The worker may be inside an entry: it stops at its next check, and the
    // job goes once it has, without holding up the window.
    std::unique_ptr<TRenderJob> job = std::move(m_renderJob);
    job->Cancel();
    disconnect(job.get(), nullptr, this, nullptr);
    disconnect(job.get(), nullptr, DemoView, nullptr);
    disconnect(DemoView, nullptr, job.get(), nullptr);
    tellPlaybackFailures(*job);
    job->setParent(this);
    connect(job.get(), &TRenderJob::Finished, job.get(), &QObject::deleteLater);
    job.release();
}

void TFrmLoopsmith::SetPlayButtonState(int state) {
    BtnPlay->setText(Msg(state != 0 ? "MS_Btn_Play" : "MS_Btn_Stop"));
    BtnPlay->ExchangePictures(m_playAltUp, m_playAltHot);
}

}  // namespace loopsmith
