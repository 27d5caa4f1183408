#include "app/jobs/read_job.h"

#include <utility>

namespace loopsmith {

TReadJob::TReadJob(TRead read, QObject* parent) : QObject(parent), m_read(std::move(read)) {}

TReadJob::~TReadJob() { m_runner.Stop(); }

void TReadJob::Start() {
    if (m_runner.Started()) return;
    if (!m_runner.Start([this] { run(); })) PostToOwner(this, [this] { emit Finished(); });
}

void TReadJob::run() {
    try {
        m_read(m_runner.CancelFlag());
    } catch (...) {
        // A file gone half-way or no memory: the value stays as far as it got.
    }
    PostToOwner(this, [this] { emit Finished(); });
}

}  // namespace loopsmith
