// Forced into a test that names variables "far" and "near": <windows.h>, which Qt's headers
// include, defines both away (16-bit pointer qualifiers). Included first, its guard keeps it
// from defining them again later.
#pragma once
#include <windows.h>
#undef far
#undef near
