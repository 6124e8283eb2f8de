// VESK_SOURCE_DIR in a test file: the checkout the test programs read their fixtures from.
// The value lives in one small object (test_source_dir.cpp) rather than in a definition on
// every test file's command line, so that a test file's object does not depend on where the
// checkout lies and a compiler cache shares it between checkouts. Every test file sees this
// header: through the precompiled test header, or by -include where that is off.
#pragma once

extern const char* const vesk_test_source_dir;
#define VESK_SOURCE_DIR vesk_test_source_dir
