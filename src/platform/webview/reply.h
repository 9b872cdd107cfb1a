#pragma once
// The answer to one command call from the page. Copies share one call; the first answer
// wins and later ones are ignored. Answering is allowed from any thread, now or later. When
// the last copy goes away unanswered, the call is rejected with "command <name> gave no
// answer", so the page's promise never hangs.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace orvane::webview {

class Reply {
 public:
  // `send(ok, text)` delivers the answer: ok with JSON text, or not ok with an error text.
  // The window layer makes these; tests may make their own.
  using Sender = std::function<void(bool ok, std::string text)>;
  Reply(std::string command, Sender send);

  // `json` is the answer's JSON text, sent to the page as it is (key order, -0 and all).
  void resolve(std::string json) const;
  // The page's promise rejects with `error` as a plain string.
  void reject(std::string error) const;
  bool answered() const;

 private:
  struct Call {
    std::string command;
    Sender send;
    std::atomic<bool> answered{false};
    ~Call();
  };
  void answer(bool ok, std::string text) const;

  std::shared_ptr<Call> call_;
};

}  // namespace orvane::webview
