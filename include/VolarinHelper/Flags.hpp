// The operators of an enumeration whose members are flags that combine, written once for all.
#pragma once

#include <type_traits>

namespace VolarinHelper {

/// @brief Whether the members of the enumeration `Enum` are flags that combine with `|` and `&`.
///
/// Specialised as true next to each such enumeration; the operators below then apply to it.
/// @tparam Enum An enumeration.
template <typename Enum>
inline constexpr bool IsFlags = false;

/// @brief An enumeration whose members are flags, as IsFlags declares it.
template <typename Enum>
concept Flags = std::is_enum_v<Enum> && IsFlags<Enum>;

/// @brief Both sets' flags.
/// @param left One set.
/// @param right The other set.
/// @return The flags set in either.
template <Flags Enum>
[[nodiscard]] constexpr Enum operator|(Enum left, Enum right) noexcept
{
    using Bits = std::underlying_type_t<Enum>;
    return static_cast<Enum>(static_cast<Bits>(left) | static_cast<Bits>(right));
}

/// @brief The flags common to both sets.
/// @param left One set.
/// @param right The other set.
/// @return The flags set in both.
template <Flags Enum>
[[nodiscard]] constexpr Enum operator&(Enum left, Enum right) noexcept
{
    using Bits = std::underlying_type_t<Enum>;
    return static_cast<Enum>(static_cast<Bits>(left) & static_cast<Bits>(right));
}

/// @brief Adds the flags of `right` to `left`.
/// @param left The set to change.
/// @param right The flags to add.
/// @return `left`.
template <Flags Enum>
constexpr Enum& operator|=(Enum& left, Enum right) noexcept
{
    return left = left | right;
}

/// @brief Keeps in `left` only the flags also set in `right`.
/// @param left The set to change.
/// @param right The flags to keep.
/// @return `left`.
template <Flags Enum>
constexpr Enum& operator&=(Enum& left, Enum right) noexcept
{
    return left = left & right;
}

} // namespace VolarinHelper
