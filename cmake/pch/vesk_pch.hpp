// The headers most translation units include, compiled once per build type: parsing them cost
// more than most files' own code. Only headers that change rarely belong here (a change
// recompiles everything); a file still includes what it uses, so it builds without this.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/graph/file_parse.hpp"
#include "vesk/graph/ids.hpp"
#include "vesk/graph/json.hpp"
#include "vesk/graph/model.hpp"
#include "vesk/graph/names.hpp"
#include "vesk/graph/records.hpp"
#include "vesk/graph/result.hpp"
#include "vesk/graph/text.hpp"
