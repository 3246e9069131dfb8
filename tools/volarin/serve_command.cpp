// serve: the scanner live in a browser, on a local web server that holds the one Device.
#include "arguments.hpp"
#include "command.hpp"
#include "errors.hpp"
#include "recognition.hpp"
#include "serve_access.hpp"
#include "serve_device.hpp"
#include "serve_http.hpp"
#include "serve_routes.hpp"
#include "terminal.hpp"

#include <chrono>
#include <optional>
#include <thread>

namespace volarin {

namespace {

using namespace std::chrono_literals;

struct ServeOptions {
    std::string interface;
    std::string port = "8765";
    std::string bind = "127.0.0.1";
    std::string gallery;
};

void run_serve(const ServeOptions& options, Session& session)
{
    Console& console = session.console;
    const auto port = static_cast<std::uint16_t>(parse_integer_in("port", options.port, 0, 65535));
    if (!is_ip_literal(options.bind)) {
        // A name would make the Host check depend on what DNS says.
        throw usage_error("--bind must be an IPv4 or IPv6 address, such as 127.0.0.1 or ::1, got '" + options.bind +
                          "'");
    }
    const std::optional<std::int32_t> interface =
        options.interface.empty() ? std::nullopt
                                  : std::optional<std::int32_t>(parse_interface("interface", options.interface));

    const std::optional<std::string> gallery =
        options.gallery.empty() ? std::nullopt : std::optional<std::string>(options.gallery);
    if (gallery) {
        // Read once now, so that a folder that cannot serve is told before the page opens.
        (void)load_gallery(*gallery, true);
    }

    session.use_scanner();
    DeviceWorker worker(interface);
    http::Routes routes;
    // The gate needs the port, which is known once bound; it is set before serving starts.
    std::optional<Access> access;
    std::optional<ServeApi> api;
    http::Server server(
        routes, [&api](const http::Request& request) { return api->refusal(request); }, security_headers());
    const std::optional<std::uint16_t> bound = server.listen(options.bind, port);
    if (!bound) {
        throw ToolError(ExitCode::failure, "cannot listen on " + options.bind + " port " + options.port +
                                               ": it is taken, or not an address of this machine");
    }
    access.emplace(random_token(), options.bind, *bound);
    api.emplace(worker, *access, gallery);
    api->install(routes);

    if (!is_loopback(options.bind)) {
        console.err << "volarin: warning: listening on " << options.bind
                    << ", which other machines can reach; the page is plain HTTP, so the token travels"
                       " unencrypted on the network\n";
    }
    console.out << access->url() << std::endl;

    const InterruptFlag interrupt;
    server.start();
    while (!interrupt.raised()) {
        std::this_thread::sleep_for(100ms);
    }
    // The scanner first: a request that waits on it, an auto-capture for a finger say, ends at
    // once, and then the server has no request left to wait for.
    worker.stop();
    server.stop();
    throw ToolError(ExitCode::interrupted, "stopped by Ctrl-C; the scanner is released");
}

} // namespace

void add_serve_command(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ServeOptions>();
    CLI::App* command = app.add_subcommand("serve", "Show the scanner live in a web browser, on a local web server");
    command->add_option("--port", options->port, "Listen on port N; 0 picks a free one")
        ->type_name("N")
        ->capture_default_str();
    command
        ->add_option("--bind", options->bind,
                     "Listen on this address; anything but loopback is reachable from "
                     "other machines")
        ->type_name("ADDRESS")
        ->capture_default_str();
    command
        ->add_option("--interface", options->interface,
                     "Open the scanner on interface N (" + range_text(0, VolarinHelper::MaxInterfaceNumber) +
                         "), not the default")
        ->type_name("N");
    command
        ->add_option("--gallery", options->gallery,
                     "Enrol, verify and identify on the page, with the gallery in this folder (created at the "
                     "first enrolment)")
        ->type_name("DIR");
    command->footer("Prints the URL to open, with its access token, on one line. Every request needs the token;\n"
                    "the page keeps it in a cookie. Ctrl-C stops the server and releases the scanner (exit 130).");
    command->callback([options, &session] { run_serve(*options, session); });
}

} // namespace volarin
