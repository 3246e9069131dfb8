// The page's files, built into the tool so that the installed tool is one file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace volarin {

struct WebAsset {
    std::string_view name; // the file's name in tools/volarin/web/, such as "app.js"
    std::span<const std::uint8_t> bytes;
};

// Generated at build time from the files of tools/volarin/web/.
[[nodiscard]] std::span<const WebAsset> web_assets();

} // namespace volarin
