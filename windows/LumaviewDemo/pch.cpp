// Source file of the precompiled header.
#include "pch.h"
