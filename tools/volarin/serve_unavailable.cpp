// serve in a build without cpp-httplib (Debian has it for Linux only): the command is still
// there, so that it says why it cannot run rather than reading as a misspelt command.
#include "command.hpp"
#include "errors.hpp"

namespace volarin {

void add_serve_command(CLI::App& app, Session& /*session*/)
{
    CLI::App* command = app.add_subcommand("serve", "Show the scanner live in a web browser (not in this build)");
    command->allow_extras();
    command->callback([] {
        throw ToolError(ExitCode::failure, "this volarin was built without serve, which needs the cpp-httplib "
                                           "library; use a build that has it");
    });
}

} // namespace volarin
