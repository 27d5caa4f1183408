// Adding files: the dialogs around the command, the insertion point, and the
// entries made from the frames the add job delivers.

#include <QCheckBox>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <utility>

#include "app/add_image_dialog.h"
#include "app/jobs/add_job.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "i18n/language.h"
#include "app/open_dialog.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/thumb_view.h"

namespace loopsmith {

namespace {

// Progress steps per file, so a long video moves the bar within its file;
// fewer when so many files are added that the total would not fit.
constexpr int kMaxFileSteps = 1000;
// The summary names this many files; the rest show as one more line.
constexpr size_t kAddFailuresNamed = 12;

int fileSteps(qsizetype fileCount) {
    return static_cast<int>(std::clamp<qsizetype>(INT_MAX / std::max<qsizetype>(fileCount, 1), 1, kMaxFileSteps));
}

}  // namespace

void TFrmLoopsmith::installDefaultDialogs() {
    OpenDialog = [this](const QString& folder) { return PickImageFiles(this, folder); };
    AddModeDialog = [this](TThumbStrip& strip) { return ShowAddModeDialog(strip, this); };
    // The save dialog opens where the last files were added from.
    SaveDialog = [this] { return PickSaveFile(this, m_curPath); };
}

void TFrmLoopsmith::AddImageFiles(int position) {
    if (!listEditable()) return;
    const QStringList picked = OpenDialog ? OpenDialog(m_curPath) : QStringList();
    if (picked.isEmpty()) return;
    bool replace = false;
    if (m_strip.ImageCount() > 0) {
        const int mode = AddModeDialog ? AddModeDialog(m_strip) : kAddCancelled;
        if (mode == kAddCancelled) return;
        replace = mode == kAddReplace;
        position = replace ? -1 : mode;
    }
    m_curPath = QFileInfo(picked.first()).absolutePath() + QLatin1Char('/');
    startAdd(picked, position, replace);
}

void TFrmLoopsmith::AddFiles(const QStringList& files, int position) {
    if (!listEditable() || files.isEmpty()) return;
    startAdd(files, position, false);
}

void TFrmLoopsmith::startAdd(const QStringList& files, int position, bool replace) {
    m_fileSteps = fileSteps(files.size());
    PanelState->SetTotal(static_cast<int>(std::min<qsizetype>(files.size() * m_fileSteps, INT_MAX)));
    PanelState->SetCompleted(0);
    PanelState->show();
    PanelState->raise();

    m_strip.LockUpdate();
    if (replace) {
        FreeFrameEntries();
        m_strip.Clear();
    }
    m_strip.DeselectAll();
    m_addPoint = position >= 0 && position < m_strip.ImageCount() ? position : -1;
    if (m_addPoint >= 0) m_strip.SetSelectedIndex(m_addPoint);

    m_addFailures.clear();
    m_addBefore = StripState();
    m_addJob = std::make_unique<TAddJob>(files);
    m_addJob->SetThumbSize(m_strip.ThumbWidth(), m_strip.ThumbHeight());
    TAddJob* job = m_addJob.get();
    connect(job, &TAddJob::FileStarted, this, &TFrmLoopsmith::addFileStarted);
    connect(job, &TAddJob::FrameProgress, this, &TFrmLoopsmith::addFrameProgress);
    connect(job, &TAddJob::FramesReady, this, [this](const TAddedFrames& frames) {
        if (frames) addFramesReady(*frames);
    });
    connect(job, &TAddJob::FileFailed, this, [this](const TAddFailure& failure) { m_addFailures.push_back(failure); });
    connect(job, &TAddJob::FileFinished, this, [this](int) { addFileFinished(); });
    connect(job, &TAddJob::Finished, this, &TFrmLoopsmith::addFinished);
    setBusy(TBusyKind::Adding);
    job->Start();
}

void TFrmLoopsmith::addFileStarted(int fileNumber, int /*fileCount*/) {
    m_fileNumber = fileNumber;
    m_fileStart = m_addPoint >= 0 ? m_addPoint : m_strip.ImageCount();
    m_fileAdded = 0;
    PanelState->SetCompleted((fileNumber - 1) * m_fileSteps);
}

void TFrmLoopsmith::addFrameProgress(int framesDone, int framesTotal) {
    if (framesTotal <= 0) return;
    const int within = static_cast<int>(int64_t{m_fileSteps} * std::clamp(framesDone, 0, framesTotal) / framesTotal);
    PanelState->SetCompleted((m_fileNumber - 1) * m_fileSteps + within);
}

void TFrmLoopsmith::addFramesReady(const std::vector<TAddedFrame>& frames) {
    for (const TAddedFrame& frame : frames) {
        const int index = m_strip.InsertImage(m_fileStart + m_fileAdded);
        insertAddedFrame(index, frame);
        ++m_fileAdded;
    }
}

// Every entry gets its texts, its record and its parameters at once, so no
// entry is ever without them, whatever happens to the rest of the file.
void TFrmLoopsmith::insertAddedFrame(int index, const TAddedFrame& frame) {
    m_strip.SetStoredPicture(index, frame.Placeholder ? TRaster() : frame.Thumbnail, frame.OriginalWidth,
                             frame.OriginalHeight);
    m_strip.SetImageDelay(index, frame.DelayMs);
    m_strip.SetBottomText(index, frame.Caption.empty()
                                     ? QFileInfo(QString::fromStdString(frame.Path)).fileName().toStdString()
                                     : frame.Caption);
    m_strip.SetInfoText(index, frame.Path);
    TFrameEntryRec* rec = newEntryRec(frame.FrameIndex);
    // A picked video frame keeps real time with its own delay; a GIF frame
    // shows the delay it carries, which it is saved with after the first.
    if (frame.OwnDelay) rec->DelayMs = frame.DelayMs;
    else if (frame.Params.FileKind == fkGIF) rec->SourceDelayMs = frame.DelayMs;
    m_strip.SetUserPointer(index, rec);
    m_multiIO.EntryParams(index) = frame.Params;
}

void TFrmLoopsmith::addFileFinished() {
    PanelState->SetCompleted(m_fileNumber * m_fileSteps);
    const int end = m_fileStart + m_fileAdded;
    // A block inserted in front of other entries: the next file follows it.
    if (end < m_strip.ImageCount()) {
        m_addPoint = end;
        m_strip.SetSelectedIndex(end);
    }
}

void TFrmLoopsmith::addFinished(bool cancelled) {
    m_addJob.release()->deleteLater();
    m_strip.UnlockUpdate();
    m_strip.Update();
    if (m_strip.ImageCount() != static_cast<int>(m_addBefore.Items.size()))
        RecordStripChange(QStringLiteral("Add"), std::exchange(m_addBefore, {}));
    PanelState->hide();
    setBusy(TBusyKind::None);
    if (!cancelled && m_strip.SelectedIndex() >= 0) ThumbView->CentreSelected();
    UpdatePreview(CheckBoxShowPrev->isChecked());
    showAddFailures();
}

// One summary at the end of the add, not a box per file.
void TFrmLoopsmith::showAddFailures() {
    const std::vector<TAddFailure> failures = std::exchange(m_addFailures, {});
    if (failures.empty()) return;
    QStringList lines;
    for (size_t k = 0; k < failures.size() && k < kAddFailuresNamed; ++k) {
        const TAddFailure& f = failures[k];
        QString line = QFileInfo(QString::fromStdString(f.Path)).fileName() + QStringLiteral(": ") +
                       ReadStatusMessage(f.Status);
        if (f.FramesAdded > 0) {
            const int expected = std::max(f.FramesExpected, f.FramesAdded);
            line += QStringLiteral(" (") + Msg("MS_Add_2").arg(f.FramesAdded).arg(expected) + QLatin1Char(')');
        }
        lines << line;
    }
    if (failures.size() > kAddFailuresNamed) lines << QStringLiteral("...");
    ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"),
                          Msg("MS_Add_1").arg(QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'))),
                          QMessageBox::Ok});
}

}  // namespace loopsmith
