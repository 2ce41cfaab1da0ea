// A hive file of an earlier run, or one edited by hand: it parses, keeping
// aside the lines it cannot read, and what parsed writes back to a text that
// parses whole to the same tree.

#include "platform/registry/HiveTree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const plat::HiveTree tree = plat::HiveTree::parse(text);
    const std::string written = tree.format("HKEY_CURRENT_USER");
    const plat::HiveTree again = plat::HiveTree::parse(written);
    if (!again.damaged_lines().empty() || again.format("HKEY_CURRENT_USER") != written)
        std::abort();
    return 0;
}
