// "Save as": the checked entries, in list order, written as one animated GIF
// by the export job; failures are told once, when it ends.

#include <QFileInfo>

#include "app/jobs/export_job.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/widgets/progress_panel.h"
#include "i18n/language.h"

namespace loopsmith {

namespace {

// How many skipped entries the notice names.
constexpr size_t kSkipsNamed = 3;

QString skipReasons(const TExportReport& report, const std::vector<TFrameListEntry>& list) {
    QStringList lines;
    for (size_t k = 0; k < report.Skipped.size() && k < kSkipsNamed; ++k) {
        const TExportSkip& skip = report.Skipped[k];
        const bool known = skip.Entry >= 0 && static_cast<size_t>(skip.Entry) < list.size();
        const QString name = known ? QString::fromStdString(list[static_cast<size_t>(skip.Entry)].Caption) : QString();
        const QString reason = skip.Status.Ok() ? QString::fromStdString(skip.Reason) : ReadStatusMessage(skip.Status);
        lines << QStringLiteral("%1. %2: %3").arg(skip.Entry + 1).arg(name, reason);
    }
    if (report.Skipped.size() > kSkipsNamed) lines << QStringLiteral("...");
    return lines.join(QLatin1Char('\n'));
}

// The reason, then what the failed save left: nothing written, and the
// file that was at the target untouched.
QString fileErrorText(const TExportReport& report, const QString& output) {
    const QString left = report.OutputKept ? Msg("MS_Msg_10").arg(QFileInfo(output).fileName()) : Msg("MS_Msg_11");
    return Msg("MS_Msg_6").arg(QString::fromStdString(report.FileError)) + QStringLiteral("\n\n") + left;
}

constexpr double kMsPerSecond = 1000.0;
// Below this, tenths of a second would show nothing.
constexpr qint64 kHundredthsBelowMs = 50;

}  // namespace

QString SaveStatusText(int frames, qint64 bytes, qint64 milliseconds, const QLocale& locale) {
    const QString size = locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
    const int decimals = milliseconds < kHundredthsBelowMs ? 2 : 1;
    const QString seconds = locale.toString(static_cast<double>(milliseconds) / kMsPerSecond, 'f', decimals);
    if (frames == 1) return Msg("MS_Save_4").arg(size, seconds);
    return Msg("MS_Save_3").arg(locale.toString(frames), size, seconds);
}

void TFrmLoopsmith::BtnSaveClick() {
    if (!listEditable()) return;
    if (FirstCheckedIndex() < 0) {
        ShowMessageBox(this, {QMessageBox::Information, Msg("MS_MsgTitle_2"), Msg("MS_Msg_2"), QMessageBox::Ok});
        return;
    }
    const QString output = SaveDialog ? SaveDialog() : QString();
    if (!output.isEmpty()) SaveTo(output);
}

void TFrmLoopsmith::SaveTo(const QString& output) {
    if (!listEditable() || FirstCheckedIndex() < 0) return;
    m_exportList = FrameList();
    m_lastSave.reset();
    showSaveStatus();
    m_exportClock.start();
    // The settings of this moment serve every frame; the controls wait.
    const TExportSettings settings = CurrentSettings();
    PanelState->SetTotal(CheckedCount());
    PanelState->SetCompleted(0);
    PanelState->show();
    PanelState->raise();

    m_exportJob = std::make_unique<TExportJob>(m_exportList, output, settings);
    TExportJob* job = m_exportJob.get();
    connect(job, &TExportJob::Progress, this, [this](int done, int total) {
        PanelState->SetTotal(total);
        PanelState->SetCompleted(done);
    });
    connect(job, &TExportJob::Finished, this, &TFrmLoopsmith::exportFinished);
    setBusy(TBusyKind::Exporting);
    job->Start();
}

void TFrmLoopsmith::exportFinished(const TExportReport& report) {
    const QString output = m_exportJob->Output();
    m_exportJob.release()->deleteLater();
    PanelState->hide();
    setBusy(TBusyKind::None);
    const std::vector<TFrameListEntry> list = std::move(m_exportList);
    m_exportList.clear();
    if (report.Cancelled) return;
    if (report.FileError.empty() && report.FramesWritten > 0) {
        m_lastSave = TSaveSummary{report.FramesWritten, QFileInfo(output).size(), m_exportClock.elapsed()};
        showSaveStatus();
    }
    if (!report.FileError.empty()) {
        ShowMessageBox(this, {QMessageBox::Critical, Msg("MS_MsgTitle_3"), fileErrorText(report, output),
                              QMessageBox::Ok});
        return;
    }
    if (report.Skipped.empty()) return;
    const auto skipped = static_cast<qlonglong>(report.Skipped.size());
    // Nothing written leaves any file at the target as it was: say so
    // rather than speak of frames left out of an animation that never came.
    if (report.FramesWritten == 0) {
        ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"),
                              Msg("MS_Save_1").arg(skipped).arg(QStringLiteral("\n\n") + skipReasons(report, list)),
                              QMessageBox::Ok});
        return;
    }
    const QString written = Msg("MS_Save_2").arg(report.FramesWritten).arg(report.FramesWritten + skipped);
    ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"),
                          written + QStringLiteral("\n") + Msg("MS_Msg_7").arg(skipped).arg(skipReasons(report, list)),
                          QMessageBox::Ok});
}

}  // namespace loopsmith
