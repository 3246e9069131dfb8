// Who may talk to `volarin serve`: the holder of its token, through the address it listens on,
// and for anything that changes the scanner, only from its own page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "serve_http.hpp"

namespace volarin {

// 32 bytes from the operating system's random source, as 64 hex digits.
[[nodiscard]] std::string random_token();

// Compares in a time that depends on the lengths only, so that timing tells nothing about
// how much of a guess was right.
[[nodiscard]] bool same_secret(std::string_view given, std::string_view expected) noexcept;

[[nodiscard]] bool is_ip_literal(std::string_view text);
[[nodiscard]] bool is_loopback(std::string_view address);

struct Refusal {
    int status;
    std::string message;
};

class Access {
public:
    // `bind` is the address the server listens on: an IPv4 or IPv6 literal.
    Access(std::string token, std::string bind, std::uint16_t port);

    // Why the request is refused, or nothing when it may go on. Checked before its body is read.
    [[nodiscard]] std::optional<Refusal> check(const http::Request& request) const;

    // The request carries the token in its query, as the printed URL does.
    [[nodiscard]] bool token_in_query(const http::Request& request) const;

    // The Set-Cookie value that keeps the token for the page's later requests. The name holds
    // the port, since cookies do not tell ports apart and two servers may run side by side.
    [[nodiscard]] std::string cookie() const;

    // The URL to open, token included.
    [[nodiscard]] std::string url() const;

private:
    [[nodiscard]] bool host_allowed(std::string_view host) const;
    [[nodiscard]] bool token_given(const http::Request& request) const;

    std::string m_token;
    std::string m_bind;
    std::uint16_t m_port;
    std::string m_cookie_name;
};

} // namespace volarin
