#include "app/jobs/render_job.h"

namespace loopsmith {

TRenderJob::TRenderJob(std::vector<TFrameListEntry> checkedEntries, TExportSettings settings, QObject* parent)
    : QObject(parent), m_entries(std::move(checkedEntries)), m_settings(settings) {}

TRenderJob::~TRenderJob() { m_runner.Stop(); }

void TRenderJob::Start() { m_runner.Start([this] { run(); }); }

void TRenderJob::Cancel() { m_runner.Cancel(); }

void TRenderJob::run() {
    PostToOwner(this, [this] { emit Finished(false, 0); });
}

}  // namespace loopsmith
