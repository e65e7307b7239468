#pragma once
// Jobs, the messages a run reports, and the queue runner.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "jobs/channel.h"

namespace msg {
struct Log { std::string text; };
struct Progress { float fraction; };
struct Done {};
struct Error { std::string text; };
}  // namespace msg

// What an installation run reports, in tag order Log, Progress, Done, Error.
using InstallMessage = std::variant<msg::Log, msg::Progress, msg::Done, msg::Error>;

// Success, or an error text ready to show.
using JobResult = std::expected<void, std::string>;

// The reporting handle of one run: the channel's sending end and the window's wake-up.
struct UiSender {
    Sender<InstallMessage> sender;
    // Asks the window for a new frame; safe from any thread. Empty in the unattended mode.
    std::function<void()> ctx;

    // Sends (dropped silently when the receiver is gone), then asks for a repaint.
    void send(InstallMessage m) const;
    void log(const std::string& text) const;
};

class Job {
public:
    virtual ~Job() = default;
    // The job's catalogue key, the same for every object of the type.
    virtual std::string name() const = 0;
    virtual JobResult run(const UiSender& ui) = 0;
};

struct JobQueue {
    std::vector<std::unique_ptr<Job>> jobs;

    // Runs the jobs in order, reporting start, done, progress and the first failure, then Done.
    // Takes the sender by value and releases it when the run ends, which closes the channel.
    void run_all(UiSender ui);
};

// Drives the runner on the calling thread until it ends. An exception escaping a job is
// caught here, so the channel closes and the watcher sees the run end unexpectedly.
void run_queue_blocking(JobQueue& queue, UiSender ui);
