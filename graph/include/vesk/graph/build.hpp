// Everything the per-language graph builds use from the build core, in one include.
#pragma once

#include "vesk/graph/build/assemble.hpp"
#include "vesk/graph/build/go_alias.hpp"
#include "vesk/graph/build/identity.hpp"
#include "vesk/graph/build/imports.hpp"
#include "vesk/graph/build/lang_graphs.hpp"
#include "vesk/graph/build/merge_nodes.hpp"
#include "vesk/graph/build/moves.hpp"
#include "vesk/graph/build/name_indexes.hpp"
#include "vesk/graph/build/roles.hpp"
