// One data entity per table: an ORM model and the table its framework maps it to, and SQL
// names that differ only in letter case, are one DATA_ENTITY node of a repository.
#pragma once

#include <cstdint>

#include "vesk/graph/model.hpp"

namespace vesk::graph {

struct EntityTableJoin {
  uint64_t models = 0;  // model entities folded into the entity of their table
  uint64_t names = 0;   // other entities folded into one of the same name in another case
  bool operator==(const EntityTableJoin&) const = default;
};

// Merges, within each repository graph, the SQL data entities that name one table; the
// survivor is the table's own entity (a migration's, a query's), so answers about the table
// reach the model's code too. Never fails.
EntityTableJoin join_entity_tables(Graph& g);

// Removes the SQL entities that Ruby model queries alone made where the repository declares
// no Ruby class of their name (a test helper's `Capybara.find`, a Hash constant's `.find`),
// with their edges; returns how many. Never fails.
uint64_t drop_unmodelled_receivers(Graph& g);

}  // namespace vesk::graph
