#include "serve_http.hpp"

#include "arguments.hpp"
#include "hex.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace volarin::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;

using Body = wire::basic_string_body<char, std::char_traits<char>, ZeroingAllocator<char>>;
using Buffer = beast::basic_flat_buffer<ZeroingAllocator<char>>;
using Parser = wire::request_parser<Body>;

// "%41+b" into "A b"; a '%' without two hex digits stays as it is.
std::string decode_component(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            result += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            result += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::multimap<std::string, std::string> decode_query(std::string_view query)
{
    std::multimap<std::string, std::string> result;
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        if (!pair.empty()) {
            const std::size_t equals = std::min(pair.find('='), pair.size());
            result.emplace(decode_component(pair.substr(0, equals)),
                           equals < pair.size() ? decode_component(pair.substr(equals + 1)) : std::string());
        }
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return result;
}

std::string_view view_of(beast::string_view text)
{
    return {text.data(), text.size()};
}

Request head_of(const wire::request<Body>& message)
{
    Request request;
    request.method = std::string(view_of(message.method_string()));
    const std::string_view target = view_of(message.target());
    const std::size_t question = std::min(target.find('?'), target.size());
    request.path = std::string(target.substr(0, question));
    if (question < target.size()) {
        request.query = decode_query(target.substr(question + 1));
    }
    for (const auto& field : message) {
        request.headers.emplace(lower_case(view_of(field.name_string())), std::string(view_of(field.value())));
    }
    return request;
}

Response plain(int status, std::string_view text)
{
    Response response;
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
    response.close = true;
    return response;
}

// The port stays this process's alone: SO_REUSEADDR on POSIX only allows a quick restart, but on
// Windows it would let another program take the port over, which SO_EXCLUSIVEADDRUSE prevents.
void claim_port(tcp::acceptor& acceptor, beast::error_code& error)
{
#if defined(_WIN32)
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), error);
#else
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
}

asio::ip::address plain_address(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

} // namespace

std::string Request::query_value(const std::string& key) const
{
    const auto found = query.find(key);
    return found == query.end() ? std::string() : found->second;
}

std::string Request::header_value(const std::string& lower_name, std::size_t index) const
{
    auto [first, last] = headers.equal_range(lower_name);
    for (; first != last; ++first, --index) {
        if (index == 0) {
            return first->second;
        }
    }
    return {};
}

void Response::set_header(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
}

void Response::set_content(std::string_view bytes, std::string_view content_type)
{
    body.assign(bytes);
    set_header("Content-Type", std::string(content_type));
}

void Response::set_redirect(const std::string& location, int redirect_status)
{
    status = redirect_status;
    set_header("Location", location);
}

void Routes::add(std::string method, const std::string& pattern, Handler handler)
{
    m_routes.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

void Routes::dispatch(Request& request, Response& response) const
{
    // HEAD is GET without the body, which the server leaves out.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    bool path_known = false;
    for (const Route& route : m_routes) {
        if (std::regex_match(request.path, request.matches, route.pattern)) {
            path_known = true;
            if (route.method == method) {
                route.handler(request, response);
                return;
            }
        }
    }
    response.status = path_known ? 405 : 404;
    if (m_otherwise) {
        m_otherwise(response.status, response);
    }
}

struct Server::State {
    State(const Routes& routes, Gate gate, std::vector<std::pair<std::string, std::string>> headers)
        : routes(routes), gate(std::move(gate)), default_headers(std::move(headers))
    {
    }

    // False when the client has its share of connections open already, or the server its all.
    bool admit(const asio::ip::address& client)
    {
        const std::lock_guard lock(mutex);
        std::size_t& open = open_by_client[client];
        if (open >= connections_per_client || open_in_all >= connections_in_all) {
            if (open == 0) {
                open_by_client.erase(client);
            }
            return false;
        }
        ++open;
        ++open_in_all;
        return true;
    }

    void release(const asio::ip::address& client)
    {
        const std::lock_guard lock(mutex);
        const auto found = open_by_client.find(client);
        if (found != open_by_client.end() && --found->second == 0) {
            open_by_client.erase(found);
        }
        --open_in_all;
    }

    void accept();

    const Routes& routes;
    Gate gate;
    std::vector<std::pair<std::string, std::string>> default_headers;
    // Before the io_context, whose connections release their count when it goes.
    std::mutex mutex;
    std::map<asio::ip::address, std::size_t> open_by_client;
    std::size_t open_in_all = 0;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_pause{io};
    asio::thread_pool handlers{handler_threads};
    std::thread io_thread;
    bool started = false;
    bool stopped = false;
};

namespace {

// One client connection: its requests one after another, reading on the io thread, handling on
// the handlers' pool, so that a connection waiting for input holds no thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::State& state, tcp::socket socket, asio::ip::address client)
        : m_state(state), m_stream(std::move(socket)), m_client(std::move(client))
    {
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { m_state.release(m_client); }

    void read_head()
    {
        m_request = Request();
        m_parser.emplace();
        m_parser->header_limit(head_limit);
        m_parser->body_limit(body_limit);
        // One deadline for the whole head, not one per read: a byte now and then does not extend it.
        m_stream.expires_after(head_deadline);
        wire::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code error, std::size_t /*bytes*/) { self->on_head(error); });
    }

private:
    void on_head(beast::error_code error)
    {
        if (error) {
            refuse(error);
            return;
        }
        m_request = head_of(m_parser->get());
        if (std::optional<Response> refusal = m_state.gate(m_request)) {
            refusal->close = true;
            write(std::move(*refusal));
            return;
        }
        m_stream.expires_after(body_deadline);
        wire::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code read_error, std::size_t /*bytes*/) {
                             self->on_body(read_error);
                         });
    }

    void on_body(beast::error_code error)
    {
        if (error) {
            refuse(error);
            return;
        }
        m_request.body = std::move(m_parser->get().body());
        m_keep_alive = m_parser->get().keep_alive();
        m_parser.reset();
        // The buffer's old storage, which held the body as it came, is zeroed as it is let go.
        m_buffer.shrink_to_fit();
        m_stream.expires_never();
        asio::post(m_state.handlers, [self = shared_from_this()] {
            Response response;
            try {
                self->m_state.routes.dispatch(self->m_request, response);
            } catch (...) {
                response = plain(500, "the request failed");
            }
            self->m_request.body = SecretString();
            asio::post(self->m_state.io,
                       [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
        });
    }

    // A head too large or a body too long is answered; a deadline passed or a broken
    // connection is simply closed.
    void refuse(beast::error_code error)
    {
        if (error == wire::error::header_limit) {
            write(plain(431, "the request head is too large"));
        } else if (error == wire::error::body_limit) {
            write(plain(413, "the request body is too large"));
        } else if (error != wire::error::end_of_stream && error != beast::error::timeout &&
                   error != asio::error::operation_aborted && error != asio::error::eof && m_parser &&
                   !m_parser->is_header_done()) {
            write(plain(400, "not a valid HTTP request"));
        } else {
            close();
        }
    }

    void write(Response response)
    {
        auto message = std::make_shared<wire::response<wire::string_body>>();
        message->result(static_cast<unsigned>(response.status));
        message->version(11);
        for (const auto& [name, value] : m_state.default_headers) {
            message->set(name, value);
        }
        for (const auto& [name, value] : response.headers) {
            message->insert(name, value);
        }
        const bool head_only = m_request.method == "HEAD";
        message->body() = std::move(response.body);
        message->prepare_payload();
        if (head_only) {
            message->body().clear();
        }
        const bool close_after = response.close || !m_keep_alive;
        message->keep_alive(!close_after);
        m_stream.expires_after(write_deadline);
        wire::async_write(m_stream, *message,
                          [self = shared_from_this(), message, close_after](beast::error_code error, std::size_t) {
                              if (error || close_after) {
                                  self->close();
                                  return;
                              }
                              self->read_head();
                          });
    }

    void close()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.close();
    }

    Server::State& m_state;
    beast::tcp_stream m_stream;
    asio::ip::address m_client;
    Buffer m_buffer;
    std::optional<Parser> m_parser;
    Request m_request;
    bool m_keep_alive = false;
};

} // namespace

void Server::State::accept()
{
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        if (!acceptor.is_open()) {
            return;
        }
        if (error) {
            // Out of file descriptors, say: the listener stays readable, so wait rather than spin.
            accept_pause.expires_after(std::chrono::milliseconds(100));
            accept_pause.async_wait([this](beast::error_code /*cancelled*/) { accept(); });
            return;
        }
        beast::error_code ignored;
        // Small responses go out at once rather than waiting for the client's delayed ACK.
        socket.set_option(tcp::no_delay(true), ignored);
        const asio::ip::address client = plain_address(socket.remote_endpoint(ignored).address());
        if (!ignored && admit(client)) {
            std::make_shared<Connection>(*this, std::move(socket), client)->read_head();
        }
        accept();
    });
}

Server::Server(const Routes& routes, Gate gate, std::vector<std::pair<std::string, std::string>> default_headers)
    : m_state(std::make_unique<State>(routes, std::move(gate), std::move(default_headers)))
{
}

Server::~Server()
{
    stop();
}

std::optional<std::uint16_t> Server::listen(const std::string& address, std::uint16_t port)
{
    beast::error_code error;
    const asio::ip::address ip = asio::ip::make_address(address, error);
    if (error) {
        return std::nullopt;
    }
    const tcp::endpoint endpoint(ip, port);
    tcp::acceptor& acceptor = m_state->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        claim_port(acceptor, error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        acceptor.close(error);
        return std::nullopt;
    }
    return acceptor.local_endpoint(error).port();
}

void Server::start()
{
    State& state = *m_state;
    state.started = true;
    state.accept();
    state.io_thread = std::thread([&state] { state.io.run(); });
}

void Server::stop()
{
    State& state = *m_state;
    if (!state.started || state.stopped) {
        return;
    }
    state.stopped = true;
    asio::post(state.io, [&state] {
        beast::error_code ignored;
        state.acceptor.close(ignored);
    });
    state.handlers.join();
    state.io.stop();
    state.io_thread.join();
}

} // namespace volarin::http
