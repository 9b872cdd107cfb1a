// The view shows the program's page and nothing else: navigations to any other origin (a
// dropped file://, a link, a script) and new windows are refused, so the page is never lost.

#include <cstdio>

#include "webview/app_impl.h"
#include "webview/origin.h"

namespace orvane::webview {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
                 is_own_origin(uri, impl.options.config.scheme);
  if (allowed) return FALSE;  // WebKit's default: go ahead
  std::fprintf(stderr, "[ORVANE] refused navigation to %s\n", uri ? uri : "(no address)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void install_navigation_guard(App::Impl& impl) {
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
}

}  // namespace orvane::webview
