#include "jobs/job.h"

#include <exception>
#include <iostream>
#include <utility>

#include "i18n/i18n.h"

void UiSender::send(InstallMessage m) const {
    // A watcher that has gone away must not stop the run: the message is simply lost.
    (void)sender.send(std::move(m));
    if (ctx) ctx();
}

void UiSender::log(const std::string& text) const { send(msg::Log{text}); }

void JobQueue::run_all(UiSender ui) {
    // Owning the sender here means the channel closes as soon as this returns, however it
    // returns (an exception from a job included), so the watcher always sees the end.
    const UiSender owned = std::move(ui);
    const std::size_t n = jobs.size();
    for (std::size_t i = 0; i < n; ++i) {
        Job& job = *jobs[i];
        // Translated at every start, so a language switched during the run shows up.
        const std::string name = translate(job.name());
        owned.send(msg::Log{"▶ " + name + " başlatıldı…"});
        JobResult r = job.run(owned);
        if (!r) {
            std::string line = "✗ " + name + " başarısız: " + r.error();
            owned.send(msg::Log{line});
            owned.send(msg::Error{std::move(line)});
            return;
        }
        owned.send(msg::Log{"✓ " + name + " tamamlandı."});
        owned.send(msg::Progress{static_cast<float>(i + 1) / static_cast<float>(n)});
    }
    owned.send(msg::Done{});
}

void run_queue_blocking(JobQueue& queue, UiSender ui) {
    try {
        queue.run_all(std::move(ui));
    } catch (const std::exception& e) {
        // The sender died with run_all's frame, so the channel is closed and the watcher
        // reports a run that ended without Done or Error. Nothing more is sent here.
        std::cerr << "molvar: installation run ended by an exception: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "molvar: installation run ended by an exception\n";
    }
}
