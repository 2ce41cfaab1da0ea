#include "components/common/feeddb/WriteResult.h"

#include <sqlite3.h>

namespace feeddb {

bool refused_for_its_row(int code)
{
    const int primary = code & 0xFF;   // an extended code names its primary in the low byte
    return primary == SQLITE_TOOBIG || primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH;
}

}
