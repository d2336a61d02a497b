// The desktop launcher's start-up, window and shutdown.
#include "korvo/desktop/launcher/launcher.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "common_core/core/error.hpp"
#include "common_core/visual/assets.hpp"
#include "korvo/desktop/bridge/desktop_api.hpp"
#include "korvo/desktop/launcher/app_paths.hpp"
#include "korvo/desktop/launcher/startup_log.hpp"
#include "korvo/desktop/net/http_get.hpp"
#include "korvo/server/data_safety/leftovers.hpp"
#include "korvo/server/routes/routes.hpp"
#include "korvo/server/store/init_db.hpp"

namespace korvo::desktop {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

bool has_argument(const std::vector<std::string>& arguments, const std::string& wanted) {
  return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

void set_environment(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) throw std::system_error(errno, std::generic_category(), name);
}

// The HTTP service serving on a thread of its own until stop().
class ServiceThread {
 public:
  ServiceThread(const ServiceConfig& config, std::uint16_t port) : server_(make_server(config, port)) {
    thread_ = std::thread([this] {
      try {
        server_->serve_forever();
      } catch (...) {
        // The readiness poll and the window notice a server that stopped serving.
      }
    });
  }
  ~ServiceThread() { stop(); }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Ends the request loop and closes the listening socket; requests under
  // way end on their own threads.
  void stop() {
    if (!thread_.joinable()) return;
    server_->shutdown();
    thread_.join();
  }

 private:
  std::unique_ptr<http::ThreadedServer> server_;
  std::thread thread_;
};

int start_desktop(WindowShell& shell, const std::vector<std::string>& arguments, const LaunchOptions& options,
                  StepTrace& trace) {
  auto step = trace.step("desktop start-up");
  {
    auto inner = trace.step("IZARO_DESKTOP");
    set_environment("IZARO_DESKTOP", "1");
  }
  std::uint16_t port = 0;
  {
    auto inner = trace.step("free_port");
    port = free_port();
    set_environment("KORVO_PORT", std::to_string(port));
  }
  ServiceConfig config;
  {
    auto inner = trace.step("resource directory");
    config.resource_root = options.resource_root.empty() ? resource_directory() : options.resource_root;
    config.data_root = application_folder(shell);
    config.assets_root = visual::ASSETS;
  }
  {
    auto inner = trace.step("init_db");
    store::init_db(config.db());
    data_safety::remove_leftovers(config);
  }
  std::unique_ptr<ServiceThread> service;
  {
    auto inner = trace.step("HTTP server on 127.0.0.1:" + std::to_string(port));
    service = std::make_unique<ServiceThread>(config, port);
  }
  std::string base_url = "http://127.0.0.1:" + std::to_string(port);
  {
    auto inner = trace.step("readiness poll of " + base_url + "/");
    if (!wait_until_ready(base_url, options.readiness)) throw Error("KORVO UI root failed");
  }
  if (has_argument(arguments, "--smoke")) {
    service->stop();
    return 0;
  }
  {
    auto inner = trace.step("window");
    shell.set_app_user_model_id(APP_USER_MODEL_ID);
    auto bridge = std::make_shared<DesktopAPI>(http_service(config), shell);
    WindowSettings settings;
    settings.title = "KORVO";
    settings.url = base_url + "/";
    settings.width = 1400;
    settings.height = 900;
    settings.text_select = true;
    settings.js_api = bridge;
    settings.min_width = 1200;
    settings.min_height = 700;
    bridge->set_window(shell.create_window(settings));
  }
  {
    auto inner = trace.step("event loop");
    LoopSettings loop;
    loop.debug = false;
    loop.icon = window_icon(config);
    shell.start(loop);
  }
  service->stop();
  return 0;
}

}  // namespace

std::uint16_t free_port() {
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor(context);
  asio::ip::tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(loopback.protocol());
  acceptor.bind(loopback);
  std::uint16_t port = acceptor.local_endpoint().port();
  acceptor.close();
  return port;
}

bool wait_until_ready(const std::string& base_url, const ReadinessPoll& poll) {
  for (int attempt = 0; attempt < poll.tries; ++attempt) {
    try {
      HttpAnswer answer = http_get(base_url + "/", poll.timeout);
      if (answer.status == 200) return true;
      if (answer.status < 400) continue;  // another answer: try again at once
    } catch (const HttpFailure&) {
      // not serving yet
    }
    std::this_thread::sleep_for(poll.pause);
  }
  return false;
}

int launch(WindowShell& shell, const std::vector<std::string>& arguments, const LaunchOptions& options) {
  fs::path app_dir = application_folder(shell);
  fs::create_directories(app_dir);
  fs::path log = app_dir / "desktop-startup.log";
  StepTrace trace;
  try {
    return start_desktop(shell, arguments, options, trace);
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    write_startup_log(log, startup_failure_report(failure, trace));
    throw;
  }
}

}  // namespace korvo::desktop
