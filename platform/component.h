// The component base: an owner that frees what it owns (last made, first freed),
// a name, and the load-time notification.
#pragma once
#include <string>
#include <vector>

namespace platform {

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }

  // Called once the owner has made and set up all its components.
  virtual void Loaded() {}
  // True only inside a form designer; never in these programs.
  bool Designing() const { return designing_; }
  void SetDesigning(bool on) { designing_ = on; }

  const std::vector<TComponent*>& Components() const { return components_; }
  // Calls Loaded on every owned component, in the order they were made.
  void LoadedAll();

 private:
  TComponent* owner_;
  std::string name_;
  bool designing_ = false;
  std::vector<TComponent*> components_;
};

}  // namespace platform
