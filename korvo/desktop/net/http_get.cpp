// One HTTP GET with Boost.Beast over a fresh connection.
#include "korvo/desktop/net/http_get.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace korvo::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

struct Address {
  std::string host;
  std::string port;
  std::string target;
};

Address read_address(const std::string& url) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) throw HttpFailure("not an http address: " + url);
  std::string rest = url.substr(scheme.size());
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  Address address;
  address.target = slash == std::string::npos ? "/" : rest.substr(slash);
  auto colon = authority.rfind(':');
  address.host = colon == std::string::npos ? authority : authority.substr(0, colon);
  address.port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
  if (address.host.empty() || address.port.empty()) throw HttpFailure("not an http address: " + url);
  return address;
}

}  // namespace

// Blocks the caller until the exchange ends. The handlers hold references to these locals, which
// is sound because `context.run()` finishes before the function returns.
HttpAnswer http_get(const std::string& url, std::chrono::milliseconds timeout, const std::string& cookie) {
  Address address = read_address(url);
  asio::io_context context;
  beast::tcp_stream stream(context);
  bhttp::request<bhttp::empty_body> request{bhttp::verb::get, address.target, 11};
  request.set(bhttp::field::host, address.host + ":" + address.port);
  request.set(bhttp::field::connection, "close");
  if (!cookie.empty()) request.set(bhttp::field::cookie, cookie);
  bhttp::response<bhttp::string_body> response;
  beast::flat_buffer buffer;
  // Shared by the handlers: a step that fails stores its error here and starts no further step, so
  // the context runs out of work.
  beast::error_code failure;

  // One deadline for the whole exchange; each step runs on the same io_context.
  stream.expires_after(timeout);
  asio::ip::tcp::resolver resolver(context);
  resolver.async_resolve(address.host, address.port, [&](beast::error_code error, auto results) {
    if (error) {
      failure = error;
      return;
    }
    stream.async_connect(results, [&](beast::error_code error, auto) {
      if (error) {
        failure = error;
        return;
      }
      bhttp::async_write(stream, request, [&](beast::error_code error, std::size_t) {
        if (error) {
          failure = error;
          return;
        }
        // The last step assigns its result either way; success leaves `failure` clear.
        bhttp::async_read(stream, buffer, response, [&](beast::error_code error, std::size_t) { failure = error; });
      });
    });
  });
  // Nothing above has completed yet: the handlers run inside this call, each starting the next
  // step. Reading `failure` or `response` earlier would find them unset.
  context.run();
  if (failure) throw HttpFailure(url + ": " + failure.message());
  return HttpAnswer{static_cast<int>(response.result_int()), response.body()};
}

}  // namespace korvo::desktop
