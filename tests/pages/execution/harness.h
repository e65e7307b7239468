#pragma once
// The execution page's tests: the headless page context of fixtures/support, and a runner that
// stands in for the installation thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/support/headless_page.h"
#include "pages/execution/execution_model.h"

namespace exec_test {

using testsupport::kPageWindow;
class Headless : public testsupport::HeadlessPage {};

// Waits until every sending end of the attempt is gone, i.e. its thread has sent its last
// message and woken the window for the last time (so the test's host may go). What is still
// waiting is dropped.
inline bool wait_closed(Receiver<InstallMessage>& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    InstallMessage m;
    while (receiver.try_recv(m) != RecvStatus::Closed) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Stands in for the attempt's thread: keeps each attempt (its request, and with it the sending
// end) so the test decides what the "thread" reports and when the channel closes.
class CapturingRunner {
public:
    std::function<void(WindowAttempt)> fn() {
        auto s = shared_;
        return [s](WindowAttempt attempt) {
            std::lock_guard lock(s->mutex);
            s->attempts.push_back(std::make_unique<WindowAttempt>(std::move(attempt)));
            s->ready.notify_all();
        };
    }
    // Waits until `n` attempts have started; the n-th attempt (1-based).
    WindowAttempt& wait_for(std::size_t n) {
        std::unique_lock lock(shared_->mutex);
        const bool ok = shared_->ready.wait_for(lock, std::chrono::seconds(10),
                                                [&] { return shared_->attempts.size() >= n; });
        if (!ok) throw std::runtime_error("the installation thread did not start");
        return *shared_->attempts[n - 1];
    }
    std::size_t started() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->attempts.size();
    }
    // The attempt's thread ends without another word: its sending end goes.
    void end(std::size_t n) { wait_for(n).ui = UiSender{}; }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable ready;
        std::vector<std::unique_ptr<WindowAttempt>> attempts;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace exec_test
