// Shared pieces of the conversion road's tests: the example export, variants of it, and readers of a
// written output tree.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/temp_dir.hpp"

namespace vz::convert::testing {

/// The repository's example export.
std::filesystem::path example();

/// The example export with `mapping_xml` inserted before its first mapping.
std::filesystem::path example_with(const vz::test::TempDir& dir, const std::string& name,
                                   const std::string& mapping_xml);

/// A mapping whose one target is fed by nothing: it cannot give a model.
inline const std::string kBrokenMapping =
    "<MAPPING DESCRIPTION =\"\" ISVALID =\"YES\" NAME =\"m_broken\" OBJECTVERSION =\"1\" VERSIONNUMBER "
    "=\"1\">\n"
    "<INSTANCE DESCRIPTION =\"\" NAME =\"CUSTOMER_ORDERS_FACT\" TRANSFORMATION_NAME "
    "=\"CUSTOMER_ORDERS_FACT\" "
    "TRANSFORMATION_TYPE =\"Target Definition\" TYPE =\"TARGET\"/>\n"
    "</MAPPING>\n";

/// Every regular file under `dir` but the conversion's manifest: relative path to its bytes, sorted by path.
std::map<std::string, std::string> tree(const std::filesystem::path& dir);

/// The YAML files under `dir` that do not read back, one line each ("" when all do).
std::string unreadable_yaml(const std::filesystem::path& dir);

}  // namespace vz::convert::testing
