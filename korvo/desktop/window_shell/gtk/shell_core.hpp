// What the GTK shell's windows share: the way to the UI thread, the web
// engine's context, the count of open windows and the shell's own worker
// threads, and a holder for GLib's error values.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "korvo/desktop/window_shell/gtk/ui_thread.hpp"

namespace korvo::desktop::gtk {

inline constexpr const char* WINDOW_CLOSED = "Logs ir aizvērts.";

// Owns a GError for the length of a scope.
struct GErrorHolder {
  GError* error = nullptr;
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string message() const { return error && error->message ? error->message : "nezināma kļūda"; }
};

struct Core {
  UiThread ui;
  WebKitWebContext* context = nullptr;  // UI thread only
  int open_windows = 0;                 // UI thread only

  std::mutex workers_mutex;
  std::condition_variable workers_done;
  int workers = 0;

  // Runs `work` on a new thread that start() waits for before it returns.
  static void spawn(const std::shared_ptr<Core>& core, std::function<void()> work) {
    {
      std::lock_guard lock(core->workers_mutex);
      ++core->workers;
    }
    std::thread([core, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        // A worker's own failures are answered by the worker; nothing may escape a thread.
      }
      std::lock_guard lock(core->workers_mutex);
      --core->workers;
      core->workers_done.notify_all();
    }).detach();
  }

  void wait_for_workers() {
    std::unique_lock lock(workers_mutex);
    workers_done.wait(lock, [this] { return workers == 0; });
  }
};

}  // namespace korvo::desktop::gtk
