/*
 * Turns a page's JSON message into a call on the window or a service, and builds the scripts that
 * go the other way. A message passes the sender check, the parse and the lookup of its "action" in
 * that order, and drops out at the first that fails. Meeting actions end in setMeetStatus, which
 * keeps the window's state and reports it. The storage and redirect scripts pass their values
 * through jsStringLiteral.
 */
#include "app/web/QVJSBridge.h"

#include <json/value.h>
#include <json/writer.h>

#include <functional>
#include <map>

#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "app/web/QVWebPolicy.h"
#include "base/QvTracerClient.h"

namespace {

// A session key may come as a number: 12345 becomes "12345". A missing member, an object or an
// array gives the empty string; asString() would throw on the last two.
std::string StringOf(const Json::Value& value) {
  return value.isString() || value.isNumeric() ? value.asString() : std::string();
}

}  // namespace

void QVJSBridge::jsPostMessage(const std::string& message, bool fromServerPage) {
  QV_LOG_INFO("jsPostMessage: %s", loggable(message).c_str());
  if (!fromServerPage) {
    QV_LOG_WARN("message from a page or frame outside the server's origin dropped");
    return;
  }
  const std::optional<Json::Value> parsed = QVStringExtension::JSONValue(message);
  if (!parsed || !parsed->isObject()) {
    QV_LOG_INFO("parse JSPostMessage failed: %s", loggable(message).c_str());
    return;
  }
  const Json::Value& json = *parsed;
  const std::string sessionKey = StringOf(json["session_key"]);
  QV_LOG_INFO("parse JSPostMessage success: %s, sessionKey=%s", loggable(message).c_str(), sessionKey.c_str());

  using Action = std::function<void()>;
  // Built anew for each message: the actions capture this call's locals by reference, so they must
  // run before it returns and must not be stored.
  const std::map<std::string, Action> actions = {
      {"publish_binder_feed", [] {}},
      {"request_desktop_notification",
       [&] {
         if (services_.notifications) services_.notifications->createNotificationFromWeb(message);
       }},
      {"request_download_resource",
       [&] {
         if (!json["url"].isString()) return;
         // Only the address that downloadUrl returns is used from here on: "/board/B/1" becomes
         // the full address on the server. A refusal also leaves the toolbar control as it was.
         const std::optional<std::string> url = QVWebPolicy::downloadUrl(json["url"].asString());
         if (!url) {
           QV_LOG_WARN("download outside the server refused: %s",
                       QVWebPolicy::loggableUrl(json["url"].asString()).c_str());
           return;
         }
         if (services_.downloads) services_.downloads->downloadFileWithURLRequest(*url);
         window_.showDownloadFileListSegmentedControl();
       }},
      {"request_download_plugin", [&] { checkMeetPluginWhileJoinAudio(); }},
      {"start", [&] { setMeetStatus(QVWebMeetStatusStart, sessionKey); }},
      {"join", [&] { setMeetStatus(QVWebMeetStatusJoin, sessionKey); }},
      {"leave", [&] { setMeetStatus(QVWebMeetStatusLeave, sessionKey); }},
      {"end", [&] { setMeetStatus(QVWebMeetStatusEnd, sessionKey); }},
      {"leave_as_ended", [&] { setMeetStatus(QVWebMeetStatusLeaveAsEnded, sessionKey); }},
      {"request_copy_text",
       [&] {
         const Json::Value& text = json["text"];
         if (text.isString() && !text.asString().empty() && services_.desktop) {
           services_.desktop->copyText(text.asString());
         }
       }},
  };
  const Json::Value& action = json["action"];
  if (!action.isString()) return;
  const auto found = actions.find(action.asString());
  if (found != actions.end()) found->second();
}

void QVJSBridge::setMeetStatus(uint32_t status, const std::string& sessionKey) {
  QVWebMeetState& state = window_.meetState();
  const bool entering = status == QVWebMeetStatusStart || status == QVWebMeetStatusJoin;
  state.isInMeet = entering;
  state.sessionKey = entering ? sessionKey : std::string();
  // Only this status is reported once in a row; a second leave or end reports again, and a start
  // in between lets the next leave-as-ended through.
  if (status == QVWebMeetStatusLeaveAsEnded && state.meetStatus == QVWebMeetStatusLeaveAsEnded) return;
  // Stored before the report, so an owner that reads the state during the call finds the new
  // status. The report carries the message's key even where the state's was just cleared.
  state.meetStatus = status;
  window_.reportMeetStatus(status, sessionKey);
}

void QVJSBridge::checkMeetPluginWhileJoinAudio() {
  // The weak pointer does not keep the bridge alive; the reload uses this, so it may run only
  // while the first function still returns true.
  services_.afterPluginCheck([alive = std::weak_ptr<bool>(alive_)] { return !alive.expired(); },
                            [this] { window_.reloadPage(); });
}

std::string QVJSBridge::jsStringLiteral(const std::string& text) {
  Json::StreamWriterBuilder builder;
  // With this, characters outside ASCII stay UTF-8 instead of becoming escapes, so the two
  // separators have to be replaced by hand below.
  builder["emitUTF8"] = true;
  builder["indentation"] = "";
  std::string literal = Json::writeString(builder, Json::Value(text));
  // JSON allows these two separators inside strings; older script engines end
  // a line at them.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}}) {
    for (size_t at = literal.find(from); at != std::string::npos; at = literal.find(from, at + to.size())) {
      literal.replace(at, from.size(), to);
    }
  }
  // "</script>" in a literal cannot end a script block it is put into.
  for (size_t at = literal.find("</"); at != std::string::npos; at = literal.find("</", at + 3)) {
    literal.replace(at, 2, "<\\/");
  }
  return literal;
}

// The library comes first because the function uses its QWebChannel. Once connected, bridge is set
// and the queue goes out in the order posted; a page without a transport returns early and its
// messages stay queued.
std::string QVJSBridge::documentStartScript(const std::string& webChannelLibrary) {
  return webChannelLibrary + R"JS(
(function() {
  var queue = [];
  var bridge = null;
  var handler = {
    postMessage: function(body) {
      if (bridge) { bridge.postMessage(body); } else { queue.push(body); }
    }
  };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.QVNAtive = handler;
  if (typeof qt === 'undefined' || !qt.webChannelTransport) { return; }
  new QWebChannel(qt.webChannelTransport, function(channel) {
    bridge = channel.objects.QVNAtive;
    var waiting = queue;
    queue = [];
    waiting.forEach(function(body) { bridge.postMessage(body); });
  });
})();
)JS";
}

// Needs the handler that documentStartScript installs; only the first argument is passed on.
std::string QVJSBridge::postMessageScript() {
  return "window.postMessage=function(obj) {window.webkit.messageHandlers.QVNAtive.postMessage(obj);}";
}

std::string QVJSBridge::storageWriteScript(const std::string& value) {
  return std::string("sessionStorage.setItem(") + jsStringLiteral(kStorageKey) + ", " + jsStringLiteral(value) + ");";
}

// The call is the script's last expression, so running it yields the stored text, or null when
// none is stored.
std::string QVJSBridge::storageReadScript() {
  return std::string("sessionStorage.getItem(") + jsStringLiteral(kStorageKey) + ");";
}

std::string QVJSBridge::redirectScript(const std::string& url) { return "location.href=" + jsStringLiteral(url); }

std::string QVJSBridge::visibilityScript(bool shown) {
  return std::string("var evt = new CustomEvent('AgentWindowVisibility', { 'detail': '") + (shown ? "show" : "hide") +
         "'});document.dispatchEvent(evt);";
}

std::string QVJSBridge::loggable(const std::string& message) { return message.substr(0, kLoggedLength); }
