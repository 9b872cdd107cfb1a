/*
 * Answers a page call at most once: the atomic flag in the shared Call lets only the first answer
 * through, and the Call's destructor rejects the call when no copy answered.
 */
#include "webview/reply.h"

namespace orvane::webview {

Reply::Call::~Call() {
  if (!answered.exchange(true)) send(false, "command " + command + " gave no answer");
}

Reply::Reply(std::string command, Sender send)
    : call_(std::make_shared<Call>(std::move(command), std::move(send))) {}

void Reply::resolve(std::string json) const { answer(true, std::move(json)); }

void Reply::reject(std::string error) const { answer(false, std::move(error)); }

bool Reply::answered() const { return call_->answered.load(); }

void Reply::answer(bool ok, std::string text) const {
  if (call_->answered.exchange(true)) return;
  call_->send(ok, std::move(text));
}

}  // namespace orvane::webview
