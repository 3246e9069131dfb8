#include "platform/platform.hpp"

#if !defined(_MSC_VER)
#include <cxxabi.h>
#endif

#include <cstdlib>

namespace VolarinHelper::detail::platform {

std::string type_name(const std::type_info& type)
{
#if defined(_MSC_VER)
    // MSVC's names are readable already, with the kind in front: "class app::Scanner".
    std::string name = type.name();
    for (const std::string_view kind : {std::string_view("class "), std::string_view("struct ")}) {
        if (name.starts_with(kind)) {
            name.erase(0, kind.size());
            break;
        }
    }
#else
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
#endif
    // Built anew rather than replaced in place, which g++ 12 misreads as an overlapping copy.
    std::string dotted;
    dotted.reserve(name.size());
    for (std::size_t from = 0;;) {
        const std::size_t at = name.find("::", from);
        dotted.append(name, from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos) {
            return dotted;
        }
        dotted += '.';
        from = at + 2;
    }
}

} // namespace VolarinHelper::detail::platform
