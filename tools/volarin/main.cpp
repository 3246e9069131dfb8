// volarin: the command-line tool over VolarinHelper.
#include "app.hpp"

#include <iostream>

int main(int argc, char** argv)
{
    volarin::Console console{std::cin, std::cout, std::cerr};
    return volarin::run(argc, argv, console);
}
