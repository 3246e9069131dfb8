// Reads any bytes as a finger minutiae record. A record it accepts must hold only what the writer
// can write, and writing it again in either layout must read back to the same record; anything
// else it must refuse with InvalidDataException. Any other outcome aborts with a message.
#include <VolarinHelper/Toolkit/Templates.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

namespace Toolkit = VolarinHelper::Toolkit;

[[noreturn]] void violation(const char* what)
{
    std::fprintf(stderr, "template_fuzz: %s\n", what);
    std::abort();
}

// The writer numbers a finger's views in 4 bits: more than 16 of one finger read, but are not written.
bool writable(const std::vector<Toolkit::Template>& views)
{
    std::array<int, 256> per_finger{};
    for (const Toolkit::Template& view : views) {
        if (++per_finger[static_cast<std::size_t>(view.Position)] > 16) {
            return false;
        }
    }
    return true;
}

void write_and_read_again(const std::vector<Toolkit::Template>& views, Toolkit::TemplateFormat format)
{
    VolarinHelper::ByteArray record;
    try {
        record = Toolkit::EncodeTemplate(views, format);
    } catch (const VolarinHelper::ArgumentException&) {
        if (writable(views)) {
            violation("the writer refused views that the reader accepted");
        }
        return;
    }
    if (!writable(views)) {
        violation("the writer took more than 16 views of one finger");
    }
    // The first writing rounds the directions to the layout's steps; from then on nothing changes.
    const std::vector<Toolkit::Template> read = Toolkit::DecodeTemplate(record);
    if (Toolkit::EncodeTemplate(read, format) != record) {
        violation("a record written, read and written again changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Toolkit::Template> views;
    try {
        views = Toolkit::DecodeTemplate(std::span(data, size));
    } catch (const Toolkit::InvalidDataException&) {
        return 0;
    }
    if (views.empty()) {
        violation("a record read without a view");
    }
    for (const Toolkit::TemplateFormat format :
         {Toolkit::TemplateFormat::Iso19794_2, Toolkit::TemplateFormat::Ansi378}) {
        write_and_read_again(views, format);
    }
    return 0;
}
