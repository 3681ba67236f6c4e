#pragma once

// Including sdkddkver.h defines the highest available Windows platform. To build for an older
// platform, include winsdkver.h and set _WIN32_WINNT before including sdkddkver.h.
// (Lower-case name: the header is found on case-sensitive file systems too.)
#include <sdkddkver.h>
