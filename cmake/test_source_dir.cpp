// The checkout the test programs read their fixtures from (VESK_SOURCE_DIR in a test file).
// One small object holds it rather than a definition on every test file's command line, so a
// test file's object does not depend on where the checkout lies and a compiler cache shares
// it between checkouts. Constant-initialised: a file-scope fixture path may read it.
extern const char* const vesk_test_source_dir;
const char* const vesk_test_source_dir = VESK_SOURCE_PATH;
