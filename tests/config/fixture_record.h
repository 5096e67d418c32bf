// The hand-made record beside the tests (see config_record_test.cpp).
#pragma once
#include <string>

#include "tests/support/test_files.h"

namespace torvex::cfgtest {

inline std::string FixtureRecord() {
  return torvex_test::ReadFile(std::string(TORVEX_SOURCE_DIR) + "/tests/config/record_fixture.ini");
}

}  // namespace torvex::cfgtest
