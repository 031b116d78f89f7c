#include "cli/driver.hpp"

#include <exception>
#include <iostream>

#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include "cli/version.hpp"

namespace vz::cli {

int run(int argc, char** argv) {
  CLI::App app{"Converts PowerCenter XML exports into dbt, PySpark, Dataform and orchestration code.",
               "vastrel-zelto"};
  app.set_version_flag("--version", fmt::format("vastrel-zelto, version {}", kToolVersion));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vz::cli
