// The serve command: the review workbench over a conversion's output directory, until interrupted.
#pragma once

#include "cli/commands/command.hpp"

namespace vz::cli {

/// Adds `serve OUTPUT_DIR [--host 127.0.0.1] [--port 8000]`: prints the address and serves until SIGINT
/// or SIGTERM, then exits 0. An address other machines can reach needs the access token of
/// VASTREL_ZELTO_WORKBENCH_TOKEN (a usage error without it); port 0 takes a free port.
void add_serve_command(CommandSet& commands);

}  // namespace vz::cli
