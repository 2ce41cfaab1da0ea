// A damaged feed database: whatever its bytes, reading the rows its pages
// still hold ends, and touches nothing outside them.

#include "components/common/feeddb/DatabasePages.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    feeddb::stored_tables_of(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
