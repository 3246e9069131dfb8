// The web server under `volarin serve`: HTTP/1.1 over Boost.Beast, with limits that a client
// without the token cannot wear down, and a route table the page's API is written in.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace volarin::http {

// What one client may cost. Each is named here once and documented in volarin(1).
// The whole request head (request line and headers), beyond which the connection is closed.
inline constexpr std::size_t head_limit = std::size_t{16} * 1024;
// A request body: long enough for a page of memory in hex, far too short for a flood.
inline constexpr std::size_t body_limit = std::size_t{64} * 1024;
// From the moment a connection may send a request until its whole head has come, idle
// kept-alive connections included; then again for the body, and for writing the response.
inline constexpr std::chrono::seconds head_deadline{10};
inline constexpr std::chrono::seconds body_deadline{10};
inline constexpr std::chrono::seconds write_deadline{10};
// Connections open at once from one client address, and from all; more are closed as they come.
// The second keeps the process well within its file descriptors (1024 by default on Linux).
inline constexpr std::size_t connections_per_client = 16;
inline constexpr std::size_t connections_in_all = 512;
// Threads that run handlers, which wait on the scanner; connections waiting for input hold none.
inline constexpr std::size_t handler_threads = 16;

// Frees its memory only after zeroing it, so that a code read from a request does not stay
// behind in the heap.
template <typename T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() noexcept = default;
    template <typename U>
    ZeroingAllocator(const ZeroingAllocator<U>& /*other*/) noexcept // NOLINT(google-explicit-constructor)
    {
    }
    [[nodiscard]] T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* pointer, std::size_t count) noexcept
    {
        volatile auto* byte = reinterpret_cast<volatile unsigned char*>(pointer);
        for (std::size_t i = 0; i < count * sizeof(T); ++i) {
            byte[i] = 0;
        }
        std::allocator<T>{}.deallocate(pointer, count);
    }
    friend bool operator==(const ZeroingAllocator& /*a*/, const ZeroingAllocator& /*b*/) noexcept { return true; }
};

using SecretString = std::basic_string<char, std::char_traits<char>, ZeroingAllocator<char>>;

struct Request {
    std::string method;                              // as sent, "GET", "POST", ...
    std::string path;                                // the target before '?'
    std::multimap<std::string, std::string> query;   // decoded
    std::multimap<std::string, std::string> headers; // names in lower case
    SecretString body;
    std::smatch matches; // of the route's pattern against `path`

    [[nodiscard]] std::size_t query_count(const std::string& key) const { return query.count(key); }
    // The first value, or empty.
    [[nodiscard]] std::string query_value(const std::string& key) const;
    [[nodiscard]] std::size_t header_count(const std::string& lower_name) const { return headers.count(lower_name); }
    // The `index`-th value of the header, or empty.
    [[nodiscard]] std::string header_value(const std::string& lower_name, std::size_t index = 0) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The connection closes after this response.
    bool close = false;

    void set_header(std::string name, std::string value);
    void set_content(std::string_view bytes, std::string_view content_type);
    void set_redirect(const std::string& location, int redirect_status);
};

using Handler = std::function<void(const Request&, Response&)>;

// The page's routes: a method and a pattern of the whole path each. Checked in the order added.
class Routes {
public:
    void get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
    void post(const std::string& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }

    // How a request that no route takes is answered: with 404 (no such path) or 405 (not with
    // that method).
    void otherwise(std::function<void(int status, Response&)> answer) { m_otherwise = std::move(answer); }

    // Runs the route that matches, or the answer given to otherwise().
    void dispatch(Request& request, Response& response) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    void add(std::string method, const std::string& pattern, Handler handler);

    std::vector<Route> m_routes;
    std::function<void(int, Response&)> m_otherwise;
};

// Called with the request head, before the body is read: a response refuses the request, and
// the connection is closed after it, so that a body is never taken for another request.
using Gate = std::function<std::optional<Response>(const Request&)>;

class Server {
public:
    // `default_headers` go on every response.
    Server(const Routes& routes, Gate gate, std::vector<std::pair<std::string, std::string>> default_headers);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Listens on an IPv4 or IPv6 literal; port 0 picks a free one. Returns the port, or
    // nothing when the address cannot be listened on.
    [[nodiscard]] std::optional<std::uint16_t> listen(const std::string& address, std::uint16_t port);

    // Serves on threads of its own until stop().
    void start();
    // Stops accepting, waits for the handlers that run, and closes every connection.
    void stop();

    // The listener, the connections and the threads, defined in the server's unit.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace volarin::http
