// Reading input files and writing output files so that a failure never leaves half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volarin {

// File names are UTF-8, as the command line gives them.

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// An input file, opened at once, so that one that cannot be opened is reported before anything
// else is done, and read later, when the command knows how much it can use. Failures are bad
// input (exit 2), naming the file and the reason.
class InputFile {
public:
    explicit InputFile(const std::string& name);

    // The whole file, which must hold at most `limit` bytes; reading stops right after them, so
    // an endless file (/dev/zero) is refused too. `limited_by` ends the message that refuses
    // more: "... more than 7 bytes, `limited_by`".
    [[nodiscard]] std::vector<std::uint8_t> read(std::size_t limit, std::string_view limited_by);

private:
    std::string m_name;
    UniqueFile m_file;
};

// InputFile(name).read(limit, limited_by).
[[nodiscard]] std::vector<std::uint8_t> read_input_file(const std::string& name, std::size_t limit,
                                                        std::string_view limited_by);

// "-" stands for standard output in place of an output file.
[[nodiscard]] inline bool is_standard_output(std::string_view name)
{
    return name == "-";
}

// Refuses, before any work, an output that cannot take it: "-" when standard output is a
// terminal (the bytes would garble it), and a folder.
void check_output_target(const std::string& name);

// Writes `bytes` to the file `name`, which a failure leaves as it was wherever the file system allows:
// - a new file, or a regular file with one name: a temporary file beside it is written, flushed
//   to disk and renamed over it, with the old file's permission bits;
// - a symbolic link: what it points to, as above; the link stays;
// - a regular file with more than one name (hard links): rewritten in place, since a rename
//   would part this name from the others;
// - a device, a FIFO or any other file that is not regular: written in place, never replaced;
// - "-": `standard_output`.
// A failure removes the temporary file and exits 1.
void write_output(const std::string& name, std::span<const std::uint8_t> bytes, std::ostream& standard_output);

} // namespace volarin
