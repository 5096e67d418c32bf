// Process environment: one variable, or the whole block.
#pragma once
#include <string>
#include <vector>

namespace platform {

// True and the value when NAME is set (possibly to an empty text).
bool GetEnv(const std::string& name, std::string& value);

// Every "NAME=VALUE" entry of the environment, in its order.
std::vector<std::string> EnvironmentBlock();

}  // namespace platform
