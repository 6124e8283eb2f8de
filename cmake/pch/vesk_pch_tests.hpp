// The test programs' precompiled header: the libraries' one plus GoogleTest.
#pragma once

#include "vesk_pch.hpp"

#include <gtest/gtest.h>

#include "../test_source_dir.hpp"
