# SPDX-License-Identifier: MIT
# The platform-free tests of the engine and the form rules, with the fakes
# and the reference they run on: built again for the other targets (32-bit
# Windows, WebAssembly), where long or size_t are 32 bits. The tests of runs
# on real POSIX files (FIFOs, /dev/full) stay with the native build.
set(skelvane_portable_test_sources
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/decimal_text_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/layout_guess_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/output_size_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/record_kernels_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/record_layout_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/record_plan_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/run/fault_injection_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/files/file_run_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/run/push_transform_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/files/replacement_output_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/run_options_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/sparkline_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/stream_format_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/run/transform_core_regression_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/run/transform_core_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/transform_settings_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/run/threaded_run_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/compute/vector_kernels_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/form/form_operations_conformance_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/form/transform_form_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/memory_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/recording_form.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/reference_records.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/reference_transform.cpp
)
