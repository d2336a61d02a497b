// The bridge script injected into the pages of a window's own origin.
#include "korvo/desktop/window_shell/gtk/bridge_script.hpp"

#include <string_view>

#include "common_core/core/json.hpp"

namespace korvo::desktop::gtk {
namespace {

// @ORIGIN@, @CHANNEL@ and @OPERATIONS@ are replaced by JSON literals.
constexpr std::string_view TEMPLATE = R"JS((function () {
  'use strict';
  if (window.korvoDesktop) return;
  var port = location.port || (location.protocol === 'https:' ? '443' : '80');
  if ((location.protocol + '//' + location.hostname + ':' + port).toLowerCase() !== @ORIGIN@) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  var api = {};
  @OPERATIONS@.forEach(function (name) {
    api[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      return channel.postMessage({ operation: name, arguments: args }).catch(function (failure) {
        throw failure instanceof Error ? failure : new Error(String(failure));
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

void replace(std::string& text, std::string_view placeholder, const std::string& value) {
  auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_script(const std::vector<std::string>& operations, const std::string& origin) {
  json::Json names = json::Json::array();
  for (const auto& name : operations) names.push_back(name);
  std::string script(TEMPLATE);
  replace(script, "@ORIGIN@", json::dump_compact(origin));
  replace(script, "@CHANNEL@", json::dump_compact(BRIDGE_CHANNEL));
  replace(script, "@OPERATIONS@", json::dump_compact(names));
  return script;
}

}  // namespace korvo::desktop::gtk
