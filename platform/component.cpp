#include "platform/component.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Free owned components, last made first; each one unlinks itself.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    c->owner_ = nullptr;
    components_.pop_back();
    delete c;
  }
  if (owner_) {
    auto& v = owner_->components_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

void TComponent::LoadedAll() {
  // Loaded handlers may create further components; index, don't iterate.
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->Loaded();
}

}  // namespace platform
