#include "serve_access.hpp"

#include "arguments.hpp"
#include "hex.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace volarin {

namespace {

bool is_wildcard(std::string_view address)
{
    return address == "0.0.0.0" || address == "::";
}

// "name:port" or "[v6]:port" into its name (brackets kept off) and port text; a missing port
// is the scheme's 80.
std::pair<std::string, std::string> split_host(std::string_view host)
{
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            return {};
        }
        return {std::string(host.substr(1, close - 1)), rest.empty() ? "80" : std::string(rest.substr(1))};
    }
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        return {std::string(host), "80"};
    }
    return {std::string(host.substr(0, colon)), std::string(host.substr(colon + 1))};
}

std::string bracketed(const std::string& address)
{
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

} // namespace

std::string random_token()
{
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "cannot read the system's random source");
        }
        filled += static_cast<std::size_t>(got);
    }
    return to_hex(bytes);
}

bool same_secret(std::string_view given, std::string_view expected) noexcept
{
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A shorter guess is read as if padded, so the loop's length is always the secret's.
        const char g = i < given.size() ? given[i] : '\0';
        difference = static_cast<unsigned char>(difference | (g ^ expected[i]));
    }
    return difference == 0;
}

bool is_ip_literal(std::string_view text)
{
    const std::string address(text);
    std::array<unsigned char, sizeof(in6_addr)> buffer{};
    return inet_pton(AF_INET, address.c_str(), buffer.data()) == 1 ||
           inet_pton(AF_INET6, address.c_str(), buffer.data()) == 1;
}

bool is_loopback(std::string_view address)
{
    in_addr v4{};
    const std::string text(address);
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return address == "::1";
}

Access::Access(std::string token, std::string bind, std::uint16_t port)
    : m_token(std::move(token)), m_bind(std::move(bind)), m_port(port),
      m_cookie_name("volarin_token_" + std::to_string(port))
{
}

std::string Access::url() const
{
    const std::string host = is_wildcard(m_bind) ? "127.0.0.1" : bracketed(m_bind);
    return "http://" + host + ":" + std::to_string(m_port) + "/?token=" + m_token;
}

std::string Access::cookie() const
{
    return m_cookie_name + "=" + m_token + "; Path=/; HttpOnly; SameSite=Strict";
}

// Only names that no outside DNS answer can point here: an address literal (the one listened
// on, or any when listening on all of them) and, on loopback, "localhost", which browsers
// resolve to loopback themselves.
bool Access::host_allowed(std::string_view host) const
{
    const auto [name, port] = split_host(lower_case(host));
    if (port != std::to_string(m_port) || name.empty()) {
        return false;
    }
    if (is_wildcard(m_bind)) {
        return name == "localhost" || is_ip_literal(name);
    }
    if (name == "localhost") {
        return is_loopback(m_bind);
    }
    return name == lower_case(m_bind);
}

bool Access::token_in_query(const httplib::Request& request) const
{
    return request.get_param_value_count("token") == 1 && same_secret(request.get_param_value("token"), m_token);
}

bool Access::token_given(const httplib::Request& request) const
{
    if (token_in_query(request)) {
        return true;
    }
    const std::string prefix = m_cookie_name + "=";
    for (std::size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        const std::string cookies = request.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start < cookies.size()) {
            std::size_t end = cookies.find(';', start);
            end = end == std::string::npos ? cookies.size() : end;
            std::string_view pair(cookies.data() + start, end - start);
            while (pair.starts_with(' ')) {
                pair.remove_prefix(1);
            }
            if (pair.starts_with(prefix) && same_secret(pair.substr(prefix.size()), m_token)) {
                return true;
            }
            start = end + 1;
        }
    }
    return false;
}

std::optional<Refusal> Access::check(const httplib::Request& request) const
{
    if (request.get_header_value_count("Host") != 1 || !host_allowed(request.get_header_value("Host"))) {
        return Refusal{403, "this server answers only to the address it listens on"};
    }
    if (!token_given(request)) {
        return Refusal{403, "the access token is missing or wrong: open the URL that volarin serve printed"};
    }
    if (request.method == "GET" || request.method == "HEAD") {
        return std::nullopt;
    }
    if (request.method != "POST") {
        return Refusal{405, "only GET and POST are served"};
    }
    // A page from anywhere else cannot switch a diode or write memory, even with the cookie.
    if (request.get_header_value_count("Origin") != 1 ||
        lower_case(request.get_header_value("Origin")) != "http://" + lower_case(request.get_header_value("Host"))) {
        return Refusal{403, "a change must come from this server's own page"};
    }
    if (!lower_case(request.get_header_value("Content-Type")).starts_with("application/json")) {
        return Refusal{415, "the request body must be JSON"};
    }
    return std::nullopt;
}

} // namespace volarin
