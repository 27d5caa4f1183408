/*
 * Runs ExportGif on a TJobRunner worker with its own image view, and posts progress and one final
 * report back to the owner's thread. When no thread can be started, Start posts a failure report
 * itself, so the owner gets Finished whether or not the worker ran.
 */
#include "app/jobs/export_job.h"

#include <exception>
#include <filesystem>

namespace loopsmith {

TExportJob::TExportJob(std::vector<TFrameListEntry> list, QString output, TExportSettings settings, QObject* parent)
    : QObject(parent), m_list(std::move(list)), m_output(std::move(output)), m_settings(settings) {
    // Registering TExportReport lets it travel by value through queued signal connections.
    qRegisterMetaType<TExportReport>();
}

// Stop cancels and joins, so the worker's use of this object's members ends before they are
// destroyed.
TExportJob::~TExportJob() { m_runner.Stop(); }

void TExportJob::Start() {
    if (m_runner.Started()) return;
    if (!m_runner.Start([this] { run(); })) {
        TExportReport report;
        report.FileError = "no thread could be started for the export";
        PostToOwner(this, [this, report] { emit Finished(report); });
    }
}

void TExportJob::Cancel() { m_runner.Cancel(); }

void TExportJob::run() {
    TExportReport report;
    // Every exception is turned into the report's FileError, so run never throws, as
    // TJobRunner::Start requires.
    try {
        TImageView workView;
        workView.SetCancelFlag(m_runner.CancelFlag());
        const auto progress = [this](int32_t done, int32_t total) {
            PostToOwner(this, [this, done, total] { emit Progress(done, total); });
        };
        report = ExportGif(m_list, std::filesystem::path(m_output.toStdU16String()), m_settings, workView, progress,
                           m_runner.CancelFlag());
    } catch (const std::exception& e) {
        report.FileError = e.what();
    } catch (...) {
        report.FileError = "the export failed";
    }
    PostToOwner(this, [this, report] { emit Finished(report); });
}

}  // namespace loopsmith
