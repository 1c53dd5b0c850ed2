#pragma once
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace media {

// Finishes retired engines in the background. An engine may sit in a network call that no
// interrupt reaches (a name lookup inside FFmpeg's opening), so the window's thread never joins
// one: it hands the engine here and goes on. At process exit the reaper waits a bounded time for
// what is left and then abandons it to the exit.
class Reaper {
public:
    static Reaper &shared();
    ~Reaper();

    // Runs `finish` (which joins and frees an engine) on a thread of its own.
    void retire(std::function<void()> finish);
    // Waits until nothing is left to finish or `seconds` passed; answers whether nothing is left.
    bool waitIdle(double seconds);
    // Retired engines not finished yet.
    int pending() const;

    // What the exit waits at most for engines still finishing.
    static constexpr double kExitWait = 2.0;

private:
    Reaper() = default;
    struct Job {
        std::thread thread;
        bool done = false;
    };
    void joinFinished(); // with m_mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::list<Job> m_jobs;
    int m_pending = 0;
};

} // namespace media
