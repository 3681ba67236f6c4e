// Precompiled header: the framework headers every source file needs.
#pragma once

#include "framework.h"
