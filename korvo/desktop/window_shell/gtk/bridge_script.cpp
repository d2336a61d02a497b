// The bridge scripts injected into the top frame of a window's own origin.
#include "korvo/desktop/window_shell/gtk/bridge_script.hpp"

#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::desktop::gtk {
namespace {

// The events between the two scripts; their detail is JSON text.
constexpr const char* CALL_EVENT = "korvo-bridge-call";
// Sent by the channel script and heard by the page script, which finds the waiting promise by the
// id in the detail; an answer whose id is not waiting is dropped.
constexpr const char* ANSWER_EVENT = "korvo-bridge-answer";

// @ORIGIN@, @OPERATIONS@, @CALL@ and @ANSWER@ are replaced by JSON literals.
constexpr std::string_view PAGE_TEMPLATE = R"JS((function () {
  'use strict';
  if (window.korvoDesktop || window.top !== window) return;
  var port = location.port || (location.protocol === 'https:' ? '443' : '80');
  if ((location.protocol + '//' + location.hostname + ':' + port).toLowerCase() !== @ORIGIN@) return;
  var waiting = new Map();
  var last = 0;
  document.addEventListener(@ANSWER@, function (event) {
    if (typeof event.detail !== 'string') return;
    var answer;
    try { answer = JSON.parse(event.detail); } catch (e) { return; }
    var call = waiting.get(answer.id);
    if (!call) return;
    waiting.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(new Error(String(answer.error)));
  });
  var api = {};
  @OPERATIONS@.forEach(function (name) {
    api[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      return new Promise(function (resolve, reject) {
        var id = ++last;
        waiting.set(id, { resolve: resolve, reject: reject });
        document.dispatchEvent(new CustomEvent(@CALL@, {
          detail: JSON.stringify({ id: id, operation: name, arguments: args })
        }));
      });
    };
  });
  Object.defineProperty(window, 'korvoDesktop', {
    value: Object.freeze({ api: Object.freeze(api) }),
    enumerable: true
  });
  var ready = function () { window.dispatchEvent(new Event('korvo-desktop-ready')); };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    ready();
  }
})();
)JS";

// @ORIGIN@, @CHANNEL@, @CALL@ and @ANSWER@ are replaced by JSON literals.
constexpr std::string_view CHANNEL_TEMPLATE = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  var port = location.port || (location.protocol === 'https:' ? '443' : '80');
  if ((location.protocol + '//' + location.hostname + ':' + port).toLowerCase() !== @ORIGIN@) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  var answer = function (value) {
    document.dispatchEvent(new CustomEvent(@ANSWER@, { detail: JSON.stringify(value) }));
  };
  document.addEventListener(@CALL@, function (event) {
    if (typeof event.detail !== 'string') return;
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    channel.postMessage({ operation: call.operation, arguments: call.arguments }).then(
      function (value) { answer({ id: call.id, ok: true, value: value }); },
      function (failure) {
        answer({ id: call.id, ok: false, error: failure && failure.message ? failure.message : String(failure) });
      });
  });
})();
)JS";

// Replaces every occurrence and searches on behind the inserted value, so a value that contains
// the placeholder cannot make the loop endless. With a placeholder at 10 and a value of 19
// characters, the search goes on at 29.
void replace(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// Both scripts take their event names from here, so the sender and the listener cannot drift
// apart. The compact JSON of a name is a quoted text, which is also a valid JavaScript literal.
void replace_events(std::string& script) {
  replace(script, "@CALL@", json::dump_compact(CALL_EVENT));
  replace(script, "@ANSWER@", json::dump_compact(ANSWER_EVENT));
}

}  // namespace

// Each name becomes one function of the page's api object; with no names the object is still
// defined, but empty. The replacements run one after another over the whole text, so neither the
// origin nor a name may contain a later placeholder.
std::string bridge_script(const std::vector<std::string>& operations, const std::string& origin) {
  json::Json names = json::Json::array();
  for (const auto& name : operations) names.push_back(name);
  std::string script(PAGE_TEMPLATE);
  replace(script, "@ORIGIN@", json::dump_compact(origin));
  replace(script, "@OPERATIONS@", json::dump_compact(names));
  replace_events(script);
  return script;
}

// Works with the page script through the two events alone. The origin check is repeated here
// because this script is injected on its own and must not forward calls for a page of another
// origin.
std::string bridge_channel_script(const std::string& origin) {
  std::string script(CHANNEL_TEMPLATE);
  replace(script, "@ORIGIN@", json::dump_compact(origin));
  // Must be the name under which install_bridge registers the handler; when the script finds no
  // handler of that name, it returns before listening for calls.
  replace(script, "@CHANNEL@", json::dump_compact(BRIDGE_CHANNEL));
  replace_events(script);
  return script;
}

}  // namespace korvo::desktop::gtk
