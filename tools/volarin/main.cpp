// volarin: the command-line tool over VolarinHelper.
#include "app.hpp"
#include "platform.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = volarin::platform::command_line_arguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    const volarin::platform::Utf8Console utf8_console;
    volarin::Console console{std::cin, std::cout, std::cerr};
    return volarin::run(static_cast<int>(pointers.size()), pointers.data(), console);
}
