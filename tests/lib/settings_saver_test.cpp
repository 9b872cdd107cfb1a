// The settings writer: every request ends up written, the newest last; a request after a
// quiet spell is written before it returns, the ones that follow it within the delay without
// the caller waiting; what is still waiting at a flush or at the end is written at once.

#include "lib/settings_saver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Records every write; a write can be held until the test lets it go.
class WriteRecorder {
public:
    SettingsSaver::Save save() {
        return [this](const Params& params) {
            std::unique_lock lock(mutex_);
            ++writes_begun_;
            changed_.notify_all();
            released_.wait(lock, [this] { return !holding_; });
            written_.push_back(params);
            changed_.notify_all();
        };
    }
    std::vector<Params> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    // Waits (at most 20 s, so that a fault fails rather than hangs) until a write holds `angle`.
    bool wait_for_angle(float angle) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return !written_.empty() && written_.back().angle == angle; });
    }
    // Waits (at most 20 s) until `count` writes have begun.
    bool wait_for_writes_begun(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return writes_begun_ >= count; });
    }
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable released_;
    bool holding_ = false;
    int writes_begun_ = 0;
    std::vector<Params> written_;
};

Params with_angle(float angle) {
    Params params;
    params.angle = angle;
    return params;
}

// A day: a write that waited for its delay would never come within the test.
constexpr auto never = std::chrono::milliseconds(std::chrono::hours(24));

TEST(SettingsSaver, ADragsRequestsBecomeFewWritesEndingWithTheLastValue) {
    WriteRecorder recorder;
    SettingsSaver saver(recorder.save(), SettingsSaver::default_delay);
    for (int step = 1; step <= 200; ++step) saver.request(with_angle(static_cast<float>(step)));
    ASSERT_TRUE(recorder.wait_for_angle(200.0f)) << "the last value never reached the file";
    const auto written = recorder.written();
    EXPECT_LT(written.size(), 200u);
    for (std::size_t i = 1; i < written.size(); ++i) EXPECT_LT(written[i - 1].angle, written[i].angle);
}

// A single change is in the file when the command that asked for it answers.
TEST(SettingsSaver, ARequestAfterAQuietSpellIsWrittenBeforeItReturns) {
    WriteRecorder recorder;
    {
        SettingsSaver saver(recorder.save(), never);
        saver.request(with_angle(1.0f));
        ASSERT_EQ(recorder.written().size(), 1u);
        EXPECT_EQ(recorder.written().back().angle, 1.0f);
        saver.request(with_angle(2.0f));
        EXPECT_EQ(recorder.written().size(), 1u) << "a request within the delay waits for it";
    }
    const auto delay = std::chrono::milliseconds(20);
    SettingsSaver saver(recorder.save(), delay);
    for (float angle : {3.0f, 4.0f}) {
        std::this_thread::sleep_for(2 * delay);
        saver.request(with_angle(angle));
        EXPECT_EQ(recorder.written().back().angle, angle) << "written once the delay had passed";
    }
}

TEST(SettingsSaver, TheEndWritesWhatWaitsAtOnce) {
    WriteRecorder recorder;
    {
        SettingsSaver saver(recorder.save(), never);
        saver.request(with_angle(10.0f));  // after a quiet spell: written at once
        saver.request(with_angle(11.0f));
        saver.request(with_angle(12.0f));
    }
    ASSERT_EQ(recorder.written().size(), 2u);
    EXPECT_EQ(recorder.written().back().angle, 12.0f);
}

TEST(SettingsSaver, FlushWritesWhatWaitsAndReturnsOnceItIsWritten) {
    WriteRecorder recorder;
    SettingsSaver saver(recorder.save(), never);
    saver.flush();
    EXPECT_TRUE(recorder.written().empty()) << "nothing waited, so nothing is written";
    saver.request(with_angle(30.0f));
    saver.flush();
    ASSERT_EQ(recorder.written().size(), 1u);
    EXPECT_EQ(recorder.written().back().angle, 30.0f);
}

// A request made while the disk is busy with the one before is neither lost nor waited for.
TEST(SettingsSaver, ARequestDuringAWriteIsWrittenAfterIt) {
    WriteRecorder recorder;
    SettingsSaver saver(recorder.save(), 0ms);
    recorder.hold();
    std::thread first([&saver] { saver.request(with_angle(1.0f)); });  // waits for its held write
    const bool first_write_begun = recorder.wait_for_writes_begun(1);
    if (first_write_begun) saver.request(with_angle(2.0f));  // returns while the first write is held
    recorder.release();
    first.join();
    ASSERT_TRUE(first_write_begun);
    ASSERT_TRUE(recorder.wait_for_angle(2.0f));
    saver.flush();
    EXPECT_EQ(recorder.written().back().angle, 2.0f);
}

TEST(SettingsSaver, NothingRequestedNothingWritten) {
    WriteRecorder recorder;
    { SettingsSaver saver(recorder.save(), 0ms); }
    EXPECT_TRUE(recorder.written().empty());
}

}  // namespace
}  // namespace orvane
