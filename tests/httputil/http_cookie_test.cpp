/*
 * Checks how THttpCookie keeps CookieName in step with its component name. Renames carry over
 * while CookieName still equals the previous name, compared without regard to case, and stop once
 * it has been set to something else. Also checks the design-mode case and the defaults of a cookie
 * created with an owner.
 */
#include <gtest/gtest.h>

#include "httputil/http_cookie.h"

namespace torvex {
namespace {

TEST(THttpCookie, CookieNameFollowsRenamesUntilSetElsewhere) {
  THttpCookie cookie;
  struct Step {
    const char* assignCookieName;  // nullptr: leave it
    const char* rename;
    const char* expectedCookieName;
  };
  const Step steps[] = {
      {nullptr, "Cookie1", "Cookie1"},  // empty name equals the empty previous name
      {nullptr, "Session", "Session"},
      {"SESSION", "Visit", "Visit"},    // compared without regard to case
      {"basket", "Other", "basket"},    // set to something else: left alone
      {nullptr, "Third", "basket"},
  };
  for (const Step& s : steps) {
    if (s.assignCookieName) cookie.CookieName = s.assignCookieName;
    cookie.SetName(s.rename);
    EXPECT_EQ(cookie.Name(), s.rename);
    EXPECT_EQ(cookie.PreviousName, s.rename);
    EXPECT_EQ(cookie.CookieName, s.expectedCookieName) << "after rename to " << s.rename;
  }
}

// In design mode an emptied CookieName takes the new name, even though it no longer matches the
// previous one.
TEST(THttpCookie, InADesignerAnEmptyCookieNameTakesTheNewName) {
  THttpCookie cookie;
  cookie.SetName("First");
  cookie.CookieName.clear();
  cookie.SetDesigning(true);
  cookie.SetName("Second");
  EXPECT_EQ(cookie.CookieName, "Second");
}

// A cookie created with an owner is listed among that owner's components, with Secure and Coded
// false and CodeKey zero.
TEST(THttpCookie, BelongsToItsOwner) {
  platform::TComponent owner;
  auto* cookie = new THttpCookie(&owner);  // freed by the owner
  cookie->SetName("c");
  ASSERT_EQ(owner.Components().size(), 1u);
  EXPECT_EQ(owner.Components()[0], cookie);
  EXPECT_FALSE(cookie->Secure);
  EXPECT_FALSE(cookie->Coded);
  EXPECT_EQ(cookie->CodeKey, 0);
}

}  // namespace
}  // namespace torvex
