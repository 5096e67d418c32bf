// The settings of one cookie, as a component.
#pragma once
#include <string>

#include "platform/component.h"

namespace torvex {

class THttpCookie : public platform::TComponent {
 public:
  explicit THttpCookie(platform::TComponent* owner = nullptr) : TComponent(owner) {}

  std::string CookieName;
  std::string Domain;
  std::string Path;
  std::string PreviousName;  // the component's name before its last rename
  bool Secure = false;
  bool Coded = false;
  int CodeKey = 0;

  // Renames the component; the cookie name follows it until set to something else.
  void SetName(const std::string& name) override;
};

}  // namespace torvex
