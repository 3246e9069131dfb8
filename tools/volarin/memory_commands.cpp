// The scanner's memory: extended memory, the plain area and the code-protected one.
#include "arguments.hpp"
#include "command.hpp"
#include "files.hpp"
#include "hex.hpp"
#include "terminal.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace volarin {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t area_size = VolarinHelper::AreaSize;
// "7 bytes as 14 hex digits".
const std::string area_bytes = std::to_string(area_size) + " bytes";
const std::string area_as_hex = area_bytes + " as " + std::to_string(area_size * 2) + " hex digits";

struct RangeOptions {
    DeviceOptions device;
    std::string offset;
    std::string count;
    std::string output;
    std::string hex;
    std::string file;
};

constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();

// The memory size is the scanner's, so the range is checked once the device is open; the size.
std::int32_t check_range(VolarinHelper::Device& device, std::int32_t offset, std::int64_t count)
{
    const std::int32_t size = step("reading the memory size", [&] { return device.get_MemorySize(); });
    if (offset + count > size) {
        throw usage_error("offset " + std::to_string(offset) + " and count " + std::to_string(count) +
                          " reach past the end of the memory: offset + count must be at most " + std::to_string(size));
    }
    return size;
}

void run_memory_size(const DeviceOptions& options, Session& session)
{
    OpenDevice device(options, session);
    Report report(format_of(options.json));
    report.number("memory_size", step("reading the memory size", [&] { return device->get_MemorySize(); }));
    report.write(session.console.out);
}

void run_memory_read(const RangeOptions& options, Session& session)
{
    const std::int32_t offset = parse_integer_in("offset", options.offset, 0, largest);
    const std::int32_t count = parse_integer_in("count", options.count, 0, largest);
    check_output_target(options.output);
    OpenDevice device(options.device, session);
    check_range(*device, offset, count);
    const Bytes data = step("reading the extended memory", [&] { return device->RestoreMemory(offset, count); });
    Report report(format_of(options.device.json));
    report.number("offset", offset);
    report.number("count", count);
    if (options.output.empty()) {
        report_bytes(report, data, offset);
    } else {
        write_output(options.output, data, session.console.out);
        report.text("file", options.output);
    }
    // The bytes took standard output; what was read goes beside them.
    report.write(is_standard_output(options.output) ? session.console.err : session.console.out);
}

void run_memory_write(const RangeOptions& options, Session& session)
{
    const std::int32_t offset = parse_integer_in("offset", options.offset, 0, largest);
    const auto none_to_write = [] { return usage_error("there are no bytes to write: give at least one"); };
    Bytes data;
    std::optional<InputFile> file;
    if (options.file.empty()) {
        data = parse_hex("--hex", options.hex);
        if (data.empty()) {
            throw none_to_write();
        }
    } else {
        file.emplace(options.file);
    }
    OpenDevice device(options.device, session);
    if (file) {
        // Only what fits between the offset and the end of the memory is read of the file.
        const std::int32_t size = check_range(*device, offset, 0);
        data = file->read(static_cast<std::size_t>(size - offset), "the most that fits from offset " +
                                                                       std::to_string(offset) + " to the end of the " +
                                                                       std::to_string(size) + "-byte memory");
        if (data.empty()) {
            throw none_to_write();
        }
    } else {
        check_range(*device, offset, static_cast<std::int64_t>(data.size()));
    }
    const auto count = static_cast<std::int32_t>(data.size());
    step("writing the extended memory", [&] { device->SaveMemory(data, offset, count); });
    Report report(format_of(options.device.json));
    report.number("offset", offset);
    report.number("written", count);
    report.write(session.console.out);
}

struct BytesOptions {
    DeviceOptions device;
    std::string hex;
};

void run_bytes_read(const DeviceOptions& options, Session& session)
{
    OpenDevice device(options, session);
    Report report(format_of(options.json));
    report_bytes(report, step("reading the plain area", [&] { return device->RestoreBytes(); }), 0);
    report.write(session.console.out);
}

void run_bytes_write(const BytesOptions& options, Session& session)
{
    const Bytes data = parse_hex_of_size("HEX", options.hex, area_size);
    OpenDevice device(options.device, session);
    step("writing the plain area", [&] { device->SaveBytes(data); });
    Report report(format_of(options.device.json));
    report.number("written", static_cast<std::int64_t>(data.size()));
    report.write(session.console.out);
}

// A code file holds two or three values of area_size * 2 hex digits, one a line: a few lines,
// with room for spaces between the digits and blank lines.
constexpr std::size_t max_code_file_bytes = 4096;

// A code file's text: UTF-8, or UTF-8 or UTF-16 with a byte-order mark (PowerShell 5's `>` writes
// UTF-16). A character beyond ASCII can be no hex digit: it becomes one the parser refuses,
// without quoting it.
std::string code_file_text(const Bytes& contents)
{
    const auto starts_with = [&](std::initializer_list<std::uint8_t> mark) {
        return contents.size() >= mark.size() && std::equal(mark.begin(), mark.end(), contents.begin());
    };
    const bool little_endian = starts_with({0xFF, 0xFE});
    if (!little_endian && !starts_with({0xFE, 0xFF})) {
        const std::size_t skipped = starts_with({0xEF, 0xBB, 0xBF}) ? 3 : 0;
        return {contents.begin() + static_cast<std::ptrdiff_t>(skipped), contents.end()};
    }
    if (contents.size() % 2 != 0) {
        throw usage_error("the code file is UTF-16 by its byte-order mark, but holds an odd number of bytes");
    }
    std::string text;
    for (std::size_t at = 2; at < contents.size(); at += 2) {
        const unsigned unit =
            little_endian ? contents[at] | (contents[at + 1] << 8U) : (contents[at] << 8U) | contents[at + 1];
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// Authorization codes, and protected data not given on the command line, come line by line
// from the code file or from standard input, and are never echoed: on a terminal they are
// typed without echo, and messages about them never quote them.
class SecretInput {
public:
    SecretInput(const std::string& code_file, Console& console) : m_console(console)
    {
        if (!code_file.empty()) {
            const Bytes contents = read_input_file(code_file, max_code_file_bytes, "the most a code file may have");
            m_lines.emplace(code_file_text(contents));
            m_source = "the code file " + code_file;
        }
    }

    // Seven bytes from the next line that is not blank.
    Bytes next(const std::string& what)
    {
        const std::string line = next_line(what);
        ++m_values_read;
        return parse_hex_of_size(what, line, area_size, Quote::nothing);
    }

    // Whether the values are typed at a prompt rather than read from a file or a pipe.
    [[nodiscard]] bool typed() const { return !m_lines && stdin_is_terminal(); }

private:
    std::string next_line(const std::string& what)
    {
        if (typed()) {
            // Echo goes off before the prompt, so that nothing typed after it can show.
            const HiddenInput hidden;
            m_console.err << "Type the " << what << " (" << area_size * 2 << " hex digits): " << std::flush;
            std::string line;
            std::getline(m_console.in, line);
            m_console.err << '\n';
            return line;
        }
        std::istream& input = m_lines ? static_cast<std::istream&>(*m_lines) : m_console.in;
        std::string line;
        while (bounded_line(input, line)) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                return line;
            }
        }
        const std::string ended = m_values_read == 0 ? " is empty"
                                                     : " ends after " + std::to_string(m_values_read) +
                                                           (m_values_read == 1 ? " value" : " values");
        throw usage_error("the " + what + " is missing: " + m_source + ended +
                          "; give each value on a line of its own");
    }

    // std::getline with the code file's limit on all that is read, so that an endless standard
    // input (< /dev/zero) is refused as an endless code file is.
    bool bounded_line(std::istream& input, std::string& line)
    {
        line.clear();
        bool got = false;
        char c = 0;
        while (input.get(c)) {
            got = true;
            if (++m_bytes_read > max_code_file_bytes) {
                throw usage_error("cannot read " + m_source + ": it holds more than " +
                                  std::to_string(max_code_file_bytes) + " bytes, the most a code file may have");
            }
            if (c == '\n') {
                break;
            }
            line += c;
        }
        return got;
    }

    Console& m_console;
    std::size_t m_bytes_read = 0;
    std::optional<std::istringstream> m_lines;
    std::string m_source = "standard input";
    int m_values_read = 0;
};

struct SecretOptions {
    DeviceOptions device;
    std::string code_file;
    std::string hex;
};

void run_secret_read(const SecretOptions& options, Session& session)
{
    SecretInput input(options.code_file, session.console);
    const Bytes code = input.next("authorization code");
    OpenDevice device(options.device, session);
    Report report(format_of(options.device.json));
    report_bytes(report, step("reading the protected area", [&] { return device->RestoreSecretBytes(code); }), 0);
    report.write(session.console.out);
}

void run_secret_write(const SecretOptions& options, Session& session)
{
    // The command line is checked before anyone is asked to type a code.
    const bool typed_data = options.hex.empty();
    const Bytes given = typed_data ? Bytes() : parse_hex_of_size("HEX", options.hex, area_size);
    SecretInput input(options.code_file, session.console);
    const Bytes code = input.next("authorization code");
    const Bytes data = typed_data ? input.next("protected data") : given;
    OpenDevice device(options.device, session);
    step("writing the protected area", [&] { device->SaveSecretBytes(code, data); });
    Report report(format_of(options.device.json));
    report.number("written", static_cast<std::int64_t>(data.size()));
    report.write(session.console.out);
}

void run_set_code(const SecretOptions& options, Session& session)
{
    SecretInput input(options.code_file, session.console);
    const Bytes current = input.next("current authorization code");
    const Bytes wanted = input.next("new authorization code");
    // A mistyped new code would lock the area, so on a terminal it is typed twice.
    if (input.typed() && input.next("new authorization code again") != wanted) {
        throw usage_error("the two new authorization codes differ; the code is unchanged");
    }
    OpenDevice device(options.device, session);
    // The scanner takes a new code without the old one; reading the protected area with the
    // current code first makes sure that only who knows it can change it.
    step("checking the current authorization code", [&] { (void)device->RestoreSecretBytes(current); });
    step("setting the authorization code", [&] { device->SetAuthorizationCode(wanted); });
    Report report(format_of(options.device.json));
    report.flag("code_changed", true);
    report.write(session.console.out);
}

void add_code_file_option(CLI::App& command, SecretOptions& options)
{
    command.add_option("--code-file", options.code_file, "Read the codes from FILE, one a line, not standard input")
        ->type_name("FILE");
}

} // namespace

void add_memory_commands(CLI::App& app, Session& session)
{
    CLI::App* memory = app.add_subcommand("memory", "Read and write the scanner's extended memory");
    memory->require_subcommand(1);

    auto size = std::make_shared<DeviceOptions>();
    CLI::App* command = memory->add_subcommand("size", "Show the size of the extended memory in bytes");
    add_device_options(*command, *size);
    command->callback([size, &session] { run_memory_size(*size, session); });

    auto read = std::make_shared<RangeOptions>();
    command = memory->add_subcommand("read", "Read COUNT bytes at OFFSET; a hexdump, or the raw bytes to a file");
    command->add_option("OFFSET", read->offset, "Where to start, from 0 (decimal, or hex with 0x)")
        ->required()
        ->type_name("NUMBER");
    command->add_option("COUNT", read->count, "How many bytes")->required()->type_name("NUMBER");
    command->add_option("-o,--output", read->output, "Write the raw bytes to FILE instead (- for standard output)")
        ->type_name("FILE");
    add_device_options(*command, read->device);
    command->callback([read, &session] { run_memory_read(*read, session); });

    auto write = std::make_shared<RangeOptions>();
    command = memory->add_subcommand("write", "Write bytes at OFFSET, given as hex or read from a file");
    command->add_option("OFFSET", write->offset, "Where to start, from 0 (decimal, or hex with 0x)")
        ->required()
        ->type_name("NUMBER");
    CLI::Option_group* data = command->add_option_group("data", "What to write");
    data->add_option("--hex", write->hex, "The bytes as hex digits, such as 00ff10")->type_name("HEX");
    data->add_option("--file", write->file, "The bytes of FILE")->type_name("FILE");
    data->require_option(1);
    add_device_options(*command, write->device);
    command->callback([write, &session] { run_memory_write(*write, session); });

    CLI::App* bytes = app.add_subcommand("bytes", "Read and write the scanner's plain area of " + area_bytes);
    bytes->require_subcommand(1);

    auto bytes_read = std::make_shared<DeviceOptions>();
    command = bytes->add_subcommand("read", "Show the " + area_bytes);
    add_device_options(*command, *bytes_read);
    command->callback([bytes_read, &session] { run_bytes_read(*bytes_read, session); });

    auto bytes_write = std::make_shared<BytesOptions>();
    command = bytes->add_subcommand("write", "Store " + area_bytes);
    command->add_option("HEX", bytes_write->hex, "Exactly " + area_as_hex)->required();
    add_device_options(*command, bytes_write->device);
    command->callback([bytes_write, &session] { run_bytes_write(*bytes_write, session); });

    CLI::App* secret =
        app.add_subcommand("secret", "Read and write the scanner's code-protected area of " + area_bytes);
    secret->require_subcommand(1);
    const std::string codes =
        "Authorization codes are " + area_as_hex +
        ". They are never taken from the command line,\n"
        "where other users could read them: each comes on a line of its own from --code-file FILE\n"
        "or from standard input, typed without echo on a terminal.";
    secret->footer(codes);

    auto secret_read = std::make_shared<SecretOptions>();
    command = secret->add_subcommand("read", "Show the protected " + area_bytes + "; input: the code");
    command->footer(codes);
    add_code_file_option(*command, *secret_read);
    add_device_options(*command, secret_read->device);
    command->callback([secret_read, &session] { run_secret_read(*secret_read, session); });

    auto secret_write = std::make_shared<SecretOptions>();
    command = secret->add_subcommand("write", "Store " + area_bytes +
                                                  ", protected; input: the code, then the data if HEX is not given");
    command->add_option("HEX", secret_write->hex,
                        "The " + area_as_hex + "; leave it out to keep them off the command line too");
    command->footer(codes);
    add_code_file_option(*command, *secret_write);
    add_device_options(*command, secret_write->device);
    command->callback([secret_write, &session] { run_secret_write(*secret_write, session); });

    auto set_code = std::make_shared<SecretOptions>();
    command =
        secret->add_subcommand("set-code", "Change the authorization code; input: the current code, then the new one");
    command->footer(codes +
                    "\nThe current code is checked by reading the protected area with it; on a terminal the new\n"
                    "code is typed twice.");
    add_code_file_option(*command, *set_code);
    add_device_options(*command, set_code->device);
    command->callback([set_code, &session] { run_set_code(*set_code, session); });
}

} // namespace volarin
