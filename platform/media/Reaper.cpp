#include "platform/media/Reaper.h"

#include <chrono>

namespace media {

Reaper &Reaper::shared()
{
    // Never destroyed: a job still inside a network call at exit keeps using it until the
    // process ends. The exit waits a bounded time for the others.
    static Reaper *const reaper = new Reaper;
    static const struct ExitWait {
        ~ExitWait() { reaper->waitIdle(kExitWait); }
    } exitWait;
    return *reaper;
}

Reaper::~Reaper() = default;

void Reaper::retire(std::function<void()> finish)
{
    std::lock_guard lock(m_mutex);
    joinFinished();
    ++m_pending;
    Job &job = m_jobs.emplace_back();
    job.thread = std::thread([this, finish = std::move(finish), &job]() mutable {
        finish();
        finish = nullptr;
        std::lock_guard lock(m_mutex);
        job.done = true;
        --m_pending;
        m_idle.notify_all();
    });
}

void Reaper::joinFinished()
{
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->done) {
            it->thread.join(); // returns at once: the job has ended
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

bool Reaper::waitIdle(double seconds)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_pending == 0; });
}

int Reaper::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

} // namespace media
