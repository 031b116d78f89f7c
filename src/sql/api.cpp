#include "sql/api.hpp"

namespace vz::sql {

// Placeholder until the SQL trees exist.
std::string text_form(const NodeP&) { return {}; }

}  // namespace vz::sql
