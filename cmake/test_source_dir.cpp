// Constant-initialised, so a file-scope fixture path may read it (see test_source_dir.hpp).
#include "test_source_dir.hpp"

const char* const vesk_test_source_dir = VESK_SOURCE_PATH;
