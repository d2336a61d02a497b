// The bridge script injected into the pages of a window's own origin.
#include "korvo/desktop/window_shell/gtk/bridge_script.hpp"

#include "common_core/core/json.hpp"

namespace korvo::desktop::gtk {

std::string bridge_script(const std::vector<std::string>& operations, const std::string& origin) {
  json::Json names = json::Json::array();
  for (const auto& name : operations) names.push_back(name);
  return std::string(R"JS((function () {
  'use strict';
  if (window.korvoDesktop) return;
  var port = location.port || (location.protocol === 'https:' ? '443' : '80');
  if ((location.protocol + '//' + location.hostname + ':' + port).toLowerCase() !== )JS") +
         json::dump_compact(origin) + R"JS() return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[)JS") +
         json::dump_compact(BRIDGE_CHANNEL) + R"JS(];
  if (!channel) return;
  var api = {};
  )JS" + json::dump_compact(names) +
         R"JS(.forEach(function (name) {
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
}

}  // namespace korvo::desktop::gtk
