// The real and reference prints the toolkit's tests read from the shared folder.
#pragma once

#include <VolarinHelper/Types.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace toolkit_test {

// The file's bytes, or empty when the prints are not at hand.
inline VolarinHelper::ByteArray read_print(const std::string& name)
{
    std::ifstream file(std::string(VOLARIN_TEST_PRINTS) + "/" + name, std::ios::binary);
    return VolarinHelper::ByteArray(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace toolkit_test
