#include "app/jobs/add_job.h"

#include "frames/thumb_strip.h"

namespace loopsmith {

TAddJob::TAddJob(QStringList files, QObject* parent)
    : QObject(parent), m_files(std::move(files)), m_thumbWidth(kDefaultThumbSize), m_thumbHeight(kDefaultThumbSize) {}

TAddJob::~TAddJob() { m_runner.Stop(); }

void TAddJob::SetThumbSize(int32_t width, int32_t height) {
    m_thumbWidth = width;
    m_thumbHeight = height;
}

void TAddJob::Start() { m_runner.Start([this] { run(); }); }

void TAddJob::Cancel() { m_runner.Cancel(); }

void TAddJob::run() {
    PostToOwner(this, [this] { emit Finished(false); });
}

}  // namespace loopsmith
