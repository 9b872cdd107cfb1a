/*
 * Tests Reply, the answer handle for one named command whose copies share a single outcome. The
 * first resolve or reject from any copy reaches the callback and later ones are dropped. When the
 * last copy goes unanswered, the callback gets a rejection naming the command.
 */
#include "webview/reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace orvane::webview {
namespace {

struct Sent {
  bool ok;
  std::string text;
};

TEST(Reply, FirstAnswerWinsAcrossCopies) {
  std::vector<Sent> sent;
  {
    Reply reply("cmd", [&](bool ok, std::string text) { sent.push_back({ok, std::move(text)}); });
    Reply copy = reply;
    copy.resolve("[1]");
    reply.reject("too late");
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].ok);
  EXPECT_EQ(sent[0].text, "[1]");
}

TEST(Reply, UnansweredCallIsRejectedWhenTheLastCopyGoes) {
  std::vector<Sent> sent;
  std::optional<Reply> reply;
  reply.emplace("get_thing", [&](bool ok, std::string text) { sent.push_back({ok, std::move(text)}); });
  Reply copy = *reply;
  // Dropping one of two copies sends nothing; only the last copy's destruction rejects.
  reply.reset();
  EXPECT_TRUE(sent.empty());
  { Reply last = std::move(copy); }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].ok);
  EXPECT_EQ(sent[0].text, "command get_thing gave no answer");
}

TEST(Reply, RacingThreadsAnswerOnce) {
  std::atomic<int> answers{0};
  Reply reply("race", [&](bool, std::string) { ++answers; });
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([reply] { reply.resolve("null"); });
  // Clearing the vector joins every jthread, so all eight resolves have run before the count is
  // read.
  threads.clear();
  EXPECT_EQ(answers.load(), 1);
}

}  // namespace
}  // namespace orvane::webview
