#pragma once
// Numbers kept in the registry, each with the default its readers take and
// the values they can run with. A stored value is used as stored; one outside
// that range (one that would break its reader, such as a period of 0, or a
// rule of the number's own) reads as the default: no reader ever sees it.

#include "components/common/regutil/CUTILregEx.h"

struct RegNumber {
    LPCWSTR name;
    DWORD fallback;   // missing, of another type, or out of range
    DWORD low;        // the smallest value its readers run with
    DWORD high;       // the largest value its readers run with
};

// The value when the number's range holds it, else the number's default.
DWORD HoldToRange(const RegNumber& number, DWORD value);
// The number read from an open key and held to its range.
DWORD ReadNumber(const CUTILregEx& key, const RegNumber& number);
