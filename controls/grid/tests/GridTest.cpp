#include "controls/grid/GridEditors.h"
#include <gtest/gtest.h>
TEST(GridTest, Builds) {}
