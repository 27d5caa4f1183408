#include "app/jobs/export_job.h"

namespace loopsmith {

TExportJob::TExportJob(std::vector<TFrameListEntry> list, QString output, TExportSettings settings, QObject* parent)
    : QObject(parent), m_list(std::move(list)), m_output(std::move(output)), m_settings(settings) {}

TExportJob::~TExportJob() { m_runner.Stop(); }

void TExportJob::Start() { m_runner.Start([this] { run(); }); }

void TExportJob::Cancel() { m_runner.Cancel(); }

void TExportJob::run() {
    PostToOwner(this, [this] { emit Finished(TExportReport{}); });
}

}  // namespace loopsmith
