// The queue runner: the exact message sequences a watcher relies on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "fixtures/support/standins.h"
#include "i18n/i18n.h"
#include "jobs/job.h"

using testsupport::CollectingUi;
using testsupport::describe;

namespace {

// Shared by all jobs of one queue, so it shows which jobs ran and in what order, independently of
// the messages sent.
struct Trace {
    std::vector<std::string> ran;
};

// A job whose outcome is fixed in advance: it can succeed, fail with a given text, or throw, and
// can send a log line of its own first.
class ScriptedJob : public Job {
public:
    ScriptedJob(std::string key, Trace& trace, JobResult result, bool throws = false, bool talks = false)
        : key_(std::move(key)), trace_(trace), result_(std::move(result)), throws_(throws), talks_(talks) {}
    std::string name() const override { return key_; }
    JobResult run(const UiSender& ui) override {
        // Recorded before anything else, so a job that throws still counts as having run. The log
        // line also comes before the throw and must reach the watcher.
        trace_.ran.push_back(key_);
        if (talks_) ui.log("inside " + key_);
        if (throws_) throw std::runtime_error("boom");
        return result_;
    }

private:
    std::string key_;
    // Held by reference: the Trace has to outlive the queue, which is why the tests declare it
    // first.
    Trace& trace_;
    JobResult result_;
    bool throws_;
    bool talks_;
};

// Builds jobs that neither throw nor talk; tests needing those push a ScriptedJob themselves.
JobQueue queue_of(Trace& t, std::vector<std::pair<std::string, JobResult>> plan) {
    JobQueue q;
    for (auto& [k, r] : plan) q.jobs.push_back(std::make_unique<ScriptedJob>(k, t, r));
    return q;
}

// Keys the tests use as plain names, never translated, whatever the catalogue holds.
const std::string A = "test_job_alpha", B = "test_job_beta", C = "test_job_gamma";

}  // namespace

TEST(Runner, ThreeSuccessfulJobsGiveTheTenMessagesInOrder) {
    Trace t;
    JobQueue q = queue_of(t, {{A, {}}, {B, {}}, {C, {}}});
    CollectingUi ui;
    q.run_all(ui.take());

    // Each successful job gives three messages (start, finish, progress) and the queue adds one
    // Done: 3 × 3 + 1 = 10.
    std::vector<std::string> expected = {
        "Log:▶ test_job_alpha başlatıldı…", "Log:✓ test_job_alpha tamamlandı.", "Progress:0.333333343",
        "Log:▶ test_job_beta başlatıldı…",  "Log:✓ test_job_beta tamamlandı.",  "Progress:0.666666687",
        "Log:▶ test_job_gamma başlatıldı…", "Log:✓ test_job_gamma tamamlandı.", "Progress:1",
        "Done",
    };
    EXPECT_EQ(describe(ui.messages()), expected);
    // The exact floats and bytes, not their printed form.
    auto ms = ui.messages();
    ASSERT_EQ(ms.size(), 10u);
    // EXPECT_EQ on floats is exact, so the fraction must equal finished jobs divided by the total
    // in single precision; a rounded or differently accumulated value would fail.
    EXPECT_EQ(std::get<msg::Progress>(ms[2]).fraction, 1.0f / 3.0f);
    EXPECT_EQ(std::get<msg::Progress>(ms[5]).fraction, 2.0f / 3.0f);
    EXPECT_EQ(std::get<msg::Progress>(ms[8]).fraction, 1.0f);
    // The escapes spell out the UTF-8 bytes, so this check does not depend on how the source file
    // is encoded.
    EXPECT_EQ(std::get<msg::Log>(ms[0]).text,
              "\xE2\x96\xB6 test_job_alpha ba\xC5\x9Flat\xC4\xB1ld\xC4\xB1\xE2\x80\xA6");
    EXPECT_EQ(std::get<msg::Log>(ms[1]).text, "\xE2\x9C\x93 test_job_alpha tamamland\xC4\xB1.");
    EXPECT_EQ(t.ran, (std::vector<std::string>{A, B, C}));
    EXPECT_TRUE(ui.closed());
    EXPECT_EQ(ui.repaints(), 10);  // every message asks for a repaint
}

TEST(Runner, ProgressOfTheFirstOfNineteenJobs) {
    Trace t;
    std::vector<std::pair<std::string, JobResult>> plan(19, {A, {}});
    JobQueue q = queue_of(t, plan);
    CollectingUi ui;
    q.run_all(ui.take());
    auto ms = ui.messages();
    ASSERT_GT(ms.size(), 3u);
    // Index 2 is the first Progress, after the start and finish lines of the first job.
    EXPECT_EQ(std::get<msg::Progress>(ms[2]).fraction, 0.0526315793f);
    EXPECT_EQ(std::get<msg::Progress>(ms[2]).fraction, 1.0f / 19.0f);
}

TEST(Runner, FirstJobFailingEndsTheRunWithTheSameLineTwice) {
    Trace t;
    JobQueue q;
    q.jobs.push_back(std::make_unique<ScriptedJob>(A, t, std::unexpected("disk gone")));
    q.jobs.push_back(std::make_unique<ScriptedJob>(B, t, JobResult{}));
    CollectingUi ui;
    q.run_all(ui.take());
    const std::string line = "✗ test_job_alpha başarısız: disk gone";
    // The failure is sent both as a Log and as an Error with identical text. No Progress or Done
    // follows, and the second job never starts.
    EXPECT_EQ(describe(ui.messages()),
              (std::vector<std::string>{"Log:▶ test_job_alpha başlatıldı…", "Log:" + line, "Error:" + line}));
    EXPECT_EQ(t.ran, std::vector<std::string>{A});
    EXPECT_TRUE(ui.closed());
}

TEST(Runner, LaterFailureKeepsEarlierProgressAndSendsNoDone) {
    Trace t;
    // An unexpected holding an empty string is still a failure; the runner must not judge by the
    // text.
    JobQueue q = queue_of(t, {{A, {}}, {B, std::unexpected(std::string())}, {C, {}}});
    CollectingUi ui;
    q.run_all(ui.take());
    auto d = describe(ui.messages());
    // Three messages from the first job, then the start line, the failure line and the Error of
    // the second: six, with nothing from the third.
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[2], "Progress:0.333333343");
    // An empty error text still leaves the colon and its space.
    EXPECT_EQ(d[4], "Log:✗ test_job_beta başarısız: ");
    EXPECT_EQ(d[5], "Error:✗ test_job_beta başarısız: ");
    EXPECT_EQ(t.ran, (std::vector<std::string>{A, B}));
}

TEST(Runner, EmptyQueueSendsOnlyDone) {
    JobQueue q;
    CollectingUi ui;
    q.run_all(ui.take());
    // With no jobs there is no Progress at all, so a watcher cannot count on seeing 1.0 before
    // Done.
    EXPECT_EQ(describe(ui.messages()), std::vector<std::string>{"Done"});
    EXPECT_TRUE(ui.closed());
}

TEST(Runner, GoneWatcherDropsMessagesButEveryJobRuns) {
    Trace t;
    JobQueue q = queue_of(t, {{A, {}}, {B, {}}, {C, {}}});
    CollectingUi ui;
    // The receiver goes before the run begins, so every send fails; the runner must not take that
    // as a reason to stop.
    ui.drop_receiver();
    q.run_all(ui.take());
    EXPECT_EQ(t.ran, (std::vector<std::string>{A, B, C}));
    EXPECT_EQ(ui.repaints(), 10);  // repaint requests still go out, harmlessly
}

TEST(Runner, JobNamesAreTranslatedAtEachStart) {
    // "job_setup_lvm" has no English text: the key itself shows.
    const std::string saved = current_locale();
    // The locale is shared by the whole process, so it is saved above and put back at the end for
    // the tests that follow.
    set_current_locale("en");
    Trace t;
    JobQueue q = queue_of(t, {{"job_setup_lvm", {}}});
    CollectingUi ui;
    q.run_all(ui.take());
    EXPECT_EQ(ui.logs().front(), "▶ job_setup_lvm başlatıldı…");

    // The language is read at each start: Turkish now.
    set_current_locale("tr");
    Trace t2;
    JobQueue q2 = queue_of(t2, {{"job_partition", {}}, {"job_setup_lvm", {}}});
    CollectingUi ui2;
    q2.run_all(ui2.take());
    auto logs = ui2.logs();
    // Two log lines per successful job, which puts the start lines at indexes 0 and 2.
    ASSERT_EQ(logs.size(), 4u);
    const auto partition_tr = try_translate("tr", "job_partition");
    const auto lvm_tr = try_translate("tr", "job_setup_lvm");
    ASSERT_TRUE(partition_tr && lvm_tr);
    // The expected names come from the catalogue, so rewording a translation does not break the
    // test. The EXPECT_NE below makes sure the LVM name is a real translation and not the key
    // again.
    EXPECT_EQ(logs[0], "▶ " + std::string(*partition_tr) + " başlatıldı…");
    EXPECT_EQ(logs[2], "▶ " + std::string(*lvm_tr) + " başlatıldı…");
    EXPECT_NE(logs[2], "▶ job_setup_lvm başlatıldı…");
    set_current_locale(saved);
}

TEST(Runner, ExceptionFromAJobClosesTheChannelWithoutDoneOrError) {
    Trace t;
    JobQueue q;
    // The two flags make this job log a line and then throw; its JobResult is never returned.
    q.jobs.push_back(std::make_unique<ScriptedJob>(A, t, JobResult{}, true, true));
    q.jobs.push_back(std::make_unique<ScriptedJob>(B, t, JobResult{}));
    CollectingUi ui;
    EXPECT_NO_THROW(run_queue_blocking(q, ui.take()));
    // After an exception the watcher gets neither Done nor Error; the closed channel is its only
    // sign that the run has ended.
    EXPECT_EQ(describe(ui.messages()),
              (std::vector<std::string>{"Log:▶ test_job_alpha başlatıldı…", "Log:inside test_job_alpha"}));
    EXPECT_TRUE(ui.closed());
    EXPECT_EQ(t.ran, std::vector<std::string>{A});
}

TEST(Runner, BlockingRunOnAnotherThreadDeliversInOrderAndCloses) {
    Trace t;
    std::vector<std::pair<std::string, JobResult>> plan(50, {A, {}});
    JobQueue q = queue_of(t, plan);
    auto [s, r] = make_channel<InstallMessage>();
    UiSender u{std::move(s), {}};
    // The sender is moved into the worker, so this thread keeps none and the receiving loop can
    // end once the worker's is gone. The lambda is mutable because it moves the captured sender
    // on. The queue is captured by reference, which holds because join comes before it goes out of
    // scope.
    std::thread worker([&q, u = std::move(u)]() mutable { run_queue_blocking(q, std::move(u)); });
    std::vector<InstallMessage> got;
    while (auto m = r.recv()) got.push_back(std::move(*m));  // ends only when the channel closes
    worker.join();
    ASSERT_EQ(got.size(), 50u * 3 + 1);
    EXPECT_TRUE(std::holds_alternative<msg::Done>(got.back()));
    float last = 0;
    for (const auto& m : got)
        if (const auto* p = std::get_if<msg::Progress>(&m)) {
            // Strictly greater, so a repeated or reordered Progress fails; the last one must be
            // exactly 50/50.
            EXPECT_GT(p->fraction, last);
            last = p->fraction;
        }
    EXPECT_EQ(last, 1.0f);
}
