// What a test program's files include besides the standard library (see km_precompiled_headers).
#include "cmake/pch/Standard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
