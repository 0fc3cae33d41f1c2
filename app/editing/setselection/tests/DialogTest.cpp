#include "app/editing/setselection/SetSelectionDialog.h"

#include <gtest/gtest.h>

#include "app/documents/datainfo/tests/DataInfoFixture.h"

namespace {

using namespace datainfo_test;

} // namespace
