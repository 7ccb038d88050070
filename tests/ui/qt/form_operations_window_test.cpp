// SPDX-License-Identifier: MIT
// The form-operations suite run against the desktop main window.
#include "tests/support/form_operations_conformance.h"
#include "tests/ui/qt/window_harness.h"

namespace skelvane::testing {
namespace {

using Harnesses = ::testing::Types<WindowHarness>;
INSTANTIATE_TYPED_TEST_SUITE_P(DesktopWindow, FormOperationsConformance, Harnesses);

}  // namespace
}  // namespace skelvane::testing
